#!/usr/bin/env bash
# Builds the plate-camera wire fuzzer with clang (libFuzzer, ASan, UBSan) and
# runs it for a while. Usage: bench/devices/fuzz-plate-wire.sh [SECONDS]  (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_RUN="${1:-30}"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing" >&2; exit 2; }
OUT="$(mktemp -d /tmp/velmar-fuzz-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  bench/devices/fuzz/plate_wire_fuzz.cpp kiosk/devices/ICESDKWire.cpp -o "$OUT/plate_wire_fuzz"
mkdir -p "$OUT/corpus"
# A hello, and a recognition with its five fields.
printf '\x00\x00\x00\x05H\x00\x00\x00\x01' > "$OUT/corpus/hello"
printf '\x03L\x00\x00\x00\x00\x05\x09127.0.0.3\x04\xc3\xf6A1\x02\xc0\xb6\x01F\x01C' > "$OUT/corpus/plate"
"$OUT/plate_wire_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 "$OUT/corpus"
