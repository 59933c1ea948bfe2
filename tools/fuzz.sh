#!/usr/bin/env bash
# Runs the libFuzzer targets for a while and keeps what they learn.
#   tools/fuzz.sh [SECONDS] [TARGET...]
# Builds the fuzz tree if needed (build/fuzz, configured as test.sh does), runs every
# fuzz target (or the named ones) for SECONDS each (default 60), a few at a time, then
# merges the new inputs that reach new code into the corpus the CTest replay reads
# (libFuzzer's -merge=1, counting edges without hit counts). Prints one line per target: runs, coverage, inputs added to
# the corpus, and findings (crash, leak, timeout and out-of-memory files, kept under
# build/fuzz/fuzz-run/TARGET/artifacts). Exits non-zero when anything was found.
#   QUORIN_FUZZ_JOBS   targets run at the same time (default 4)
#   QUORIN_FUZZ_ARGS   extra libFuzzer arguments (for example -max_len=8192)
set -u
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
jobs=${QUORIN_FUZZ_JOBS:-4}
tree=build/fuzz
runs=$tree/fuzz-run

case $secs in '' | *[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;; esac

if [ ! -f $tree/build.ninja ]; then
  mkdir -p build
  cmake -S . -B $tree -G Ninja -DQUORIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >$tree.configure.log 2>&1 || { cat $tree.configure.log; exit 1; }
fi

# The targets and their corpora, from the replay tests: "NAME BINARY CORPUS" per line.
table=$(ctest --test-dir $tree -N -V 2>/dev/null | sed -nE \
  's|^[0-9]+: Test command: ([^ ]+) "-runs=0" "([^"]+)"$|\1 \2|p' |
  while read -r bin corpus; do echo "$(basename "$bin") $bin $corpus"; done)
if [ -z "$table" ]; then
  echo "no fuzz targets in $tree (is QUORIN_FUZZ on?)" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do
    grep -q "^$t " <<<"$table" || { echo "unknown fuzz target: $t" >&2; exit 2; }
  done
  table=$(for t in "$@"; do grep "^$t " <<<"$table"; done)
fi

# shellcheck disable=SC2046
cmake --build $tree -j "$jobs" --target $(cut -d' ' -f1 <<<"$table") >$tree.build.log 2>&1 ||
  { grep -E 'error|Error' $tree.build.log | head -40; exit 1; }

fuzz_one() {  # fuzz_one NAME BINARY CORPUS
  local name=$1 bin=$2 corpus=$3 dir=$runs/$1
  rm -rf "$dir"
  mkdir -p "$dir/new" "$dir/artifacts" "$corpus"
  # New inputs go to the scratch folder first (libFuzzer writes to the first folder);
  # the merge then takes only those that add coverage into the corpus.
  "$bin" -max_total_time="$secs" -timeout=25 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    ${QUORIN_FUZZ_ARGS:-} "$dir/new" "$corpus" >"$dir/fuzz.log" 2>&1
  # Without hit counts the merge keeps only inputs that reach new code, so a corpus
  # grows by a few files per run instead of hundreds.
  "$bin" -merge=1 -use_counters=0 -timeout=25 ${QUORIN_FUZZ_ARGS:-} "$corpus" "$dir/new" >"$dir/merge.log" 2>&1
}
export -f fuzz_one
export runs secs

echo "fuzzing $(wc -l <<<"$table") target(s) for ${secs}s each, $jobs at a time"
xargs -P "$jobs" -L 1 bash -c 'fuzz_one "$@"' _ <<<"$table"

status=0
while read -r name _ _; do
  dir=$runs/$name
  execs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$dir/fuzz.log" | tail -1)
  # A run that ends on a finding prints no final figures: take its last status line.
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$dir/fuzz.log" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$dir/fuzz.log" | tail -1 | cut -d' ' -f2)
  added=$(sed -nE 's/.*MERGE-OUTER: ([0-9]+) new files.*/\1/p' "$dir/merge.log" | tail -1)
  found=$(find "$dir/artifacts" -type f | wc -l)
  [ "$found" = 0 ] || status=1
  printf '%-24s runs %10s  cov %6s  added %4s  findings %s%s\n' "$name" "${execs:-?}" "${cov:-?}" "${added:-0}" \
    "$found" "$([ "$found" = 0 ] || echo " ($dir/artifacts)")"
done <<<"$table"
exit $status
