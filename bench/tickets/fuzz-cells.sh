#!/usr/bin/env bash
# Builds the ticket-cells fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it for a while. Usage: bench/tickets/fuzz-cells.sh [SECONDS]  (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_RUN="${1:-30}"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing" >&2; exit 2; }
OUT="$(mktemp -d /tmp/velmar-fuzz-cells-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  $(pkg-config --cflags libzip pugixml expat) \
  bench/tickets/fuzz/cells_fuzz.cpp kiosk/tickets/XlsxSheet.cpp kiosk/tickets/XlsxPackage.cpp \
  kiosk/tickets/XlsxDrawing.cpp kiosk/tickets/ImageSize.cpp \
  kiosk/tickets/UnitScalora_BaseWeight_Templates.cpp common/DecimalText.cpp \
  $(pkg-config --libs libzip pugixml expat) -o "$OUT/cells_fuzz"
mkdir -p "$OUT/corpus"
printf '苏A12345' > "$OUT/corpus/plate"
printf 'remark\vline\x01' > "$OUT/corpus/controls"
printf '\xC3(\xED\xA0\x80\xEF\xBF\xBE' > "$OUT/corpus/bytes"
printf '&<>"]]>' > "$OUT/corpus/markup"
"$OUT/cells_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=512 "$OUT/corpus"
