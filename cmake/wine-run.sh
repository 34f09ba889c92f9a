#!/bin/sh
# Runs a Windows program under wine: the emulator of the windows preset,
# through which CTest and the test discovery start the test programs.
#   wine-run.sh PROGRAM.exe [ARG]...   run it
#   wine-run.sh --init                 make the prefix, if it is not made
#   wine-run.sh --stop                 end the wine server of the prefix
#
# The prefix is the build tree's own (build/wine, or FRAMSEL_WINEPREFIX),
# made on the first run, under a lock, so that parallel tests do not all
# make it at once. One wine server is kept for it: each program started
# would otherwise start one and wait for it. The server ends by itself a
# minute after its last program.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=${FRAMSEL_WINEPREFIX:-$root/build/wine}
WINEDEBUG=-all
# No Mono or Gecko installer at the first start: console programs need neither.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# wine picks the architecture of a new prefix from this; 64-bit only.
WINEARCH=win64
export WINEARCH
unset DISPLAY

if [ "${1:-}" = "--stop" ]; then
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  exit 0
fi

if [ ! -f "$WINEPREFIX/.framsel-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.framsel-ready" ]; then
      wine wineboot --init </dev/null >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.framsel-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = "--init" ]; then exit 0; fi

# Starts the server unless one is running already for the prefix (a second
# one exits at once); its output stays off the test's streams.
wineserver -p60 </dev/null >/dev/null 2>&1 || true

exec wine "$@"
