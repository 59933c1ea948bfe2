#!/usr/bin/env bash
# Runs cases of a Windows test program inside a network namespace of their own,
# where only loopback is up and no resolver can be reached: cases that hand a host
# text on that is no numeric address. The namespace has a Wine prefix of its own
# (its wineserver owns the sockets and must start inside it); the display is the
# test run's, reached through its socket file.
#   netns_gtest.sh PROGRAM.exe GTEST_FILTER
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${QUORIN_NETNS:-}" ]; then exec env QUORIN_NETNS=1 unshare --net bash "$0" "$@"; fi
ip link set lo up
work=$(pwd)
. "$root/tools/wine-env.sh"
quorin_display >/dev/null || exit 1
quorin_prefix "$work" || exit 1
wine "$1" --gtest_filter="$2"
rc=$?
wineserver -k >/dev/null 2>&1
[ -n "$QUORIN_XVFB_PID" ] && kill "$QUORIN_XVFB_PID" 2>/dev/null
exit $rc
