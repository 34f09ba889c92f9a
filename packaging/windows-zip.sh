#!/bin/sh
# windows-zip.sh PROGRAM.exe MANUAL.1 LICENSE STRIP SOURCE_DIR OUTPUT.zip
#
# The Windows release archive: one folder named as the archive, holding
# Framsel.exe (stripped), the manual page as plain text (Framsel.txt) and
# the licence (LICENSE.txt), text with CR LF line ends.
#
# The same commit gives the same bytes: every file time, and the PE
# header's time stamp, is SOURCE_DATE_EPOCH (by default the last commit's time), modes are fixed,
# names go in sorted, and zip -X leaves out the owner and the extra time
# fields. The manual is rendered in the C.UTF-8 locale; its date is the one
# the page itself states.
set -eu
exe=$1 manual=$2 license=$3 strip=$4 src=$5 out=$6
case $out in /*) ;; *) out=$PWD/$out ;; esac

epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ]; then
  epoch=$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)
fi
case $epoch in
  '' | *[!0-9]*) epoch=0 ;;
esac

name=$(basename "$out" .zip)
stage=$out.stage
rm -rf "$stage" "$out"
mkdir -p "$stage/$name"
dir=$stage/$name

# strip writes the PE header's link time afresh: SOURCE_DATE_EPOCH sets it.
SOURCE_DATE_EPOCH=$epoch "$strip" -o "$dir/Framsel.exe" "$exe"
# Bold and underlining left out (-P-cbou): no escapes, no overstriking.
LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -rLL=78n -rcR=1 "$manual" | sed 's/$/\r/' >"$dir/Framsel.txt"
sed 's/$/\r/' "$license" >"$dir/LICENSE.txt"

chmod 0755 "$dir" "$dir/Framsel.exe"
chmod 0644 "$dir/Framsel.txt" "$dir/LICENSE.txt"
find "$stage" -exec touch -h -d "@$epoch" {} +

# zip writes local times: UTC, so that the time is the epoch's anywhere.
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -9 -@ "$out.tmp")
mv "$out.tmp" "$out"
rm -rf "$stage"
