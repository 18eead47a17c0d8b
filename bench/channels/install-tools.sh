#!/usr/bin/env bash
# Installs the channel bench's tools (Debian packages), when missing; only
# the bench needs them, never the build or the tests. As root it installs
# them; otherwise it prints the apt-get line and stops.
set -euo pipefail

packages=(
  python3
  sox libsox-fmt-all   # G.711, GSM, AMR-NB, effects
  ffmpeg               # G.726, G.723.1, Speex, libgsm, libopus
  opus-tools           # opusenc and opusdec
  lame                 # MP3
  espeak-ng            # speech under the tones
)

exec "$(dirname "$0")/../../scripts/setup.sh" "${packages[@]}"
