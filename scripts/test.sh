#!/usr/bin/env bash
# Runs every test of Skarvo from a clean clone: installs what is missing, starts the desktop
# services the platform tests need, builds with AddressSanitizer + UndefinedBehaviorSanitizer and
# warnings as errors, runs each fuzz target briefly, then the whole test suite under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${SKARVO_FUZZ_SECONDS:-15}

bash scripts/install-deps.sh

source scripts/services.sh
services_start
trap services_stop EXIT

echo "== build (gcc, ASan + UBSan, -Werror)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_WERROR=ON -DSKARVO_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"

echo "== fuzz targets (clang, libFuzzer, ${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVO_FUZZ=ON -DSKARVO_APP=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "-- $name"
  if ! "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 -close_fd_mask=3 "$corpus" \
       >"build/fuzz/$name.log" 2>&1; then
    tail -50 "build/fuzz/$name.log"
    echo "fuzz target $name failed"
    exit 1
  fi
  rm -rf "$corpus"
done

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/test
ctest -j "$jobs" --output-on-failure --timeout 600
