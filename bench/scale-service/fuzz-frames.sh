#!/usr/bin/env bash
# Builds the frame-parser fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it for a while. Usage: bench/scale-service/fuzz-frames.sh [SECONDS]  (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_RUN="${1:-30}"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing" >&2; exit 2; }
OUT="$(mktemp -d /tmp/velmar-fuzz-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  bench/scale-service/fuzz/frames_fuzz.cpp velmarComm/main_frames.cpp -o "$OUT/frames_fuzz"
mkdir -p "$OUT/corpus"
printf '+0012342\r\n' > "$OUT/corpus/flag0"
printf '=00.02100=00.0210' > "$OUT/corpus/flag1"
printf '\x02 ( 012340000000\rK\x02 ( 012340000000\rK' > "$OUT/corpus/flag2"
printf '\x01\x06\x01\xF4\x00\x05\x49\xC7' > "$OUT/corpus/flag3"
"$OUT/frames_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=1024 "$OUT/corpus"
