#!/usr/bin/env bash
# The Debian package as a user meets it: built (package.sh), its contents
# checked, installed with dpkg; then a page in the page runner, told of no
# plug-in folder, finds the installed module and receives a frame from a
# test microphone, and the tool runs from /usr/bin; dpkg -r takes every
# file away again. Options are passed on to package.sh's cmake.
#
# As root, with no other page run on the machine meanwhile: while the
# package is installed every page runner finds its module. The package is
# removed however this script ends, and it waits for page runs already
# going to end before it installs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The version is the project's, set once in the top CMakeLists.txt.
version=$(sed -n 's/^project(sirko_audio VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "package-test: no version in CMakeLists.txt" >&2; exit 1; }
deb=$top/build-package/sirko-audio_${version}_$(dpkg --print-architecture).deb

fail() {
  echo "package-test: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "installs a package: run it as root"
if dpkg-query -W -f='${Status}' sirko-audio 2>/dev/null | grep -q 'install ok installed'; then
  fail "sirko-audio is installed already; remove it first (dpkg -r sirko-audio)"
fi

"$top/scripts/package.sh" "$@" >/dev/null
[ -f "$deb" ] || fail "package.sh made no $deb"

echo "=== contents"
expected="/usr/bin/sirko-audio
/usr/lib/mozilla/plugins/libsirko_audio.so
/usr/share/doc/sirko-audio/README.md
/usr/share/doc/sirko-audio/copyright
/usr/share/man/man1/sirko-audio.1.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$expected"
[ "$(dpkg-deb -f "$deb" Package)" = sirko-audio ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libportaudio2 libasound2 libsndfile1; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
unpacked=$(mktemp -d -t sirko-package.XXXXXX)
home=$(mktemp -d -t sirko-package-home.XXXXXX)
trap 'rm -rf "$unpacked" "$home"' EXIT
dpkg-deb -x "$deb" "$unpacked"
cmake -DMODULE="$unpacked/usr/lib/mozilla/plugins/libsirko_audio.so" \
  -P "$top/tests/PluginAuto/check_exports.cmake" || fail "the module exports more than its entry points"
printf '%s\n' "$files"
echo "Depends: $depends"

# The page runner and the test microphone's launcher, from the plain tree.
if [ ! -x "$top/build/bin/sirko-page" ] || [ ! -x "$top/build/bin/sirko-demo-page" ]; then
  cmake -S "$top" -B "$top/build" -DBUILD_TESTING=ON >/dev/null
  cmake --build "$top/build" -j "$(nproc)" --target sirko-page sirko-demo-page >/dev/null
fi
# No plug-in folder given, and none of the current user's: only the
# system's folders are left to the browser.
page_env=(env -u QTWEBKIT_PLUGIN_PATH -u MOZ_PLUGIN_PATH HOME="$home"
          SIRKO_PAGE="$top/build/bin/sirko-page")
listed() {
  "${page_env[@]}" "$top/scripts/sirko-page.sh" --timeout 20 \
    "$top/tests/package/plugin_listed.html" 2>/dev/null
}
[ "$(listed)" = "not listed" ] ||
  fail "before installing, the browser already finds a module for the type: $(listed)"

# Page runs already going would find the package's module too.
for _ in $(seq 600); do
  pgrep -x sirko-page >/dev/null || break
  sleep 1
done
pgrep -x sirko-page >/dev/null && fail "other page runs have not ended within 10 minutes"
existed=()
for folder in /usr/lib/mozilla /usr/lib/mozilla/plugins /usr/share/doc/sirko-audio; do
  [ -d "$folder" ] && existed+=("$folder")
done

echo "=== installed"
trap 'dpkg -r sirko-audio >/dev/null 2>&1 || true; rm -rf "$unpacked" "$home"' EXIT
dpkg -i "$deb" >/dev/null
[ "$(listed)" = "listed: libsirko_audio.so (sirko_audio)" ] || fail "the browser lists: $(listed)"
frame=$top/scripts/demo/frame.raw
message=$(/usr/bin/sirko-audio decode --json "$frame" | sed -n 's/.*"message":"\([0-9a-f]*\)".*/\1/p')
[ ${#message} -eq 20 ] || fail "/usr/bin/sirko-audio does not decode $frame"
"$top/scripts/jack-leftovers.sh"
out=$("${page_env[@]}" "$top/build/bin/sirko-demo-page" "$frame" \
        "$top/scripts/sirko-page.sh" --timeout 30 "$top/scripts/demo/demo.html") ||
  fail "the page did not receive the frame: $out"
echo "$out"
[[ "$out" == *"message $message"* ]] || fail "the page heard another message than $message"
[ "$(PATH=/usr/bin:/bin command -v sirko-audio)" = /usr/bin/sirko-audio ] ||
  fail "sirko-audio is not found in /usr/bin"
[ "$(sirko-audio --version)" = "sirko-audio $version" ] || fail "sirko-audio --version: $(sirko-audio --version)"
sirko-audio --version

echo "=== removed"
dpkg -r sirko-audio >/dev/null
trap 'rm -rf "$unpacked" "$home"' EXIT
for file in $files; do
  [ ! -e "$file" ] || fail "$file is still there"
done
for folder in /usr/lib/mozilla /usr/lib/mozilla/plugins /usr/share/doc/sirko-audio; do
  if [ -d "$folder" ] && [[ " ${existed[*]} " != *" $folder "* ]]; then
    fail "$folder is still there"
  fi
done
[ "$(listed)" = "not listed" ] || fail "after removal the browser still lists: $(listed)"
echo "every file is gone; the browser finds no module for the type"
