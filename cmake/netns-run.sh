#!/usr/bin/env bash
# netns-run.sh DIR PROGRAM [ARGS...]: runs a test program inside a network namespace
# of its own with loopback alone, so that nothing it does (a host name looked up, a
# fixed port opened) reaches beyond this machine. A Windows program runs under Wine
# in the prefix DIR/wineprefix, made once and kept: Wine's server owns the sockets,
# so it must start inside the namespace, never shared with the prefix outside.
set -u
if [ -z "${QUORIN_NETNS:-}" ]; then exec env QUORIN_NETNS=1 unshare --net bash "$0" "$@"; fi
dir=$1; shift
ip link set lo up || { echo "netns-run: cannot bring loopback up"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
case $1 in
  *.exe)
    mkdir -p "$dir"
    . "$here/../tools/wine-env.sh"
    quorin_prefix "$dir" || exit 1
    wineserver -p && wine cmd /c exit >/dev/null 2>&1
    "$here/wine-test.py" "$@"
    rc=$?
    wineserver -k >/dev/null 2>&1
    wineserver -w 2>/dev/null
    exit $rc
    ;;
  *) exec "$@" ;;
esac
