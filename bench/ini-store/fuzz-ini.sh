#!/usr/bin/env bash
# Builds the ini-store fuzzer with clang (libFuzzer, ASan, UBSan) and runs it
# for a while. Usage: bench/ini-store/fuzz-ini.sh [SECONDS]  (default 30)
source "$(dirname "$0")/../fuzz-common.sh"
SECONDS_TO_RUN="${1:-30}"
fuzz_build ini_fuzz bench/ini-store/fuzz/ini_fuzz.cpp common/IniFile.cpp common/AsciiText.cpp
# A file, then after a NUL the calls: kind byte (0/1 write, 2 delete key,
# 3 erase section) and section, key, value separated by 0x01.
printf '; site\r\n[Main]\r\nHost = 10.0.0.5 \r\nUser="admin"\r\n\r\n[other]\r\na=1=2\r\n\0\x00Main\x01user\x01 x \0\x02other\x01A\0\x01new\x01k\x01"q"' > "$OUT/corpus/crlf"
printf '[\xC9\xE8\xD6\xC3]\n\xC3\xFB\xB3\xC6=\xB5\xD8\xB0\xF5\nk=\x81\x20\nname=\xe5\x9c\0\x00\xe8\xae\xbe\xe7\xbd\xae\x01k\x01v\0\x03\xe8\xae\xbe\xe7\xbd\xae' > "$OUT/corpus/mixed"
printf '\xEF\xBB\xBF[a]\nk=\xC9\xE8\n\0\x00a\x01j\x01\x27x\x27' > "$OUT/corpus/bom"
# The store's files stay in the run's folder.
export TMPDIR="$OUT"
fuzz_run ini_fuzz "$SECONDS_TO_RUN" 4096
