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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
