#!/bin/sh
# Clips every format's benchmark picture to every format (those of
# formats/list.sh) and prints a checksum of each output, so that an
# optimisation can be shown to keep every byte: run it with the binary
# before and after, and compare. The pictures are bench/compare's, made in
# its work folder unless they are there already.
#   tools/equivalence/checksums.sh FRAMSEL [WORKDIR]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$1
work=${2:-$root/bench/out/compare}
python3 "$root/bench/compare" --make-only --work "$work" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
exts=$(sh "$root/formats/list.sh" | cut -d' ' -f1)
for in in $exts; do
  for to in $exts; do
    "$bin" "$work/photo.$in" "$out/clip.$to" /H4000 /V3000 >/dev/null 2>&1 || true
    printf '%s -> %s  %s\n' "$in" "$to" "$(sha256sum < "$out/clip.$to" | cut -c1-16)"
    rm -f "$out/clip.$to"
  done
done
