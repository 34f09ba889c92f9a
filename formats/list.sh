#!/bin/sh
# Prints the formats of the table in formats/format.cpp, one a line: the
# extension its files are given (the first of its row's), then the codec's
# name, which names its folders (formats/<name>/, tests/<name>/,
# tests/data/<name>/). The build and the fuzz and bench scripts take the
# formats from here.
#   formats/list.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for row in $(sed -n '/^const Codec\* const CODECS\[\] = {/,/^};/p' "$here/format.cpp" |
             grep -o '&[A-Z0-9]*_CODEC' | sed 's/^&//'); do
  file=$(grep -l "^const Codec $row = {" "$here"/*/*.cpp)
  name=$(sed -n 's/^ *\.name = "\([a-z0-9]*\)",.*/\1/p' "$file")
  extension=$(sed -n 's/^ *\.extensions = {"\([A-Z0-9]*\)".*/\1/p' "$file" | tr 'A-Z' 'a-z')
  echo "$extension $name"
done
