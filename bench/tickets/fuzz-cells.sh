#!/usr/bin/env bash
# Builds the ticket-cells fuzzer with clang (libFuzzer, ASan, UBSan) and runs
# it for a while. Usage: bench/tickets/fuzz-cells.sh [SECONDS]  (default 30)
source "$(dirname "$0")/../fuzz-common.sh"
SECONDS_TO_RUN="${1:-30}"
fuzz_build cells_fuzz $(pkg-config --cflags libzip pugixml expat) \
  bench/tickets/fuzz/cells_fuzz.cpp kiosk/tickets/XlsxSheet.cpp kiosk/tickets/XlsxPackage.cpp \
  kiosk/tickets/XlsxDrawing.cpp kiosk/tickets/ImageSize.cpp \
  kiosk/tickets/UnitScalora_BaseWeight_Templates.cpp common/DecimalText.cpp common/AsciiText.cpp \
  $(pkg-config --libs libzip pugixml expat)
printf '苏A12345' > "$OUT/corpus/plate"
printf 'remark\vline\x01' > "$OUT/corpus/controls"
printf '\xC3(\xED\xA0\x80\xEF\xBF\xBE' > "$OUT/corpus/bytes"
printf '&<>"]]>' > "$OUT/corpus/markup"
fuzz_run cells_fuzz "$SECONDS_TO_RUN" 512
