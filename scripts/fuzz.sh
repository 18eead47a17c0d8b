#!/usr/bin/env bash
# Builds the fuzz targets with Clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 3600) from
# its committed seeds, its past findings and what earlier runs here kept
# (build-fuzz/corpus). Fails if any target finds a crash, a broken property,
# a leak, a run past the time limit per input or one over the memory limit;
# the input is left in build-fuzz/findings/TARGET/, to be committed under
# tests/fuzz/regressions/TARGET/ once mended.
#   fuzz.sh [SECONDS] [TARGET...]   (SIRKO_FUZZ_BUILD names another build tree;
#   SIRKO_FUZZ_RUNS=N also ends a target after N executions, if sooner;
#   SIRKO_FUZZ_JOBS=N runs N targets at a time, one a core by default)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
shift $(( $# > 0 ? 1 : 0 ))
dir=${SIRKO_FUZZ_BUILD:-build-fuzz}  # build tree, inside the work tree
run_limit=()
[ -n "${SIRKO_FUZZ_RUNS:-}" ] && run_limit=(-runs="$SIRKO_FUZZ_RUNS")

# Longest input per target: a decode takes up to 200 000 samples; the others
# need no more than a few files' or texts' worth.
declare -A max_len=(
  [decode_buffer_fuzz]=200001
  [audio_buffer_fuzz]=200000
  [recording_reader_fuzz]=65536
  [resampler_fuzz]=16384
  [text_codecs_fuzz]=8192
  [variant_fuzz]=4096
  [npapi_object_fuzz]=4096
)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(decode_buffer_fuzz audio_buffer_fuzz recording_reader_fuzz resampler_fuzz
           text_codecs_fuzz variant_fuzz npapi_object_fuzz)
fi

echo "=== $dir: building"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if ! CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/$dir" -DSIRKO_FUZZ=ON \
       -DSIRKO_SANITIZE=address,undefined -DSIRKO_WERROR=ON -DBUILD_TESTING=ON \
       -DSIRKO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null ||
   ! cmake --build "$top/$dir" -j "$(nproc)" --target "${targets[@]}"; then
  echo "=== $dir: build failed"
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Targets run side by side, one a core: each is one process on its own
# corpus, so a run takes the time of a few targets instead of all of them.
run_target() {
  local target=$1
  local corpus=$top/$dir/corpus/$target findings=$top/$dir/findings/$target
  local log=$top/$dir/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # New inputs go to the first folder only; the committed ones stay as they are.
  local inputs=("$corpus" "$top/tests/fuzz/corpus/$target")
  [ -d "$top/tests/fuzz/regressions/$target" ] && inputs+=("$top/tests/fuzz/regressions/$target")
  "$top/$dir/bin/$target" "${inputs[@]}" \
      -max_total_time="$seconds" "${run_limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$target]:-4096}" -print_final_stats=1 \
      -artifact_prefix="$findings/" >"$log" 2>&1
  echo $? >"$log.exit"
}

jobs_at_once=${SIRKO_FUZZ_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n; done
  echo "=== $target: ${seconds} s"
  run_target "$target" &
done
wait

status=0
summary=()
for target in "${targets[@]}"; do
  findings=$top/$dir/findings/$target
  log=$top/$dir/logs/$target.log
  result=$(cat "$log.exit" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$result" = 0 ]; then
    outcome="no finding"
  else
    outcome="FINDING (exit $result): $(ls -t "$findings" | head -1)"
    grep -E 'ERROR|runtime error|property failed|SUMMARY' "$log" | head -5
    echo "    full log: $log"
    status=1
  fi
  summary+=("$(printf '%-24s %12s runs  cov %6s  %s' "$target" "${runs:-?}" "${cov:-?}" "$outcome")")
done

echo "=== fuzzing, ${seconds} s per target"
printf '%s\n' "${summary[@]}"
exit $status
