#!/usr/bin/env bash
# Builds one of the scale service's fuzzers with clang (libFuzzer, ASan, UBSan)
# and runs it for a while from a small seed corpus.
#   bench/scale-service/fuzz.sh frames|config [SECONDS]   (default 30)
#   frames: the indicator frame parsers against a reference reading
#   config: the config.ini parser against a reference reading of its values
TARGET="${1:?usage: fuzz.sh frames|config [SECONDS]}"
source "$(dirname "$0")/../fuzz-common.sh"
SECONDS_TO_RUN="${2:-30}"
case "$TARGET" in
  frames)
    SOURCES=(velmarComm/main_frames.cpp)
    MAX_LEN=1024
    printf '+0012342\r\n' > "$OUT/corpus/flag0"
    printf '=00.02100=00.0210' > "$OUT/corpus/flag1"
    printf '\x02 ( 012340000000\rK\x02 ( 012340000000\rK' > "$OUT/corpus/flag2"
    printf '\x01\x06\x01\xF4\x00\x05\x49\xC7' > "$OUT/corpus/flag3"
    ;;
  config)
    SOURCES=(velmarComm/ConfigFile.cpp velmarComm/main_config.cpp)
    MAX_LEN=4096
    printf 'CommRate=9600\n[COM]\nCommPort = ttyUSB0 ; port\nUnitRate: -1000\nLogDebug=yes\n' > "$OUT/corpus/com"
    printf '[COM2]\nCommPort=%%(p)s\np=${HOME}\nLong=a\n  b\n[COM3]\nCommFlag=+3\n' > "$OUT/corpus/refs"
    ;;
  *) echo "fuzz: unknown target $TARGET" >&2; exit 2 ;;
esac
fuzz_build fuzz "bench/scale-service/fuzz/${TARGET}_fuzz.cpp" "${SOURCES[@]}"
fuzz_run fuzz "$SECONDS_TO_RUN" "$MAX_LEN" -timeout=5
