#!/usr/bin/env bash
# Builds the plug-in's module and installs it for the current user, where
# browsers look for NPAPI plug-ins: ~/.mozilla/plugins/libsirko_audio.so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target sirko_audio_module
mkdir -p "$HOME/.mozilla/plugins"
install -m 0755 "$top/build/plugins/libsirko_audio.so" "$HOME/.mozilla/plugins/libsirko_audio.so"
echo "installed $HOME/.mozilla/plugins/libsirko_audio.so"
