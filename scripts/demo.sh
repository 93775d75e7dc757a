#!/usr/bin/env bash
# The main job, no hardware needed: builds the library and the tool, then runs the tool's
# demo (a module's logic through parse, evaluation, binding, response and inverse, and
# discovery between two ports of this machine on loopback only).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/tools/tesmar demo
