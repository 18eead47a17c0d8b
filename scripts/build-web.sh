#!/usr/bin/env bash
# Builds the receiver for the web into build-web/dist/: sirko-audio.js (an
# ES module) and sirko-audio.wasm, everything a site serves. --tests also
# builds the module's test build (build-web/testing/), which the Node tests
# in tests/web/ load beside dist. Further arguments go to CMake.
#   build-web.sh [--tests] [CMAKE OPTIONS...]
#
# Debian's Emscripten, nothing downloaded. Its optimiser loads Debian's
# JavaScript parser (node-acorn), which Node finds only through NODE_PATH:
# web/CMakeLists.txt sets it for every link, so that a plain
# `cmake --build build-web` works too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=(sirko_audio_web)
if [ "${1:-}" = --tests ]; then
  targets+=(sirko_audio_testing)
  shift
fi

"$top/scripts/setup.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S "$top" -B "$top/build-web" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
cmake --build "$top/build-web" -j "$(nproc)" --target "${targets[@]}"
echo "built: $top/build-web/dist/"
