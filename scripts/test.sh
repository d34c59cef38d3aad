#!/usr/bin/env bash
# Runs every test of Skarvo from a clean clone: installs what is missing, starts the desktop
# services the platform tests need, builds with AddressSanitizer + UndefinedBehaviorSanitizer and
# warnings as errors, runs each fuzz target briefly, then the whole test suite under ctest, then
# the engine's tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${SKARVO_FUZZ_SECONDS:-15}

# Wall and CPU time (user, system) this run has spent so far, children included, after each step.
# `times` itself, not in a pipe or $(...): a subshell has no finished children of its own. Its
# second line is the children's user and system time.
cpu_so_far() { echo "-- ${SECONDS}s so far; cpu (shell, then children; user system):"; times; }
# The ten tests that took longest, from ctest's own lines ("Test #N: name ... Passed  12.34 sec").
slowest_tests() {
  echo "-- the ten slowest tests:"
  # awk, not head: head would leave before sort has written everything, and under pipefail
  # sort's broken pipe would end the run after every test had passed.
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$1" | sort -rn | awk 'NR <= 10'
}

bash scripts/install-deps.sh

# The folders every user of this machine shares, and the caller's own: no test may change their
# mode or owner (a program given one of them as its runtime folder "repairs" it to 0700 as root,
# which would lock every other user out of /tmp). Taken before the services set their own.
guarded_paths=(/tmp /var/tmp "${HOME:-}" "${XDG_RUNTIME_DIR:-}")
modes_of() {
  local p
  for p in "${guarded_paths[@]}"; do
    if [ -n "$p" ] && [ -e "$p" ]; then stat -c '%n %a %u:%g' "$p"; fi
  done
}
modes_before=$(modes_of)
check_modes() {
  local after changed
  after=$(modes_of)
  [ "$after" = "$modes_before" ] && return 0
  changed=$(diff <(echo "$modes_before") <(echo "$after") | sed -n 's/^> /  now: /p; s/^< /  was: /p')
  echo "a test changed the mode or owner of a shared folder:"
  echo "$changed"
  return 1
}

source scripts/services.sh
finish() {
  local status=$?
  services_stop
  check_modes || status=1
  exit "$status"
}
trap finish EXIT
services_start

# A compiler cache outside the clone: a later run on this machine, from any clone, reuses it; an
# empty one only costs the first run. Paths are hashed relative to the clone, and the precompiled
# headers carry the build's macros and times, which the cache may disregard here.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${SKARVO_CCACHE_DIR:-/var/cache/skarvo-ccache}
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-3G}
  mkdir -p "$CCACHE_DIR"
  ccache --zero-stats >/dev/null
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The disk this run starts with: the sanitized build and the cache together need several GB.
df -h . | tail -1 | awk '{print "-- disk: " $4 " free of " $2}'

echo "== build (clang, ASan + UBSan, -Werror)"
# clang, not gcc: it compiles the sanitized tree in about half the CPU time (the test programs' large
# sources most of all), which is most of a first run on two cores; the release build stays gcc's.
# Line tables only (-g1): sanitizer reports keep file and line, and the build tree shrinks to a
# fraction of a full -g build, compiling faster as well. No benchmarks: no test runs them, and they
# are built and measured in a release tree (bench/figures.sh).
CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_WERROR=ON -DSKARVO_SANITIZE=ON \
  -DSKARVO_BENCH=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 "${launcher[@]}" >/dev/null
cmake --build build/test -j "$jobs"
cpu_so_far

# Undefined behaviour stops a fuzz target (the build also makes it non-recoverable), so a fuzz
# run that meets some fails this step instead of printing a line and passing.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1

echo "== fuzz targets (clang, libFuzzer, ${fuzz_seconds}s each)"
# The fuzz build holds StreamCore and the fuzz targets only (see CMakeLists.txt).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVO_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build build/fuzz -j "$jobs"
cpu_so_far
# Each target runs for its full time on a fresh copy of its corpus, as many at once as there are
# cores: each is one busy thread, so on two cores two run side by side in the time of one.
fuzz_one() {  # fuzz_one TARGET: runs it, prints its log's tail and fails when it found something
  local target=$1 name corpus status=0
  name=${target##*/fuzz_}
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 -close_fd_mask=3 "$corpus" \
    >"build/fuzz/$name.log" 2>&1 || status=$?
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then
    tail -50 "build/fuzz/$name.log"
    echo "fuzz target $name failed"
    return 1
  fi
  echo "-- $name"
}
export -f fuzz_one
export fuzz_seconds
if ! find build/fuzz/fuzz -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x -print0 | sort -z |
     xargs -0 -r -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' _; then
  echo "a fuzz target failed"
  exit 1
fi

cpu_so_far
[ ${#launcher[@]} -gt 0 ] && ccache --show-stats | grep -E 'Hits|Misses' || true

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
ctest_status=0
(cd build/test && ctest -j "$jobs" --output-on-failure --timeout 600) | tee build/test/ctest.log || ctest_status=$?
slowest_tests build/test/ctest.log
[ "$ctest_status" -eq 0 ] || exit "$ctest_status"
cpu_so_far

echo "== engine tests under ThreadSanitizer (clang)"
# The engine's test program once more, in a tree of their own (the two sanitizers exclude each
# other): only it is built, not the whole tree; the protocol's and the link's tests, with little
# threading of their own, would add a fifth to the step's build. A report fails the test it came
# from; the suppressions name third-party libraries only.
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_WERROR=ON -DSKARVO_TSAN=ON \
  -DSKARVO_BENCH=OFF -DSKARVO_APP=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 "${launcher[@]}" >/dev/null
cmake --build build/tsan -j "$jobs" --target HostKitTests
cpu_so_far
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/scripts/tsan-suppressions.txt:second_deadlock_stack=1}
# The other test programs of that tree are not built; ctest lists them as NOT_BUILT.
(cd build/tsan && ctest -j "$jobs" --output-on-failure --timeout 600 \
  -E '_NOT_BUILT')
cpu_so_far
