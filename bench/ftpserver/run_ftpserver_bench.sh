#!/usr/bin/env bash
# FTP server benchmark: this server under Wine against vsftpd and pyftpdlib, with curl.
# Usage: bench/ftpserver/run_ftpserver_bench.sh <windows build dir>   (BENCH_MB=200 by default)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/wine-env.sh"
unset DISPLAY
quorin_display >/dev/null
quorin_prefix "$build"
status=0
/usr/bin/python3 "$here/ftpserver_bench.py" "$build/tools/ftpsrvhost/ftpsrvhost.exe" "$root/cmake/wine-run.sh" || status=$?
quorin_wine_stop
exit $status
