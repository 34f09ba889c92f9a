#!/bin/sh
# The manual page renders without a warning from groff or mandoc.
set -eu
page=$1
out=$(groff -man -ww -z -Tutf8 "$page" 2>&1; mandoc -Tlint "$page" 2>&1) || true
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
mandoc -Tlint "$page"
