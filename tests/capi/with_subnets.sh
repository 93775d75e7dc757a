#!/bin/sh
# Runs a network test inside the test launcher (tests/support/isolate.sh). With a network
# namespace of its own, the test's addresses (ADDRESS/PREFIX) go onto loopback, so that subnet
# broadcasts on them reach the sockets bound there (TESMAR_TEST_NETNS=1). On a shared network
# (isolation "none") nothing is added (TESMAR_TEST_NETNS=0), and the test is skipped when another
# program holds the fixed ports of one of its addresses on every interface.
#   with_subnets.sh 127.0.13.1/24 127.0.13.2/24 -- COMMAND ARGS...
set -u
addresses=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    addresses="$addresses $1"
    shift
done
[ $# -gt 0 ] && shift
case "${TESMAR_TEST_ISOLATION:-none}" in
netns | userns)
    for a in $addresses; do
        ip addr add "$a" dev lo || exit 1
    done
    TESMAR_TEST_NETNS=1 exec "$@"
    ;;
*)
    for a in $addresses; do
        if ! reason=$(/usr/bin/python3 "$(dirname "$0")/../support/fixed_ports_free.py" "${a%/*}"); then
            echo "[  SKIPPED ] $reason"
            exit 0
        fi
    done
    TESMAR_TEST_NETNS=0 exec "$@"
    ;;
esac
