#!/usr/bin/env bash
# Builds what is needed and starts one deliverable under Wine.
#   ./run.sh server    the FTP server (QuorinFtpSrv.exe)
#   ./run.sh client    the FTP client (QuorinFtp.exe)
#   ./run.sh addins    the add-in manager (Plugora.dll through the test host)
# Several may run at once: they share one Wine prefix (build/win/wineprefix, or
# QUORIN_RUN_HOME/wineprefix) and, without a DISPLAY, one virtual display.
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
home=${QUORIN_RUN_HOME:-build/win}
mkdir -p "$home"
if [ -n "${DISPLAY:-}" ]; then
  echo "Using display $DISPLAY"
else
  # Another run.sh's virtual display, while it lasts: the programs share one desktop.
  record=$home/run-display
  if [ -f "$record" ] && read -r d pid <"$record" && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    export DISPLAY=$d
    QUORIN_XVFB_PID=$pid
  else
    quorin_display >/dev/null
    echo "$DISPLAY $QUORIN_XVFB_PID" >"$record"
  fi
  echo "No DISPLAY: running on a virtual display (Xvfb $DISPLAY) that nobody can see."
fi
quorin_prefix "$home"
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
