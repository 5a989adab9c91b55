#!/bin/sh
# Installs what the Windows build and its Wine tests need: the i686 mingw-w64
# cross compiler, Debian's python3 with pefile, and 32-bit Wine.
# Idempotent: when everything is present it only checks and returns.
set -eu

packages="g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 python3-pefile wine wine32:i386"

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing Debian packages:$missing" >&2
  echo "install-deps: run as root, or: sudo apt-get install$missing" >&2
  exit 1
fi

echo "install-deps: installing$missing" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086  # the list is meant to split into words
apt-get install -y -qq --no-install-recommends $missing >/dev/null

for p in $packages; do
  installed "$p" || { echo "install-deps: $p did not install" >&2; exit 1; }
done
