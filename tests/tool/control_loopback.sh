#!/bin/sh
# Tool instances on one machine: one serves controls, the others set, read and watch them,
# each bound to an address of its own, all in one instance registry, so all hold instance 0.
# In a network namespace of its own (the test launcher's) that is the default registry, as on
# a user's machine: nothing set in the environment. On the shared network the launcher's
# private registry and /24 stand in. A cross-built tool runs through $TESMAR_TOOL_LAUNCHER
# (Wine), and with TESMAR_TEST_ONE_ADDRESS every program binds that one address (Wine binds
# loopback addresses but 127.0.0.1 to 0.0.0.0): the server's and the clients' registrations
# are of other socket kinds, so they still hold instance 0, and the watcher's answers come to
# it while the setter beside it takes the next instance.
set -u
T=$1
L=${TESMAR_TOOL_LAUNCHER:-}
case ${TESMAR_TEST_ISOLATION:-} in
none)
    NET=${TESMAR_TEST_NET%.0}
    if ! why=$(/usr/bin/python3 "$(dirname "$0")/../support/fixed_ports_free.py" $NET.1); then
        echo "[  SKIPPED ] $why"
        exit 77
    fi
    ;;
*)
    NET=127.0.11
    unset TESMAR_LOCK_DIR
    ;;
esac
SERVER=$NET.1 CLIENT=$NET.2 WATCHER=$NET.3
if [ -n "${TESMAR_TEST_ONE_ADDRESS:-}" ]; then
    SERVER=$TESMAR_TEST_ONE_ADDRESS CLIENT=$TESMAR_TEST_ONE_ADDRESS WATCHER=$TESMAR_TEST_ONE_ADDRESS
fi
dir=$(mktemp -d /tmp/tesmar-tooltest-XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
tool() { # the tool with ARGS; lines end in LF as they come, whatever the system writes (a Windows
    # console writes CR LF), and the tool's exit status is the function's
    _status=$(mktemp "$dir/status.XXXXXX")
    { $L "$T" "$@"; echo $? >"$_status"; } | sed -u 's/\r$//'
    _rc=$(cat "$_status")
    rm -f "$_status"
    return "$_rc"
}
tool net serve-controls --bind $SERVER --seconds 6 --value 9=4321 >"$dir/server.out" 2>&1 &
server=$!
i=0
until grep -q "^serving" "$dir/server.out"; do
    i=$((i + 1))
    [ $i -gt 50 ] && fail "server did not start: $(cat "$dir/server.out")"
    sleep 0.1
done

out=$(tool net set --ip $SERVER --bind $CLIENT --controller 5 --value 1234) || fail "set: $out"
out=$(tool net get --ip $SERVER --bind $CLIENT --controller 5 --timeout 2000) || fail "get 5: $out"
[ "$out" = "controller 5 = 1234" ] || fail "get 5 printed: $out"
out=$(tool net get --ip $SERVER --bind $CLIENT --controller 9 --timeout 2000) || fail "get 9: $out"
[ "$out" = "controller 9 = 4321" ] || fail "get 9 printed: $out"

# A controller nobody serves has no report: a bounded wait and a non-zero exit.
if out=$(tool net get --ip $SERVER --bind $CLIENT --controller 6 --timeout 300 2>&1); then
    fail "get of an unserved controller succeeded: $out"
fi
echo "$out" | grep -q "no report of controller 6 within 300 ms" || fail "timeout message: $out"

# A context of another number space is not the server's.
tool net set --ip $SERVER --bind $CLIENT --number-space 2 --controller 7 --value 1 >/dev/null || fail "set ns 2"
tool net set --ip $SERVER --bind $CLIENT --number-space 1 --controller 8 --value 88 >/dev/null || fail "set ns 1"
out=$(tool net get --ip $SERVER --bind $CLIENT --number-space 1 --controller 8 --timeout 2000) || fail "get 8: $out"
[ "$out" = "controller 8 = 88" ] || fail "get 8 printed: $out"

# Watch sees the served values on subscribing, then a change made by another instance.
tool net watch --ip $SERVER --bind $WATCHER --controller 5 --controller 9 --seconds 2 >"$dir/watch.out" 2>&1 &
watch=$!
i=0
until grep -q "controller 9 = 4321" "$dir/watch.out"; do
    i=$((i + 1))
    [ $i -gt 30 ] && fail "watch saw no first report: $(cat "$dir/watch.out")"
    sleep 0.1
done
tool net set --ip $SERVER --bind $CLIENT --controller 5 --value 77 >/dev/null || fail "set 77"
wait $watch || fail "watch exited non-zero"
grep -q "controller 5 = 1234" "$dir/watch.out" || fail "watch: $(cat "$dir/watch.out")"
grep -q "controller 5 = 77" "$dir/watch.out" || fail "watch missed the change: $(cat "$dir/watch.out")"

tool net string set --ip $SERVER --bind $CLIENT --key name --value "Bench 1" >/dev/null || fail "string set"

wait $server || fail "server exited non-zero"
server=
for line in "peer set controller 5 = 1234" "peer set controller 8 = 88" "peer set controller 5 = 77" \
    'peer string "name" = "Bench 1"'; do
    grep -qF "$line" "$dir/server.out" || fail "server did not print '$line': $(cat "$dir/server.out")"
done
grep -q "controller 7" "$dir/server.out" && fail "server took another number space's set"
echo "control loopback passed"
