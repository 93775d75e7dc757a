#!/usr/bin/python3
"""Times the Python package's evaluate() + response() of the 31-band graphic equaliser against the
same work in C++ (the classes, and the C interface the package calls), and prints the ratios.
The goal: Python at most 3 times the C++ time.

usage: bench/python_ratio.py [BUILD_DIR]     (default: build/release)

Build the release preset first (it builds the benchmarks and stages the package):
    cmake --preset release && cmake --build --preset release
"""

import json
import os
import subprocess
import sys
import timeit

GOAL = 3.0


def graphic_eq31():
    return "GraphicEQ(31,1" + "".join(f",{(k * 7) % 25 - 12}" for k in range(31)) + ",Color(0,128,255))"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release")
    bench = os.path.join(build, "bench", "bench_CApiBench")
    package = os.path.join(build, "python")
    if not os.path.exists(bench) or not os.path.isdir(os.path.join(package, "tesmar")):
        print(f"missing {bench} or {package}/tesmar: build the release preset first")
        return 1
    sys.path.insert(0, package)
    import tesmar

    run = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
    cpp = {b["run_name"]: b["cpu_time"] for b in json.loads(run.stdout)["benchmarks"]
           if b.get("aggregate_name") == "median"}
    classes = cpp["BM_GraphicEQ31EvaluateResponseCpp"]
    c_interface = cpp["BM_GraphicEQ31EvaluateResponseC"]

    logic = tesmar.parse(graphic_eq31())

    def work():
        logic.evaluate()
        logic.response("frequency")

    work()
    number = 2000
    python = min(timeit.repeat(work, number=number, repeat=7)) / number * 1e6
    curves = logic.response("frequency")
    print(f"31-band graphic equaliser, evaluate + response ({len(curves)} curves, "
          f"{sum(len(c.x) for c in curves)} points)")
    print(f"  C++ classes         {classes:8.2f} us")
    print(f"  C interface         {c_interface:8.2f} us   {c_interface / classes:5.2f} x the classes")
    print(f"  Python package      {python:8.2f} us   {python / classes:5.2f} x the classes "
          f"(goal <= {GOAL:.0f} x)")
    # The row scripts/bench.sh puts in its table.
    print(f"ROW|Python evaluate + response, 31-band EQ|{python:.2f} us|{classes:.2f} us C++ classes|"
          f"{python / classes:.2f}×|≤ {GOAL:.0f}×")
    return 0 if python <= GOAL * classes else 1


if __name__ == "__main__":
    sys.exit(main())
