#!/usr/bin/env bash
# Lists the tests the last CTest run skipped, each with its reason: the message of GTEST_SKIP,
# or the "[  SKIPPED ] reason" line a script printed.
#
#   bash scripts/skipped.sh [BUILD_DIR]     (default build/dev)
set -euo pipefail
log=${1:-build/dev}/Testing/Temporary/LastTest.log
[[ -f $log ]] || exit 0
list=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; out = 0; reason = ""; grab = 0; next }
    /^Output:$/ { out = 1; next }
    /^<end of output>$/ { out = 0; next }
    out && grab && /^\[  SKIPPED \]/ { grab = 0; next }
    out && grab { reason = reason (reason == "" ? "" : " ") $0; next }
    out && /: Skipped$/ { grab = 1; next }
    out && /^\[  SKIPPED \] / && reason == "" && $0 !~ /\([0-9]+ ms\)$/ && $0 !~ / tests?, listed below/ {
        reason = substr($0, 14)
    }
    /^Skip regular expression found in output/ { skipped[name] = (reason == "" ? "(no reason given)" : reason) }
    END { for (t in skipped) printf "%s: %s\n", t, skipped[t] }' "$log" | sort)
[[ -n $list ]] || exit 0
echo "Skipped tests and why:"
sed 's/^/  /' <<<"$list"
