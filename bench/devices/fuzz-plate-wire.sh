#!/usr/bin/env bash
# Builds the plate-camera wire fuzzer with clang (libFuzzer, ASan, UBSan) and
# runs it for a while. Usage: bench/devices/fuzz-plate-wire.sh [SECONDS]  (default 30)
source "$(dirname "$0")/../fuzz-common.sh"
SECONDS_TO_RUN="${1:-30}"
fuzz_build plate_wire_fuzz bench/devices/fuzz/plate_wire_fuzz.cpp kiosk/devices/ICESDKWire.cpp
# A hello, and a recognition with its five fields.
printf '\x00\x00\x00\x05H\x00\x00\x00\x01' > "$OUT/corpus/hello"
printf '\x03L\x00\x00\x00\x00\x05\x09127.0.0.3\x04\xc3\xf6A1\x02\xc0\xb6\x01F\x01C' > "$OUT/corpus/plate"
fuzz_run plate_wire_fuzz "$SECONDS_TO_RUN" 4096
