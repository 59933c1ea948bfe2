#!/usr/bin/env bash
# Builds and runs every test: the native tree (ASan/UBSan), the Windows tree under
# Wine inside Xvfb, and the libFuzzer tree replaying its corpora.
# Installs what a fresh Debian 12 machine lacks. Exits non-zero on any failure.
#   QUORIN_TREES="native win fuzz"  which trees to run (default all)
#   QUORIN_CTEST_ARGS               extra arguments for ctest (for example -R dav)
set -u
cd "$(dirname "$0")"
root=$(pwd)
trees=${QUORIN_TREES:-native win fuzz}
for t in $trees; do
  case $t in native|win|fuzz) ;; *) echo "unknown tree \"$t\" in QUORIN_TREES (native, win, fuzz)"; exit 1 ;; esac
done
[ -n "${trees// /}" ] || { echo "QUORIN_TREES names no tree"; exit 1; }
jobs=$(nproc)
status=0
declare -a timings

stage() {  # stage NAME COMMAND...
  local name=$1; shift
  local t0=$SECONDS
  "$@"; local rc=$?
  timings+=("$(printf '%-28s %5ds  %s' "$name" $((SECONDS - t0)) "$([ $rc = 0 ] && echo ok || echo FAILED)")")
  [ $rc = 0 ] || status=1
  return $rc
}

install_deps() { tools/install-deps.sh; }

build_tree() {  # build_tree DIR cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { grep -E 'error|Error' "$dir.build.log" | head -60; return 1; }
}

run_ctest() {  # run_ctest DIR [ctest args]; a stage that runs no test fails
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 --no-tests=error ${QUORIN_CTEST_ARGS:-} "$@"
}

fuzz_corpora() {  # the fuzz tree must have registered its targets
  if [ -z "$(ctest --test-dir build/fuzz -N 2>/dev/null | grep 'Test #')" ]; then
    echo "no fuzz target is registered in build/fuzz"
    return 1
  fi
  run_ctest build/fuzz
}

mkdir -p build
stage "install dependencies" install_deps || { echo "dependency install failed"; exit 1; }

if [[ " $trees " == *" native "* ]]; then
  echo "== native tree (ASan, UBSan)"
  if stage "native build" build_tree build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    stage "native tests" run_ctest build/native
  fi
fi

if [[ " $trees " == *" win "* ]]; then
  echo "== Windows tree (mingw-w64 i686, under Wine)"
  if stage "windows build" build_tree build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release; then
    . tools/wine-env.sh
    unset DISPLAY
    quorin_display
    stage "wine prefix" quorin_prefix build/win
    # Wine's server and services start here, not inside the first test (whose output
    # pipe they would hold open until the last test ends).
    wineserver -p && wine cmd /c exit >/dev/null 2>&1
    stage "windows tests" run_ctest build/win
    quorin_wine_stop
  fi
fi

if [[ " $trees " == *" fuzz "* ]]; then
  echo "== fuzz tree (clang, libFuzzer corpora)"
  if stage "fuzz build" build_tree build/fuzz -DQUORIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    stage "fuzz corpora" fuzz_corpora
  fi
fi

echo
echo "== stages"
printf '%s\n' "${timings[@]}"
if [ $status = 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME STAGES FAILED"; fi
exit $status
