#!/usr/bin/env bash
# The whole test suite: dependencies, a sanitizer build (ASan + UBSan) and every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --workflow --preset dev
