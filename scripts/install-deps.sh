#!/bin/sh
# Installs the Debian packages the project needs. Only missing packages are
# installed; safe to run again.
#   install-deps.sh build   what building and running Framsel need (the quick start)
#   install-deps.sh [full]  that, and what the tests, the fuzzing, the benchmarks
#                           and the package checks use (the test command, .ci/run)
set -eu

BUILD_SET="cmake g++ make libjpeg62-turbo-dev libtiff-dev"

TEST_SET="
  pkg-config libgtest-dev googletest
  libjpeg-dev libjpeg-turbo-progs
  netpbm imagemagick graphicsmagick libtiff-tools libvips-tools
  python3-pil
  clang libclang-rt-14-dev valgrind
  hyperfine gnuplot-nox time python3 python3-pil
  groff mandoc dpkg-dev file lintian git
  strace mount acl bindfs
  libimage-exiftool-perl ffmpeg
"

case ${1:-full} in
  build) PACKAGES=$BUILD_SET ;;
  full) PACKAGES="$BUILD_SET $TEST_SET" ;;
  *) echo "usage: $0 [build|full]" >&2; exit 2 ;;
esac

"$(dirname "$0")/apt-install.sh" $PACKAGES
