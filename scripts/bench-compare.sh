#!/usr/bin/env bash
# bench_demod of this work tree against that of another revision, on the same
# machine in the same run: the two binaries take turns ROUNDS times, and each
# benchmark's median CPU time over every repetition of every round is
# printed for both. On a machine shared with other work, turns keep the two
# under the same load. With valgrind installed, the instructions of one
# decode (bench/decode_once.cpp against either demodulator) follow.
#   bench-compare.sh [REVISION (default main)] [ROUNDS (default 5)] [FILTER]
# The revision is built from `git archive` in a temporary directory (this
# tree's checkout is not touched); this tree's build/ gets bench_demod and
# bench_decode_once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-main}
rounds=${2:-5}
filter=${3:-BM_DecodeBuffer}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
configure() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DSIRKO_BENCH=ON \
    "${launcher[@]}" >/dev/null
  cmake --build "$2" -j "$(nproc)" --target bench_demod >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "building bench_demod of $revision and of this tree" >&2
git -C "$top" archive "$revision" | tar -x -C "$work" --one-top-level=src
configure "$work/src" "$work/build"
configure "$top" "$top/build"
cmake --build "$top/build" --target bench_decode_once >/dev/null

# One CSV line per repetition: name,iterations,real_time,cpu_time,time_unit,...
run() {  # BINARY LABEL
  "$1" --benchmark_filter="$filter" --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null |
    awk -F, -v label="$2" '$1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
      gsub(/"/, "", $1); print label, $1, $4, $5 }'
}
for ((round = 1; round <= rounds; ++round)); do
  echo "round $round of $rounds" >&2
  run "$work/build/bin/bench_demod" before >>"$work/times"
  run "$top/build/bin/bench_demod" after >>"$work/times"
done

echo "median CPU time over $rounds rounds of 3 repetitions; before: $revision, after: this tree"
printf '%-36s %12s %12s\n' benchmark before after
for name in $(awk '{print $2}' "$work/times" | sort -u); do
  line=$(printf '%-36s' "$name")
  for label in before after; do
    median=$(awk -v label="$label" -v name="$name" '$1 == label && $2 == name {print $3, $4}' \
               "$work/times" | sort -g | awk '{v[NR] = $1; unit = $2}
               END { if (NR == 0) { print "-"; exit }
                     m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                     printf "%.3f %s", m, unit }')
    line+=$(printf ' %12s' "$median")
  done
  echo "$line"
done

if command -v valgrind >/dev/null; then
  c++ -O2 -std=c++17 -I"$work/src" -I"$top/bench" "$top/bench/decode_once.cpp" \
    "$work/build/demod/libdemod.a" -lm -o "$work/decode_once"
  per_decode() {  # BINARY: instructions of one decode, from three
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='decode_all*' \
      "$1" 3 2>&1 | awk '/I +refs:/ { gsub(/,/, "", $NF); printf "%.1f M", $NF / 3 / 1e6 }'
  }
  echo "instructions per decode of the 80 000-sample buffer (callgrind; valgrind runs the" \
       "AVX2 variants at most): before $(per_decode "$work/decode_once")," \
       "after $(per_decode "$top/build/bin/bench_decode_once")"
fi
