#!/bin/bash
# Sets and gets between two namespace hosts (netns.sh) while every host's input drops one UDP
# datagram in ten at random (nftables), so each way loses 10 %. A set that never reached the
# server must never be reported as verified, and no value that the server never held may be
# printed. Then a third host forges reports of the unit: get must not take them.
#
#   loss_netns.sh TOOL NETNS_SCRIPT NETHOST     exit 0 passed, 77 skipped, else failed
set -u
T=$1 S=$2 H=$3
SETS=${TESMAR_LOSS_SETS:-40} # more for a measurement
. "$(dirname "$0")/netns_run.sh"
bash "$S" check || exit $?
command -v nft >/dev/null || { echo "no nft (nftables); skipping"; exit 77; }
netns_run 3 9 losstest

for k in 1 2; do
    on $k nft -f - <<'RULES' || fail "nft on host $k"
table inet loss {
    chain in {
        type filter hook input priority 0; policy accept;
        meta l4proto udp numgen random mod 100 < 10 drop
    }
}
RULES
done

on 1 "$T" net serve-controls --seconds 60 --value 5=100 >"$dir/server.out" 2>&1 &
server=$!
i=0
until grep -q "^serving" "$dir/server.out"; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "server did not start: $(cat "$dir/server.out")"; sleep 0.1
done

verified=0 refused=0
for i in $(seq 1 $SETS); do
    v=$((1000 + i))
    out=$(on 2 "$T" net set --verify --ip 198.18.0.1 --controller 5 --value $v --timeout 700 2>&1)
    echo "$v $? $out" >>"$dir/sets"
done
sleep 0.3 # the server prints what it took within one poll

held=" 100 $(sed -n 's/^peer set controller 5 = //p' "$dir/server.out" | tr '\n' ' ')"
while read -r v rc out; do
    arrived=0
    case "$held" in *" $v "*) arrived=1 ;; esac
    if [ "$rc" = 0 ]; then
        verified=$((verified + 1))
        [ $arrived = 1 ] || fail "set $v was reported verified but never reached the server: $out"
        [ "$out" = "set controller 5 = $v (verified)" ] || fail "set $v printed: $out"
    else
        refused=$((refused + 1))
        [ "$rc" = 1 ] || fail "set $v exited $rc: $out"
    fi
    [ $arrived = 1 ] || [ "$rc" = 1 ] || fail "lost set $v not reported as a failure"
    read_value=$(echo "$out" | sed -n 's/.*reads \([0-9]*\), not.*/\1/p')
    if [ -n "$read_value" ]; then
        case "$held" in *" $read_value "*) ;; *) fail "set $v printed a value the server never held: $out" ;; esac
    fi
done <"$dir/sets"
lost=$(awk -v held="$held" '{ if (index(held, " " $1 " ") == 0) n++ } END { print n + 0 }' "$dir/sets")

# Gets under the same loss print the value the server holds now, or fail; never another.
last=$(echo "$held" | awk '{ print $NF }')
got=0
for i in $(seq 1 20); do
    if out=$(on 2 "$T" net get --ip 198.18.0.1 --controller 5 --timeout 1500 2>&1); then
        [ "$out" = "controller 5 = $last" ] || fail "get printed '$out', the server holds $last"
        got=$((got + 1))
    fi
done

# A forged report of controller 7 (which nobody serves) from host 3: not the unit's, not taken.
on 2 "$T" net get --ip 198.18.0.1 --controller 7 --timeout 1500 >"$dir/forged.out" 2>&1 &
getter=$!
sleep 0.3
on 3 "$H" forge 198.18.0.3 49184 198.18.0.2 49152 5 100 report:7:4242 >/dev/null || fail "forge"
wait $getter && fail "get took a forged report: $(cat "$dir/forged.out")"
grep -q "4242" "$dir/forged.out" && fail "get printed the forged value: $(cat "$dir/forged.out")"

echo "sets=$SETS lost=$lost verified=$verified refused=$refused gets=20 answered=$got"
echo "loss netns passed"
