#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root).
set -u
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
      g++-mingw-w64-i686 wine wine64 wine32:i386 xvfb xauth x11-utils fonts-liberation fonts-wine
      python3 curl lftp wget vsftpd python3-pyftpdlib lhasa zlib1g-dev imagemagick libsqlite3-dev libgdbm-dev
      unrtf tidy iproute2 unzip)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need+=(--update)
fi
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done
[ ${#need[@]} = 0 ] && exit 0
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
list=()
for p in "${need[@]}"; do [ "$p" = --update ] || list+=("$p"); done
[ ${#list[@]} = 0 ] || apt-get install -y -qq --no-install-recommends "${list[@]}" >/tmp/quorin-apt.log 2>&1 || {
  tail -30 /tmp/quorin-apt.log; exit 1; }
# vsftpd's packaged service is not used: tests start their own instances.
systemctl disable --now vsftpd >/dev/null 2>&1 || service vsftpd stop >/dev/null 2>&1 || true
exit 0
