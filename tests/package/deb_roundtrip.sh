#!/usr/bin/env bash
# The Debian package end to end, on a CI machine (as root): built with cpack from the
# release build, installed with `apt-get install ./flipnook_*.deb`, started from /usr/bin
# with the build tree and the generated resources moved out of reach (installed_game.py),
# then removed again, leaving nothing behind. Usage: deb_roundtrip.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=$(realpath "${1:-build}")
say() { echo "deb round trip: $*"; }
fail() { say "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || fail "installing the package needs root"
if dpkg-query -W -f='${Status}' flipnook 2>/dev/null | grep -q "install ok installed"; then
  fail "a flipnook package is installed already; remove it first (apt-get purge flipnook)"
fi

# The web page, when it was built after this build was configured (scripts/test builds it
# last), goes into the package too: the configuration picks it up, and the copyright file
# names its files.
if [ -f "$src/build-web/web/index.html" ]; then
  cmake -S "$src" -B "$build" >/dev/null
  cmake --build "$build" --target flipnook_copyright >/dev/null
fi
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/flipnook_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libsdl2-2.0-0*) ;; *) fail "no SDL in the dependencies computed from the binaries: $depends" ;; esac
case "$depends" in *java17-runtime-headless*) ;; *) fail "no Java runtime in the dependencies: $depends" ;; esac
say "$(basename "$deb"), $(du -k "$deb" | cut -f1) KiB; Depends: $depends"

work=$(mktemp -d)
chmod 755 "$work"
cp "$deb" "$work/"
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's|/$||' | grep -v '^$' > "$work/contents"
if [ -f "$src/build-web/web/index.html" ]; then
  grep -qx '/usr/share/flipnook/web/index.html' "$work/contents" || fail "the web page is not in the package"
  grep -qx '/usr/share/flipnook/web/flipnook.wasm' "$work/contents" || fail "the page's WebAssembly is not in the package"
fi

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "$work/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
app_id=$(dpkg -L flipnook | sed -n 's|^/usr/share/metainfo/\(.*\)\.metainfo\.xml$|\1|p')
version=$(dpkg-query -W -f='${Version}' flipnook)

# Out of reach while the installed game runs: the build folder and the generated resources.
hidden=()
restore() {
  for pair in "${hidden[@]}"; do mv "${pair#*|}" "${pair%%|*}"; done
  hidden=()
}
cleanup() {
  restore
  if dpkg-query -W -f='${Status}' flipnook 2>/dev/null | grep -q "installed"; then
    apt-get -o DPkg::Lock::Timeout=900 purge -y -q flipnook >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
for dir in "$build" "$src/out/resources"; do
  if [ -e "$dir" ]; then
    mv "$dir" "$dir.out-of-reach"
    hidden+=("$dir|$dir.out-of-reach")
  fi
done
status=0
/usr/bin/python3 tests/package/installed_game.py --root / --source "$src" --version "$version" --app-id "$app_id" \
  --forbid "$build" --forbid "$build.out-of-reach" --forbid "$src/out" || status=$?
restore
[ "$status" = 0 ] || fail "the installed game"

apt-get -o DPkg::Lock::Timeout=900 purge -y -q flipnook >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
dpkg-query -W flipnook >/dev/null 2>&1 && fail "still known to dpkg after the purge"
left=()
while read -r path; do
  # Shared folders (/usr/share/icons/...) stay when other packages own them too.
  if [ -e "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then left+=("$path"); fi
done < "$work/contents"
for own in /usr/bin/flipnook /usr/lib/flipnook /usr/share/flipnook /usr/share/doc/flipnook \
           "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml"; do
  [ -e "$own" ] && left+=("$own")
done
[ ${#left[@]} = 0 ] || fail "left behind after removal: ${left[*]}"
say "ok: installed, started from /usr/bin without the build tree, removed without leftovers"
