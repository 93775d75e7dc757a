#!/usr/bin/env bash
# The main job: builds the library, installs it into build/demo-prefix and runs the
# example host against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
cmake --install build/release --prefix build/demo-prefix >/dev/null
cmake -S examples/consumer -B build/demo-consumer -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/demo-prefix" >/dev/null
cmake --build build/demo-consumer >/dev/null
LD_LIBRARY_PATH="$PWD/build/demo-prefix/lib" build/demo-consumer/consumer
