# What every fuzz script (bench/*/fuzz*.sh) does around its own fuzzer;
# sourced by them, never run. Strict mode, the repository root as working
# folder, clang++ present, and a private run folder $OUT (seeds go into
# $OUT/corpus) removed at exit. A crash input is printed in the log (hex and
# base64) and kept in $OUT while the run lasts; nothing lands in the tree.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing" >&2; exit 2; }
OUT="$(mktemp -d /tmp/velmar-fuzz-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/corpus"

# fuzz_build NAME SOURCE... [COMPILER OR LINKER ARGUMENTS...]
# Builds $OUT/NAME with libFuzzer, AddressSanitizer and UBSan.
fuzz_build() {
  local name="$1"
  shift
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I. "$@" -o "$OUT/$name"
}

# fuzz_run NAME SECONDS MAX_LEN [LIBFUZZER OPTIONS...]
# Runs $OUT/NAME for SECONDS from the seeds in $OUT/corpus.
fuzz_run() {
  local name="$1" seconds="$2" maxLen="$3"
  shift 3
  "$OUT/$name" -max_total_time="$seconds" -max_len="$maxLen" -artifact_prefix="$OUT/" "$@" \
    "$OUT/corpus"
}
