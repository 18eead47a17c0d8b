#!/usr/bin/env bash
# Runs sirko-page on a private X display: sirko-page.sh [sirko-page options] PAGE
# The browser engine's plug-in code needs a real X server (it asks Xlib for
# the default screen right after a plug-in instance starts), so Qt's xcb
# platform under Xvfb, never the offscreen one. `-a` gives every run its own
# display, so that page runs can go in parallel. The exit status is
# sirko-page's; 128+N when it died of signal N.
# The binary: $SIRKO_PAGE if set, else build/bin/sirko-page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
binary=${SIRKO_PAGE:-$top/build/bin/sirko-page}
if [ ! -x "$binary" ]; then
  echo "sirko-page.sh: $binary not found; build the sirko-page target first" >&2
  exit 2
fi

# One private folder for Qt's runtime files (it complains on stderr without
# one) and the display's authority file. Given its own file, xvfb-run makes
# no folder of its own: the removal of that folder sometimes fails, and then
# xvfb-run exits with status 5 and leaves its Xvfb running.
runtime=$(mktemp -d -t sirko-page.XXXXXX)
trap 'rm -rf "$runtime" 2>/dev/null || { sleep 0.2; rm -rf "$runtime"; } || true' EXIT

status=0
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$runtime \
  xvfb-run -a -f "$runtime/Xauthority" -s "-screen 0 1024x768x24" "$binary" "$@" || status=$?
exit $status
