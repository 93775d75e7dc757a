# Sourced by the tool's namespace tests: makes `hosts` namespace hosts (netns.sh in $S) for this
# test process, a scratch folder $dir, and the helpers on (run on a host), fail, and a cleanup
# that stops $server and removes it all. Exits 77 where namespaces cannot be made.
#   netns_run HOSTS RUN_DIGIT NAME
netns_run() {
    bash "$S" check || exit $?
    RUN=$(( ($$ % 1000000) * 10 + $2 ))
    bash "$S" up "$RUN" "$1" $$ || { echo "FAIL: netns up"; exit 1; }
    dir=$(mktemp -d "/tmp/tesmar-$3-XXXXXX")
    server=
    trap netns_cleanup EXIT
}
netns_cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    bash "$S" down "$RUN"
    rm -rf "$dir"
}
fail() { echo "FAIL: $*"; exit 1; }
on() { local k=$1; shift; bash "$S" exec "$RUN" "$k" "$@"; }
