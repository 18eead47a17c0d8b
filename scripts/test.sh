#!/usr/bin/env bash
# Every test in a warning-free build and again under AddressSanitizer with
# UndefinedBehaviorSanitizer; the tests labelled "concurrency" also under
# ThreadSanitizer; the WebAssembly build's tests in Node and the pages in
# Chromium, Firefox and WebKit; then a short run of every fuzz target; last the
# Debian package, installed and removed (as root). Fails if any build
# or any test fails, or fuzzing finds anything. What failed is listed again
# at the end, each failed test rerun alone with its output, since a long log
# is often read from its tail; so are the recording tests that passed only
# on their second try.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Each stage's wall time, printed as it ends and again at the end: the
# whole run has a hard limit, and the stages drift apart over time.
timings=()
stage_started=$SECONDS
stage_name=
stage() {
  if [ -n "$stage_name" ]; then
    local took=$((SECONDS - stage_started))
    timings+=("$(printf '%-22s %5d s' "$stage_name" "$took")")
    echo "=== $stage_name: $took s"
  fi
  stage_name=$1
  stage_started=$SECONDS
}

stage setup
"$top/scripts/setup.sh" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
failures=()      # "TREE: what failed"
failed_tests=()  # "TREE TEST-NAME", rerun at the end
retried=()       # "TREE: TEST-NAME" that passed on a second try

# ctest_stage DIR ARGS...: one ctest run; its failed tests are remembered,
# and so are those that failed once and then passed.
ctest_stage() {
  local dir=$1
  shift
  local temporary=$top/$dir/Testing/Temporary
  local failed_log=$temporary/LastTestsFailed.log stage_log=$temporary/stage.log
  mkdir -p "$temporary"
  rm -f "$failed_log"
  local name finally_failed=()
  if ! (cd "$top/$dir" && ctest --output-on-failure --no-label-summary --timeout 600 "$@") |
       tee "$stage_log"; then
    status=1
    if [ -s "$failed_log" ]; then
      # Lines read "NUMBER:NAME".
      while IFS=: read -r _ name; do
        failures+=("$dir: $name")
        failed_tests+=("$dir $name")
        finally_failed+=("$name")
      done <"$failed_log"
    else
      failures+=("$dir: ctest $*")
    fi
  fi
  while read -r name; do
    [[ " ${finally_failed[*]} " == *" $name "* ]] || retried+=("$dir: $name")
  done < <(sed -nE 's/.*Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception).*/\1/p' "$stage_log" | sort -u)
}

# run_tree DIR "CTEST ARGS" CMAKE OPTIONS...
run_tree() {
  local dir=$1 ctest_args=$2
  shift 2
  echo "=== $dir: building"
  if ! "$top/scripts/build.sh" "$dir" -DSIRKO_WERROR=ON -DBUILD_TESTING=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; then
    echo "=== $dir: build failed"
    status=1
    failures+=("$dir: build")
    return
  fi
  echo "=== $dir: testing"
  # Tests that record go last and one at a time: their timing is real time,
  # and the JACK servers behind them share state. They get a second try: on
  # a starved machine a JACK server can stall a stream's start for seconds,
  # past the bounds these tests set on how long a run takes.
  # shellcheck disable=SC2086
  ctest_stage "$dir" -j "$(nproc)" -LE audio $ctest_args
  "$top/scripts/jack-leftovers.sh"
  # shellcheck disable=SC2086
  ctest_stage "$dir" -L audio --repeat until-pass:2 $ctest_args
}

stage build-tsan
SIRKO_BUILD_TARGET=concurrency_tests run_tree build-tsan "-L concurrency" -DSIRKO_SANITIZE=thread -DSIRKO_BENCH=OFF
stage build
run_tree build "" -DSIRKO_BENCH=ON
# The web build and its tests in Node, which compare the module with the
# native tree just tested (its tool and web_native_reference). About two
# minutes from an empty build-web on 2 cores, half a minute of tests.
stage build-web
echo "=== build-web: building"
web_built=
if ! "$top/scripts/build-web.sh" --tests -DSIRKO_WERROR=ON; then
  status=1
  failures+=("build-web: build")
else
  web_built=1
fi
if [ -n "$web_built" ] && ! (cd "$top" && SIRKO_BUILD=build SIRKO_BUILD_WEB=build-web node --test tests/web/); then
  status=1
  failures+=("build-web: node --test tests/web/")
fi
# The pages in real browsers: Chromium with a file-fed microphone,
# Firefox ESR and WebKit with PulseAudio roads, against build-web/dist just
# built. About four and a half minutes on 2 cores, with both npm ci: half a
# minute of both faces in Chromium and Firefox, half a minute in WebKit,
# two of the sensitivity trial (twenty browsers, one frame each), a minute
# and a half of real sites (another origin, policies, frames, a prompt
# left open, the app built by two bundlers).
stage browsers
echo "=== browsers: testing"
if [ -z "$web_built" ]; then
  :
elif ! (cd "$top/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 \
        npm ci --no-audit --no-fund --loglevel=error); then
  status=1
  failures+=("browsers: npm ci")
# Vite and webpack for the example app that installs the packed package.
elif ! (cd "$top/examples" && npm ci --no-audit --no-fund --loglevel=error); then
  status=1
  failures+=("browsers: npm ci in examples/")
elif ! (cd "$top" && SIRKO_BUILD_WEB=build-web node --test --test-concurrency=1 tests/browser/); then
  status=1
  failures+=("browsers: node --test tests/browser/")
fi
stage build-asan
run_tree build-asan "" -DSIRKO_SANITIZE=address,undefined -DSIRKO_BENCH=OFF
# Every fuzz target for 20 s from its seeds and past findings, built with
# Clang; the longer run is scripts/fuzz.sh alone.
stage fuzzing
if ! "$top/scripts/fuzz.sh" 20; then
  status=1
  failures+=("fuzzing: see above")
fi

# The Debian package: built, installed, used by a page and removed. Last,
# with nothing else running: while it is installed, every page run on the
# machine finds its module.
stage package
echo "=== package"
if ! "$top/scripts/package-test.sh" -DSIRKO_WERROR=ON; then
  status=1
  failures+=("package: see above")
fi

stage reruns
if [ ${#failed_tests[@]} -gt 0 ]; then
  # The first few only: many failures share a cause, and a hang costs its
  # time-out again.
  echo "=== failed tests, each rerun alone (the outcome stays failed; at most 5)"
  for entry in "${failed_tests[@]:0:5}"; do
    dir=${entry%% *}
    name=${entry#* }
    "$top/scripts/jack-leftovers.sh"
    (cd "$top/$dir" && ctest --output-on-failure --no-label-summary --timeout 300 -R "^${name//./\\.}\$") | tail -60
  done
fi
if [ ${#retried[@]} -gt 0 ]; then
  echo "=== passed only on a second try"
  printf '  %s\n' "${retried[@]}"
fi
stage done
echo "=== time by stage"
printf '  %s\n' "${timings[@]}"
printf '  %-22s %5d s\n' total "$SECONDS"
if [ $status -ne 0 ]; then
  echo "=== FAILED"
  printf '  %s\n' "${failures[@]}"
else
  echo "=== all passed"
fi
exit $status
