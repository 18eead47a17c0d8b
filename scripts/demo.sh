#!/usr/bin/env bash
# The main job, headless: one bundled page, which embeds the plug-in
# (timeout 10 s) and calls "record", runs in three engines and prints the
# serial, otp1, otp2 and message its "oncapturesuccess" handler reads:
# - QtWebKit through the page runner, with the plug-in's module and a test
#   microphone that plays a recorded frame;
# - Chromium, where no plug-in answers and the page's script tag stands in
#   for it, with Chromium's microphone fed from a WAV file of the same
#   frame, the page served from 127.0.0.1 by a server this script starts
#   and stops;
# - WebKit (WebKitGTK under an X server of its own), the page served the
#   same way, its microphone a PulseAudio server of its own into which
#   the same WAV file plays.
# Also: the command-line tool encodes a frame and decodes it back.
#   demo.sh                 the bundled recording through test microphones
#   demo.sh --microphone    QtWebKit only, with the real default microphone
#                           (play a frame near it)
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
"$top/scripts/build-web.sh"
(cd "$top/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 \
  npm ci --no-audit --no-fund --loglevel=error)

tool="$top/build/bin/sirko-audio"
frame="$top/build/demo-frame.raw"
"$tool" encode 0123456789abcdef0123 -o "$frame" --speed 1.02 --snr 20 --lead 0.7 --tail 0.5
"$tool" decode "$frame"
"$tool" decode --json "$frame"

"$top/scripts/jack-leftovers.sh"
page=("$top/scripts/sirko-page.sh" --plugins "$top/build/plugins" --timeout 20
      "$top/scripts/demo/demo.html")
echo "=== QtWebKit with the plug-in"
if [ -n "$microphone" ]; then
  "${page[@]}"
  exit 0
fi
"$top/build/bin/sirko-demo-page" "$top/scripts/demo/frame.raw" "${page[@]}"

echo "=== Chromium with the script"
scratch=$(mktemp -d -t sirko-demo.XXXXXX)
server=
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap stop_server EXIT
# The frame as Chromium's microphone plays it: a WAV file, after a second of
# silence, in a loop.
node --input-type=module -e '
import { readFileSync } from "node:fs";
import { writeWav } from "'"$top"'/web/dev/harness.mjs";
const raw = new Int8Array(readFileSync(process.argv[1]).buffer);
const samples = new Float32Array(8000 + raw.length + 8000);
raw.forEach((value, i) => { samples[8000 + i] = value / 128; });
writeWav(process.argv[2], samples, 8000);
' "$top/scripts/demo/frame.raw" "$scratch/frame.wav"
node "$top/web/dev/serve.mjs" >"$scratch/address" &
server=$!
for _ in $(seq 100); do [ -s "$scratch/address" ] && break; sleep 0.1; done
address=$(head -1 "$scratch/address")
node "$top/web/dev/run-page.mjs" --timeout 20 "${address}scripts/demo/demo.html" "$scratch/frame.wav"

echo "=== WebKit with the script"
node "$top/tests/browser/run-page-webkit.mjs" --timeout 20 "$top/scripts/demo/demo.html" "$scratch/frame.wav"
