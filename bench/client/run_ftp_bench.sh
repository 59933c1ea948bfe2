#!/usr/bin/env bash
# Runs the 50 MB TvxFTP benchmark, the platform's floor (wininet_floor: the internet
# client library alone, same block size, no window) and curl against one pyftpdlib server.
# Usage: bench/client/run_ftp_bench.sh <windows build dir with -DQUORIN_BENCH=ON>
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'touch "$work/srv/stop"; sleep 1; rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/client/ftp_test_servers.py" "$work/srv" 600 >"$work/srv.log" 2>&1 &
for i in $(seq 100); do [ -f "$work/srv/ports.txt" ] && break; sleep 0.1; done
read -r _ port proot < <(grep '^pyftpdlib' "$work/srv/ports.txt")
head -c 50000000 /dev/urandom >"$proot/big.bin"
size=$(stat -c %s "$proot/big.bin")

. "$root/tools/wine-env.sh"
unset DISPLAY
quorin_display >/dev/null
quorin_prefix "$build"
out=$(cd "$work" && wine "$build/bench/client/ftpclient_bench.exe" "$port" quorin secret big.bin big.local)
floor=$(cd "$work" && wine "$build/bench/client/wininet_floor.exe" "$port" quorin secret big.bin floor.local)
mkdir -p "$work/win"
(cd "$work" && wine "$build/bench/client/ftpwindow_bench.exe" "$port" quorin secret big.bin "$(winepath -w "$work/win")")
quorin_wine_stop
echo "$out"
echo "$floor"
cmp "$proot/big.bin" "$work/big.local" && cmp "$proot/big.bin" "$proot/big.bin.up" && echo "TvxFTP files identical"
cmp "$proot/big.bin" "$work/floor.local" && cmp "$proot/big.bin" "$proot/big.bin.floor" && echo "floor files identical"

t0=$(date +%s.%N)
curl -s -o "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/big.bin"
t1=$(date +%s.%N)
curl -s -T "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/curl.up"
t2=$(date +%s.%N)
cmp "$proot/big.bin" "$work/curl.bin"
awk -v s="$size" -v a="$t0" -v b="$t1" -v c="$t2" -v out="$out
$floor" 'BEGIN {
  cd = s / 1e6 / (b - a); cu = s / 1e6 / (c - b);
  printf "curl download %.1f MB/s\ncurl upload %.1f MB/s\n", cd, cu;
  n = split(out, lines, "\n");
  for (i = 1; i <= n; i++) {
    if (lines[i] ~ /TvxFTP download/) { split(lines[i], f, " "); vd = f[3] }
    if (lines[i] ~ /TvxFTP upload/) { split(lines[i], f, " "); vu = f[3] }
    if (lines[i] ~ /floor download/) { split(lines[i], f, " "); fd = f[3] }
    if (lines[i] ~ /floor upload/) { split(lines[i], f, " "); fu = f[3] }
  }
  printf "ratio TvxFTP/curl: download %.2f, upload %.2f\n", vd / cd, vu / cu;
  printf "ratio TvxFTP/floor: download %.2f, upload %.2f\n", vd / fd, vu / fu;
  printf "ratio floor/curl: download %.2f, upload %.2f\n", fd / cd, fu / cu;
}'
