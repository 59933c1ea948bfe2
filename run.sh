#!/usr/bin/env bash
# Builds what is needed and starts one deliverable under Wine.
#   ./run.sh server    the FTP server (QuorinFtpSrv.exe)
#   ./run.sh client    the FTP client (QuorinFtp.exe)
#   ./run.sh addins    the add-in manager (Plugora.dll through the test host)
set -u
cd "$(dirname "$0")"
what=${1:-server}
tools/install-deps.sh || exit 1
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
case $what in
  server) target=QuorinFtpSrv; exe=build/win/apps/QuorinFtpSrv/QuorinFtpSrv.exe ;;
  client) target=QuorinFtp; exe=build/win/apps/QuorinFtp/QuorinFtp.exe ;;
  addins) target=plugora_host; exe=build/win/tools/testhost/plugora_host.exe ;;
  *) echo "usage: $0 [server|client|addins]"; exit 2 ;;
esac
cmake --build build/win --target "$target" Plugora -j "$(nproc)" >/dev/null || cmake --build build/win --target "$target" || exit 1
. tools/wine-env.sh
if [ -n "${DISPLAY:-}" ]; then echo "Using display $DISPLAY"; else quorin_display; echo "No display: running inside Xvfb on $DISPLAY"; fi
quorin_prefix build/win
if [ "$what" = addins ]; then
  # The host's folder with its DATA folder, as a terminal host has it.
  run=build/win/addins-run
  mkdir -p "$run/DATA"
  cp "$exe" build/win/apps/Plugora/Plugora.dll "$run/"
  exe=$run/plugora_host.exe
fi
wine "$exe"
rc=$?
quorin_wine_stop
exit $rc
