#!/usr/bin/env bash
# The main job, no hardware needed: builds the library and the tool, then runs the tool's
# demo (a module's logic through parse, evaluation, binding, response and inverse, and
# discovery between two ports of this machine on loopback only).
# CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/tools/tesmar demo
cat <<DONE

The tool is $PWD/build/release/tools/tesmar (run it with --help).
To install it with the libraries and the Python package, e.g. into ~/.local (it says where each
went; there python3 imports tesmar by itself, elsewhere it prints the PYTHONPATH to set):
    cmake --install build/release --prefix ~/.local    # then ~/.local/bin/tesmar
The Python package alone, into a virtual environment (offline, numpy from python3-numpy):
    /usr/bin/python3 -m venv --system-site-packages ~/.venvs/tesmar
    ~/.venvs/tesmar/bin/pip install --no-build-isolation build/release/python
DONE
