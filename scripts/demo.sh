#!/usr/bin/env bash
# The main job, no hardware needed: installs what the build needs (only that), builds the tool
# and the library objects it links, no tests or benchmarks (the `tool` preset), then runs the
# tool's demo (a module's logic through parse, evaluation, binding, response and inverse, and
# discovery between two ports of this machine on loopback only). CMAKE_BUILD_PARALLEL_LEVEL
# limits the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake --preset tool >/dev/null
cmake --build --preset tool --target tesmar_tool
build/tool/tools/tesmar demo
cat <<DONE

The tool is $PWD/build/tool/tools/tesmar (run it with --help).
To install it with the library and its C interface, e.g. into ~/.local:
    cmake --build build/tool && cmake --install build/tool --prefix ~/.local    # then ~/.local/bin/tesmar
DONE
