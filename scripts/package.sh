#!/usr/bin/env bash
# Builds the Debian package build-package/sirko-audio_VERSION_ARCH.deb with
# CPack: a release build of the module, the command-line tool and its
# manual page only, installed under /usr (packaging/CMakeLists.txt).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
dir=$top/build-package
# Installing must not build every target first: only these three go in.
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSIRKO_BENCH=OFF \
  -DSIRKO_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target sirko_audio_module sirko-audio sirko-audio-manual
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/*.deb
