#!/bin/sh
# Checks that the Windows release archive is reproducible: the commit that
# is checked out (not what is uncommitted) is cloned into two folders,
# build/windows-repro/a and .../b, each builds Framsel.exe and the archive
# with the windows preset (no tests), the second under another umask and
# time zone, and the two archives and programs must be the same bytes.
# Both link the libraries of build/windows-deps/prefix, which
# install-windows-deps.sh makes first if need be.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-windows-deps.sh
prefix=${FRAMSEL_WINDOWS_DEPS:-$root/build/windows-deps}/prefix
commit=$(git rev-parse HEAD)
version=$(sed -n 's/^set(FRAMSEL_VERSION \([^)]*\))$/\1/p' CMakeLists.txt)
zip=Framsel-$version-windows-x64.zip
work=$root/build/windows-repro
rm -rf "$work"
mkdir -p "$work"

build() {
  git clone -q "$root" "$work/$1"
  git -C "$work/$1" checkout -q --detach "$commit"
  (
    cd "$work/$1"
    cmake --preset windows -DFRAMSEL_WINDOWS_PREFIX="$prefix" -DBUILD_TESTING=OFF >"$work/$1.log"
    cmake --build --preset windows --target framsel_windows_zip >>"$work/$1.log"
  ) || { cat "$work/$1.log" >&2; exit 1; }
}
build a
(umask 077 && TZ=Pacific/Chatham build b)

status=0
for f in "$zip" Framsel.exe; do
  if ! cmp "$work/a/build/windows/$f" "$work/b/build/windows/$f"; then
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "windows build: two builds of $commit differ" >&2
  exit 1
fi
echo "windows build: reproducible, $zip $(sha256sum "$work/a/build/windows/$zip" | cut -d' ' -f1)"
rm -rf "$work"
