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
trap 'touch "$work/srv/stop"; type quorin_wine_stop >/dev/null 2>&1 && quorin_wine_stop; sleep 1; rm -rf "$work"' EXIT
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
# Every side is timed over the same span: the transfer itself, from its command to
# the server's closing reply; ours and the floor time their own calls, curl reports
# its span after login and the data connection's set-up (its pre-transfer time, which
# also leaves out the round trips of its transfer command, so that curl is if anything
# favoured). Start-up and login count for nobody.
same() {  # original copy who
  cmp -s "$1" "$2" || { echo "$3: $2 is not the same as $1: no ratios" >&2; exit 1; }
}
for r in $(seq "$rounds"); do
  rm -f "$work/big.local" "$proot/big.bin.up" "$work/floor.local" "$proot/big.bin.floor" "$work/curl.bin" "$proot/curl.up"
  (cd "$work" && wine "$build/bench/client/ftpclient_bench.exe" "$port" quorin secret big.bin big.local) >>"$results"
  same "$proot/big.bin" "$work/big.local" "TvxFTP download"
  same "$proot/big.bin" "$proot/big.bin.up" "TvxFTP upload"
  (cd "$work" && wine "$build/bench/client/wininet_floor.exe" "$port" quorin secret big.bin floor.local) >>"$results"
  same "$proot/big.bin" "$work/floor.local" "floor download"
  same "$proot/big.bin" "$proot/big.bin.floor" "floor upload"
  down=$(curl -sS -w '%{time_pretransfer} %{time_total}' -o "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/big.bin")
  up=$(curl -sS -w '%{time_pretransfer} %{time_total}' -T "$work/curl.bin" "ftp://quorin:secret@127.0.0.1:$port/curl.up")
  same "$proot/big.bin" "$work/curl.bin" "curl download"
  same "$proot/big.bin" "$proot/curl.up" "curl upload"
  echo "$down $up" | awk -v s="$size" \
    '{ printf "curl download %.1f MB/s (ok)\ncurl upload %.1f MB/s (ok)\n", s / 1e6 / ($2 - $1), s / 1e6 / ($4 - $3) }' >>"$results"
done
echo "every file of every round identical to the original"
grep -q FAILED "$results" && { cat "$results"; echo "a transfer failed: no ratios" >&2; exit 1; }
mkdir -p "$work/win"
(cd "$work" && wine "$build/bench/client/ftpwindow_bench.exe" "$port" quorin secret big.bin "$(winepath -w "$work/win")") >"$work/window.txt" ||
  { cat "$work/window.txt"; echo "the window's transfers failed: no ratios" >&2; exit 1; }
for f in bare.bin window.bin; do same "$proot/big.bin" "$work/win/$f" "window download"; done
for f in bare.up window.up; do same "$proot/big.bin" "$proot/$f" "window upload"; done
cat "$work/window.txt"
quorin_wine_stop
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
