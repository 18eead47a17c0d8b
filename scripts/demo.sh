#!/usr/bin/env bash
# The main job, headless: the page runner loads a page that embeds the
# plug-in's module (timeout 5 s) and calls "record"; a test microphone plays
# a recorded frame; the page prints the serial, otp1, otp2 and message its
# "oncapturesuccess" handler reads. Also: the command-line tool encodes a
# frame and decodes it back from the file.
#   demo.sh                 the bundled recording through a test microphone
#   demo.sh --microphone    the real default microphone (play a frame near it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
microphone=
case "${1:-}" in
  --microphone) microphone=1 ;;
  "") ;;
  *) echo "usage: $0 [--microphone]" >&2; exit 2 ;;
esac

"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$top/build" -j "$(nproc)" \
  --target sirko-audio sirko-page sirko_audio_module sirko-demo-page

tool="$top/build/bin/sirko-audio"
frame="$top/build/demo-frame.raw"
"$tool" encode 0123456789abcdef0123 -o "$frame" --speed 1.02 --snr 20 --lead 0.7 --tail 0.5
"$tool" decode "$frame"
"$tool" decode --json "$frame"

"$top/scripts/jack-leftovers.sh"
page=("$top/scripts/sirko-page.sh" --plugins "$top/build/plugins" --timeout 20
      "$top/scripts/demo/demo.html")
if [ -n "$microphone" ]; then
  "${page[@]}"
else
  "$top/build/bin/sirko-demo-page" "$top/scripts/demo/frame.raw" "${page[@]}"
fi
