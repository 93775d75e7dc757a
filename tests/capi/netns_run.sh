#!/bin/sh
# Runs a command in a private network namespace whose loopback also carries the given
# addresses (ADDRESS/PREFIX), so that subnet broadcasts on them reach the sockets bound there,
# and nothing of the test reaches another test or the machine. Where no namespace can be made
# (not root), the command runs as it is; TESMAR_TEST_NETNS=1 tells it which case it is in.
#   netns_run.sh 127.0.13.1/24 ... -- COMMAND ARGS...
set -u
addresses=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    addresses="$addresses $1"
    shift
done
[ $# -gt 0 ] && shift
if [ "${TESMAR_IN_TEST_NETNS:-0}" != 1 ] && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c '
        ip link set lo up || exit 1
        for a in '"$addresses"'; do ip addr add "$a" dev lo || exit 1; done
        TESMAR_IN_TEST_NETNS=1 TESMAR_TEST_NETNS=1 exec "$@"' sh "$@"
fi
TESMAR_TEST_NETNS=0 exec "$@"
