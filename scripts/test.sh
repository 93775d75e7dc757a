#!/usr/bin/env bash
# The whole test suite: dependencies, a sanitizer build (ASan + UBSan) and every test, then the
# Windows build (MinGW-w64) and every test program, the tool's scripts and the demo under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --workflow --preset dev
bash scripts/test-windows.sh
