#!/bin/bash
# A serving tool answers its own link only; --allow widens it. Host 2 asks from 198.19.0.2, an
# address beside its link's (as a unit behind a router would): serve-controls without --allow
# says nothing to it, with --allow 198.19.0.0/24 it answers; the same for discovery with
# `net serve`. Bad --allow texts exit 2 with the reason.
#
#   allow_netns.sh TOOL NETNS_SCRIPT     exit 0 passed, 77 skipped, else failed
set -u
T=$1 S=$2
. "$(dirname "$0")/netns_run.sh"
netns_run 2 7 allowtest

# 198.19.0.2 on host 2, reachable from host 1 over the same wire.
on 2 ip addr add 198.19.0.2/32 dev eth0 || fail "address on host 2"
on 1 ip route add 198.19.0.2/32 dev eth0 || fail "route on host 1"

start() { # args: the serving command; waits for its first line
    # Not through on(): $! is then the tool itself (netns.sh execs it), so stop() ends it.
    bash "$S" exec "$RUN" 1 "$T" net "$@" >"$dir/server.out" 2>&1 &
    server=$!
    local i=0
    until grep -qE "^(serving|answering)" "$dir/server.out"; do
        i=$((i + 1)); [ $i -gt 50 ] && fail "server did not start: $(cat "$dir/server.out")"; sleep 0.1
    done
}
stop() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=; }
get() { on 2 "$T" net get --ip 198.18.0.1 --bind 198.19.0.2 --controller 5 --timeout 800 2>&1; }
discover() { on 2 "$T" net discover --network 198.18.0.0/24 --bind 198.19.0.2 --timeout 500 2>&1; }

start serve-controls --seconds 30 --value 5=1234
out=$(get) && fail "an off-link client was answered without --allow: $out"
stop
start serve-controls --seconds 30 --value 5=1234 --allow 198.19.0.0/24
out=$(get) || fail "an allowed client was not answered: $out"
[ "$out" = "controller 5 = 1234" ] || fail "get printed: $out"
stop

start serve --seconds 30 --name Far
out=$(discover) && fail "an off-link discovery was answered without --allow: $out"
stop
start serve --seconds 30 --name Far --allow 198.19.0.2
out=$(discover) || fail "an allowed discovery was not answered: $out"
case "$out" in *Far*) ;; *) fail "discover printed: $out" ;; esac
stop

for bad in 198.19.0.0/33 10.0.0.0/0 198.19.0.0/255.255.0.255 nonsense; do
    out=$(on 1 "$T" net serve-controls --seconds 1 --allow "$bad" 2>&1)
    rc=$?
    [ $rc = 2 ] || fail "--allow $bad exited $rc: $out"
    case "$out" in *"--allow"*) ;; *) fail "--allow $bad said: $out" ;; esac
done
echo "allow netns passed"
