#!/usr/bin/env bash
# Builds what is needed and starts one deliverable under Wine.
#   ./run.sh server    the FTP server (QuorinFtpSrv.exe)
#   ./run.sh client    the FTP client (QuorinFtp.exe)
#   ./run.sh addins    the add-in manager (Plugora.dll through the test host)
#   ./run.sh dist      the package for Windows users: dist/QuorinPro-<version>-win32.zip
# Several may run at once: they share one Wine prefix (build/win/wineprefix, or
# QUORIN_RUN_HOME/wineprefix) and, without a DISPLAY, one virtual display.
# QUORIN_JOBS=N limits the build to N jobs (default: every core).
set -u
cd "$(dirname "$0")"
what=${1:-server}
jobs=${QUORIN_JOBS:-$(nproc)}
tools/install-deps.sh || exit 1
# build TARGET...: builds in build/win and shows how far it got, a line at each
# tenth of the build's steps (a first build has hundreds and takes minutes); the
# whole output when it fails. The output stays in build/win/run-build.log.
build() {
  local log=build/win/run-build.log
  echo "Building $* in build/win..."
  cmake --build build/win --target "$@" -j "$jobs" 2>&1 | tee "$log" | awk '
    /^\[[0-9]+\/[0-9]+\]/ {
      split(substr($1, 2), a, "/"); done = a[1] + 0; total = a[2] + 0
      if (total > 0 && int(done * 10 / total) > shown) {
        shown = int(done * 10 / total); printf "  %d of %d steps done\n", done, total; fflush()
      }
    }'
  local rc=${PIPESTATUS[0]}
  [ "$rc" != 0 ] && cat "$log"
  return "$rc"
}
# Configured once; later builds re-run CMake by themselves when a CMake file changed
# (naming the toolchain again would only earn a warning that it was not used).
if [ ! -f build/win/CMakeCache.txt ]; then
  echo "Configuring build/win (once)..."
  out=$(cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release 2>&1) ||
    { echo "$out"; exit 1; }
fi
if [ "$what" = dist ]; then
  build dist || exit 1
  out=$(tail -n 1 build/win/run-build.log)
  echo "Package: $out"
  exit 0
fi
case $what in
  server) target=QuorinFtpSrv; exe=build/win/apps/QuorinFtpSrv/QuorinFtpSrv.exe ;;
  client) target=QuorinFtp; exe=build/win/apps/QuorinFtp/QuorinFtp.exe ;;
  addins) target=plugora_host; exe=build/win/tools/testhost/plugora_host.exe ;;
  *) echo "usage: $0 [server|client|addins|dist]"; exit 2 ;;
esac
build "$target" Plugora || exit 1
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
dir=.
if [ "$what" = addins ]; then
  # The host's folder with its DATA folder, as a terminal host has it; the host
  # writes plugora_host.log there.
  dir=build/win/addins-run
  mkdir -p "$dir/DATA"
  cp "$exe" build/win/apps/Plugora/Plugora.dll "$dir/"
  exe=plugora_host.exe
fi
# The shell folder tree asks every drive for its details; Wine answers that for
# Z: (the Linux root) with a line of its own that means no harm.
interrupted=0
trap 'interrupted=1' INT TERM
(cd "$dir" && wine "$exe") 2> >(grep -v --line-buffered 'Read access denied for device' >&2)
rc=$?
quorin_wine_stop
if [ "$what" = addins ] && [ $rc != 0 ] && [ $interrupted = 0 ]; then
  # The host's checks after PlugoraRun returned (tools/testhost/PlugoraHost.cpp).
  reasons=()
  [ $((rc & 31)) != 0 ] && reasons+=("a register the library must keep was changed (mask $((rc & 31)))")
  [ $((rc & 32)) != 0 ] && reasons+=("a window of the DLL was left behind (see $dir/plugora_host.log)")
  [ $((rc & 64)) != 0 ] && reasons+=("Plugora.dll or its PlugoraRun export was not found")
  [ ${#reasons[@]} = 0 ] && reasons+=("the host ended abnormally")
  echo "The test host ended with code $rc:"
  printf '  %s\n' "${reasons[@]}"
fi
exit $rc
