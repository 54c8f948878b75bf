#!/usr/bin/env bash
# Runs clang-tidy-16 (.clang-tidy: bugprone, performance, concurrency) over
# the project's own .cpp files as build/ compiles them, one translation unit
# per core; fails on any finding. In a unity build (CMAKE_UNITY_BUILD=ON, as
# CI builds) those are the unity sources, each holding the .cpp files of one
# target, so every source is read once with the headers it shares. Needs a configured build folder (BUILD_DIR, default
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
units="^$(realpath "$build")/.*/Unity/unity_[0-9]+_cxx\.cxx$"
files=("$ours" "$units")
if [ "$#" -gt 0 ]; then files=("$@"); fi
# GCC-only warning switches of the build (-Wno-subobject-linkage) are no
# finding of clang's.
run-clang-tidy-16 -p "$build" -j "$(nproc)" -quiet -header-filter="$ours" \
  -extra-arg=-Wno-unknown-warning-option "${files[@]}"
