#!/usr/bin/env bash
# The whole test suite: dependencies, a sanitizer build (ASan + UBSan) and every test, in
# parallel (CTEST_PARALLEL_LEVEL, by default one per processor; CMAKE_BUILD_PARALLEL_LEVEL
# limits the build). Every test runs in a network namespace and with an instance registry of
# its own (tests/support/isolate.sh), so the suite may run beside programs of the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
started=$(mktemp)
trap 'rm -f "$started"' EXIT
status=0
cmake --workflow --preset dev || status=$?
# The reasons of skipped tests, when the tests ran this time.
if [[ build/dev/Testing/Temporary/LastTest.log -nt $started ]]; then bash scripts/skipped.sh build/dev; fi
exit $status
