#!/usr/bin/env bash
# Runs the 50 MB TvxFTP benchmark, the platform's floor (wininet_floor: the internet
# client library alone, same block size, no window) and curl against one pyftpdlib server.
# Usage: bench/client/run_ftp_bench.sh <windows build dir with -DQUORIN_BENCH=ON>
#   BENCH_ROUNDS=5 by default: rounds in turn, the best of each counts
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
# Ours, the floor and curl take turns, round by round, so that each meets the same
# changes of load on the machine; each one's best round counts (a 50 MB transfer
# takes well under a second here, and one disturbed round would decide a ratio).
rounds=${BENCH_ROUNDS:-5}
results=$work/results.txt
: >"$results"
for r in $(seq "$rounds"); do
  (cd "$work" && wine "$build/bench/client/ftpclient_bench.exe" "$port" quorin secret big.bin big.local) >>"$results"
  cmp "$proot/big.bin" "$work/big.local" && cmp "$proot/big.bin" "$proot/big.bin.up"
  (cd "$work" && wine "$build/bench/client/wininet_floor.exe" "$port" quorin secret big.bin floor.local) >>"$results"
  cmp "$proot/big.bin" "$work/floor.local" && cmp "$proot/big.bin" "$proot/big.bin.floor"
  t0=$(date +%s.%N)
  curl -s -o "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/big.bin"
  t1=$(date +%s.%N)
  curl -s -T "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/curl.up"
  t2=$(date +%s.%N)
  cmp "$proot/big.bin" "$work/curl.bin"
  awk -v s="$size" -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "curl download %.1f MB/s (ok)\ncurl upload %.1f MB/s (ok)\n", s / 1e6 / (b - a), s / 1e6 / (c - b) }' >>"$results"
done
echo "every file of every round identical to the original"
mkdir -p "$work/win"
(cd "$work" && wine "$build/bench/client/ftpwindow_bench.exe" "$port" quorin secret big.bin "$(winepath -w "$work/win")")
quorin_wine_stop
grep -q FAILED "$results" && { cat "$results"; echo "a transfer failed"; exit 1; }
awk -v rounds="$rounds" '
  { key = $1 " " $2; v = $3 + 0; all[key] = all[key] " " $3; if (v > best[key]) best[key] = v }
  END {
    split("TvxFTP floor curl", who, " ");
    for (w = 1; w <= 3; w++)
      for (d = 1; d <= 2; d++) {
        dir = d == 1 ? "download" : "upload"; k = who[w] " " dir;
        printf "%s %s %.1f MB/s best of %d (rounds:%s)\n", who[w], dir, best[k], rounds, all[k];
      }
    printf "ratio TvxFTP/floor: download %.2f, upload %.2f\n", best["TvxFTP download"] / best["floor download"], best["TvxFTP upload"] / best["floor upload"];
    printf "ratio TvxFTP/curl: download %.2f, upload %.2f\n", best["TvxFTP download"] / best["curl download"], best["TvxFTP upload"] / best["curl upload"];
    printf "ratio floor/curl: download %.2f, upload %.2f\n", best["floor download"] / best["curl download"], best["floor upload"] / best["curl upload"];
  }' "$results"
