#!/bin/sh
# Builds the release binary and runs the benchmark of every format
# (formats/list.sh).
#   bench/run.sh [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
work=${1:-$here/out}
cmake --preset default >/dev/null
cmake --build --preset default --target Framsel framsel_phases >/dev/null
for name in $(sh "$root/formats/list.sh" | cut -d' ' -f2); do
  script=$here/$name.sh
  [ -f "$script" ] && sh "$script" "$root/build/default/Framsel" "$work"
done
