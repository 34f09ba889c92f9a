#!/bin/sh
# Prints the formats of the table in formats/format.cpp, one a line: the
# extension its files are given, then the codec's name (the format's, lower
# case), which names its folders (formats/<name>/, tests/<name>/,
# tests/data/<name>/). The build and the fuzz and bench scripts take the
# formats from here.
#   formats/list.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
grep -o '{FORMAT_[A-Z0-9]*, *{"[A-Z0-9]*"' "$here/format.cpp" |
  sed 's/{FORMAT_\([A-Z0-9]*\), *{"\([A-Z0-9]*\)"/\2 \1/' | tr 'A-Z' 'a-z'
