# Sourced by test.sh and run.sh: a display and a private Wine prefix.
#   quorin_display          -> sets DISPLAY (starts Xvfb 1024x768x24 when none is usable)
#   quorin_prefix DIR       -> makes DIR/wineprefix once, exports QUORIN_WINEPREFIX/WINEPREFIX
#   quorin_wine_stop        -> stops the prefix's wineserver and our Xvfb, unless other
#                              programs still run in the prefix
QUORIN_XVFB_PID=
quorin_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  if [ -n "${DISPLAY:-}" ] && command -v xset >/dev/null && xset q >/dev/null 2>&1; then return 0; fi
  # The display number is ours to pick: Xvfb's own choice (-displayfd) only sees the
  # sockets of its network namespace, so one started inside a namespace takes a number
  # already in use outside it and replaces that server's socket file in /tmp/.X11-unix,
  # cutting every later program in a namespace off from the other display. A number
  # whose socket file or lock file exists is taken; the lock file settles a race.
  local n i
  for n in $(seq 0 63); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    QUORIN_XVFB_PID=$!
    for i in $(seq 1 100); do
      kill -0 "$QUORIN_XVFB_PID" 2>/dev/null || break
      if [ -S "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        echo "Xvfb started on $DISPLAY (1024x768x24)"
        return 0
      fi
      sleep 0.1
    done
    kill "$QUORIN_XVFB_PID" 2>/dev/null
    QUORIN_XVFB_PID=
  done
  echo "no virtual display could be started" >&2
  return 1
}
quorin_prefix() {
  local dir; dir=$(cd "$1" && pwd)/wineprefix
  export QUORIN_WINEPREFIX=$dir WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  if [ ! -f "$dir/.quorin-ready-2" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1
    # A crashing program prints its backtrace and ends: no crash dialog that would
    # keep the process (and a test run) waiting for a click.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
    touch "$dir/.quorin-ready-2"
  fi
  # Wine's own fonts (package fonts-wine), Marlett above all: the caption buttons
  # and DrawFrameControl's glyphs are drawn with it. This Wine does not look in
  # its data folder for them, so the prefix's Fonts folder gets a copy.
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$dir/drive_c/windows/Fonts/marlett.ttf" ]; then
    mkdir -p "$dir/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$dir/drive_c/windows/Fonts/" 2>/dev/null
  fi
  # The prefix is ready: its fonts step above may have had nothing to do (Marlett
  # already there), which must not read as a failure to callers that check.
  [ -f "$dir/.quorin-ready-2" ]
}
# quorin_wine_others PREFIX: true when a Windows program other than Wine's own
# services still runs in PREFIX (another ./run.sh, for example).
quorin_wine_others() {
  local prefix=$1 p exe first
  for p in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$prefix" "$p/environ" 2>/dev/null || continue
    exe=$(readlink "$p/exe" 2>/dev/null)
    case ${exe##*/} in wine|wine64|wine-preloader|wine64-preloader) ;; *) continue ;; esac
    # Wine's loader runs every Windows program; its services live in C:\windows.
    first=$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n1)
    shopt -s nocasematch
    if [[ $first != c:\\windows\\* ]]; then shopt -u nocasematch; return 0; fi
    shopt -u nocasematch
  done
  return 1
}
quorin_wine_stop() {
  # Several programs may share the prefix (./run.sh server and ./run.sh client side by
  # side): stopping its wineserver would end them all, and they may be drawing on our
  # display. The last one to close stops Wine and the display.
  if [ -n "${WINEPREFIX:-}" ] && quorin_wine_others "$WINEPREFIX"; then
    echo "Other programs still run in $WINEPREFIX: Wine and the display stay up for them."
  else
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
    [ -n "$QUORIN_XVFB_PID" ] && kill "$QUORIN_XVFB_PID" 2>/dev/null
  fi
  QUORIN_XVFB_PID=
}
