#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's private prefix.
# QUORIN_WINEPREFIX and DISPLAY are set by test.sh (tools/wine-env.sh); a bare
# call from a build tree falls back to the prefix beside the program.
set -u
exe=$1; shift
if [ -z "${QUORIN_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  QUORIN_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$QUORIN_WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$exe" "$@"
