#!/usr/bin/env bash
# FTP server benchmark: this server under Wine against vsftpd and pyftpdlib, with curl
# (throughput) and Python clients (many stalled transfers), and the least any Win32
# server pays under Wine for the same client pattern (winfloor.cpp) and to move the
# same files (winsender.cpp).
# Usage: bench/ftpserver/run_ftpserver_bench.sh <windows build dir>
#   BENCH_MB=200 by default; BENCH_LOAD="100,500,1000" by default ("" skips the load part)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# 1000 stalled transfers are 2000 sockets on each side (and Wine's server holds its
# own descriptor of every socket of the program): room for them in this shell, which
# the servers, the clients and the wineserver started from here inherit.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
[ "$(ulimit -n)" = unlimited ] || [ "$(ulimit -n)" -ge 8192 ] || echo "warning: only $(ulimit -n) open files allowed" >&2
. "$root/tools/wine-env.sh"
unset DISPLAY
quorin_display >/dev/null
quorin_prefix "$build"
# The minimal Win32 server that shows what Wine costs by itself (a bench program, no
# part of the build).
floor_dir=$(mktemp -d)
trap 'rm -rf "$floor_dir"' EXIT
i686-w64-mingw32-g++ -O2 -static -std=c++17 "$here/winfloor.cpp" -lws2_32 -o "$floor_dir/winfloor.exe"
i686-w64-mingw32-g++ -O2 -static -std=c++17 "$here/winsender.cpp" -lws2_32 -o "$floor_dir/winsender.exe"
status=0
/usr/bin/python3 "$here/ftpserver_bench.py" "$build/tools/ftpsrvhost/ftpsrvhost.exe" "$root/cmake/wine-run.sh" \
  "$floor_dir/winfloor.exe" "$floor_dir/winsender.exe" || status=$?
quorin_wine_stop
exit $status
