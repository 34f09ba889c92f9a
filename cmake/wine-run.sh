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

# With the address space laid out at random, now and then (about one start
# in five thousand) a library lands where wine maps the shared user data,
# and wine ends at once with status 1, saying why only on its err channel:
# "failed to map the shared user data". Debian's wine has no preloader to
# reserve that place first, so the layout is fixed instead (setarch -R, as
# the programs the tests start inherit it).
run_wine="setarch $(uname -m) -R wine"

if [ "${1:-}" = "--stop" ]; then
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  exit 0
fi

if [ ! -f "$WINEPREFIX/.framsel-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.framsel-ready" ]; then
      $run_wine wineboot --init </dev/null >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.framsel-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = "--init" ]; then exit 0; fi

# The first program of a server's session starts wine's services
# (services.exe, winedevice.exe, ...), which inherit its standard streams
# and live as long as the server: CTest, reading a test's or a discovery's
# output, would wait on those pipes until its timeout. So the server is
# started here, under the lock, and a program with no streams starts the
# services. A second server exits at once with status 2: one runs already.
# Neither may keep the lock's descriptor, or the lock would stay held.
(
  flock 9
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    $run_wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

exec $run_wine "$@"
