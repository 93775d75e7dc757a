#!/usr/bin/env bash
# The whole test suite: dependencies, a sanitizer build (ASan + UBSan) and every test, in
# parallel (CTEST_PARALLEL_LEVEL, by default one per processor; CMAKE_BUILD_PARALLEL_LEVEL
# limits the build). Every test runs in a network namespace and with an instance registry of
# its own (tests/support/isolate.sh), so the suite may run beside programs of the library.
# Then the Windows build (MinGW-w64) and every test program, the tool's scripts and the demo
# under wine64 (scripts/test-windows.sh).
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
windows=0
bash scripts/test-windows.sh || windows=$?
if [[ build/windows/Testing/Temporary/LastTest.log -nt $started ]]; then bash scripts/skipped.sh build/windows; fi
((status)) && exit $status
exit $windows
