#!/usr/bin/env bash
# Configures and builds one tree: build.sh DIR [cmake options...]
# SIRKO_BUILD_TARGET, when set, builds that target only.
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
cmake --build "$top/$dir" -j "$(nproc)" ${SIRKO_BUILD_TARGET:+--target "$SIRKO_BUILD_TARGET"}
