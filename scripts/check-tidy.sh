#!/usr/bin/env bash
# Runs clang-tidy-16 (.clang-tidy: bugprone, performance, concurrency) over
# the project's own .cpp files as build/ compiles them, one file per core;
# fails on any finding. Needs a configured build folder (BUILD_DIR, default
# build) whose generated sources exist, so run it after a build.
# Extra arguments go to run-clang-tidy-16 (a file regex limits the run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${BUILD_DIR:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json; configure and build first" >&2
  exit 2
fi
ours="^$root/(common|kiosk|velmarComm|watchdog|tools|tests|bench)/"
files=("$ours")
if [ "$#" -gt 0 ]; then files=("$@"); fi
run-clang-tidy-16 -p "$build" -j "$(nproc)" -quiet -header-filter="$ours" "${files[@]}"
