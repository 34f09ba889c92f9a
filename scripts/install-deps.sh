#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need.
# Only missing packages are installed; safe to run again.
set -eu

PACKAGES="
  cmake g++ make pkg-config
  libgtest-dev googletest
  libjpeg-dev libjpeg62-turbo-dev libjpeg-turbo-progs
  netpbm imagemagick graphicsmagick libtiff-tools libvips-tools
  clang libclang-rt-14-dev valgrind
  hyperfine gnuplot-nox time python3
  groff mandoc dpkg-dev file
  strace
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi
