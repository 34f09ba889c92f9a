#!/bin/sh
# Installs those of the named Debian packages that are missing; nothing when
# all are there.
#   apt-install.sh [--recommends] PACKAGE...
# --recommends takes the packages' recommendations too.
set -eu
recommends="--no-install-recommends"
if [ "${1:-}" = "--recommends" ]; then recommends=""; shift; fi

missing=""
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then exit 0; fi

echo "installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $recommends $missing
