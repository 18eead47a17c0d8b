#!/usr/bin/env bash
# Every test in a warning-free build and again under AddressSanitizer with
# UndefinedBehaviorSanitizer; the tests labelled "concurrency" also under
# ThreadSanitizer; then a short run of every fuzz target. Fails if any build
# or any test fails, or fuzzing finds anything.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
# run_tree DIR "CTEST ARGS" CMAKE OPTIONS...
run_tree() {
  local dir=$1 ctest_args=$2
  shift 2
  echo "=== $dir: building"
  if ! "$top/scripts/build.sh" "$dir" -DSIRKO_WERROR=ON -DBUILD_TESTING=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; then
    echo "=== $dir: build failed"
    status=1
    return
  fi
  echo "=== $dir: testing"
  # Tests that record go last and one at a time: their timing is real time,
  # and the JACK servers behind them share state.
  # shellcheck disable=SC2086
  (cd "$top/$dir" && ctest --output-on-failure --no-label-summary -j "$(nproc)" --timeout 600 -LE audio $ctest_args) || status=1
  "$top/scripts/jack-leftovers.sh"
  # shellcheck disable=SC2086
  (cd "$top/$dir" && ctest --output-on-failure --no-label-summary --timeout 600 -L audio $ctest_args) || status=1
}

SIRKO_BUILD_TARGET=concurrency_tests run_tree build-tsan "-L concurrency" -DSIRKO_SANITIZE=thread -DSIRKO_BENCH=OFF
run_tree build "" -DSIRKO_BENCH=ON
run_tree build-asan "" -DSIRKO_SANITIZE=address,undefined -DSIRKO_BENCH=OFF
# Every fuzz target for 20 s from its seeds and past findings, built with
# Clang; the longer run is scripts/fuzz.sh alone.
"$top/scripts/fuzz.sh" 20 || status=1
exit $status
