#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when missing.
# As root it installs them; otherwise it prints the apt-get line and stops.
#   setup.sh [PACKAGE...]   those packages instead (the benches' own tools)
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libbenchmark-dev
  libboost-dev libboost-thread-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  jackd2 libasound2-plugins
  libutfcpp-dev libcli11-dev nlohmann-json3-dev
  libsndfile1-dev libsoxr-dev
  libcairo2-dev libfftw3-dev fonts-dejavu-core
  clang libclang-rt-14-dev procps
  libqt5webkit5 libqt5webkit5-dev qtbase5-dev qtbase5-dev-tools xvfb xauth
  # The web build (scripts/build-web.sh) and its tests in Node 20.
  emscripten binaryen node-acorn nodejs
  # The browser tests (tests/browser/) and demo.sh: Chromium and Firefox ESR
  # headless, driven by the npm packages of web/package-lock.json (npm ci
  # installs them); PulseAudio is Firefox's microphone road there.
  chromium firefox-esr pulseaudio pulseaudio-utils
  # WebKit, the third engine: WebKitGTK's MiniBrowser under WebKitWebDriver,
  # in an X server of the test's own.
  webkit2gtk-driver
  # The Debian package (scripts/package.sh) and its manual page.
  dpkg-dev file help2man
)

[ $# -gt 0 ] && packages=("$@")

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
