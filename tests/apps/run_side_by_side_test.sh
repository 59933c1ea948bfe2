#!/usr/bin/env bash
# Two programs started by ./run.sh side by side: closing either one leaves the other
# running, and the last one to close stops Wine and the virtual display.
# Runs in a network namespace of its own (the server listens on port 21) with a
# Wine prefix of its own, whose wineserver therefore starts inside the namespace.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${QUORIN_NETNS:-}" ]; then exec env QUORIN_NETNS=1 unshare --net bash "$0" "$@"; fi
ip link set lo up
work=$(pwd)
home=$work/home
export QUORIN_RUN_HOME=$home
outer_display=${DISPLAY:-}  # the test run's display, outside this namespace
unset DISPLAY  # the first run.sh starts a virtual display, the second shares it
mkdir -p "$home"
rm -f "$home/run-display" "$work"/*.out

fail() { echo "FAIL: $*"; for f in "$work"/*.out; do echo "== $f"; cat "$f"; done; cleanup; exit 1; }
cleanup() {
  for p in ${pids:-}; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$home/wineprefix wineserver -k 2>/dev/null
  [ -f "$home/run-display" ] && read -r _ x <"$home/run-display" && [ "$(cat /proc/$x/comm 2>/dev/null)" = Xvfb ] && kill "$x"
}
pids=
banner() {  # the server's greeting on port 21, or nothing
  python3 - <<'PY' 2>/dev/null
import socket
try:
    s = socket.create_connection(("127.0.0.1", 21), timeout=3)
    print(s.recv(200).decode(errors="replace").strip())
except OSError:
    pass
PY
}
running() {  # running EXE: a process of the prefix runs the named program
  local p
  for p in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$home/wineprefix" "$p/environ" 2>/dev/null || continue
    tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n1 | grep -qi "$1" && return 0
  done
  return 1
}
wait_for() {  # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.5; done
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
stopped() { ! running wineserver; }
has_banner() { [[ $(banner) == 220* ]]; }
close_program() {  # the window's close, as from its system menu (WM_CLOSE)
  WINEPREFIX=$home/wineprefix WINEDEBUG=-all wine taskkill /im "$1" >/dev/null 2>&1
}
start() {  # start WHAT: ./run.sh WHAT in the background; sets $started
  "$root/run.sh" "$1" >"$work/$1.$SECONDS.out" 2>&1 &
  started=$!
  pids="$pids $started"
}

start server; server=$started
wait_for 240 has_banner || fail "the server started by run.sh never answered on port 21"
start client; client=$started
wait_for 120 running QuorinFtp.exe || fail "the client started by run.sh never ran"
sleep 2

close_program QuorinFtp.exe
wait_for 60 gone "$client" || fail "run.sh client did not end after its window closed"
sleep 3
alive "$server" || fail "closing the client ended run.sh server"
has_banner || fail "closing the client closed the server's port 21"
echo "client closed, server still answers: $(banner)"

start client; client=$started
wait_for 120 running QuorinFtp.exe || fail "the second client never ran"
sleep 2
close_program QuorinFtpSrv.exe
wait_for 60 gone "$server" || fail "run.sh server did not end after its window closed"
sleep 3
alive "$client" && running QuorinFtp.exe || fail "closing the server ended the client"
echo "server closed, client still runs"

read -r run_display xvfb <"$home/run-display"
[ "$run_display" != "$outer_display" ] || fail "run.sh's virtual display took the number of the display in use ($outer_display)"
close_program QuorinFtp.exe
wait_for 60 gone "$client" || fail "run.sh client did not end after its window closed"
# The last program to close stops the prefix's wineserver and the shared display.
wait_for 10 gone "$xvfb" || fail "the virtual display outlived the last program"
wait_for 10 stopped || fail "the prefix's wineserver outlived the last program"
echo "last program closed: Wine and the display stopped"
# A display started in a network namespace must leave the others' socket files alone:
# the display this test ran beside is still reachable from here.
if [ -n "$outer_display" ]; then
  xdpyinfo -display "$outer_display" >/dev/null 2>&1 || fail "display $outer_display is no longer reachable after run.sh's display ended"
fi
echo PASS
