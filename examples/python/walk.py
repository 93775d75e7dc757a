#!/usr/bin/python3
"""The walk of a module control from Python, against a unit on the network: parse, evaluate,
bind to the unit's values, response, drag, send, discover, get. Prints "walk ok" at the end.

usage: walk.py BIND UNIT [NETWORK MASK] [--plot FILE]

With --plot (and matplotlib installed) the response is drawn into FILE."""

import argparse
import sys

import tesmar

LOGIC = 'Parametric(LogControl(5, 20, 20000), LinearControl(6, -12, 12), 2, 1, "Mid")'


def main() -> int:
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument("bind")
    args.add_argument("unit")
    args.add_argument("network", nargs="?")
    args.add_argument("mask", nargs="?")
    args.add_argument("--plot")
    a = args.parse_args()

    with tesmar.parse(LOGIC) as logic, tesmar.Port(a.bind, network=a.network, mask=a.mask) as port:
        logic.evaluate()  # binds the nodes to their controllers
        current = {c: port.get(a.unit, c, timeout=2.0) for c in logic.controllers}
        shown = logic.evaluate(values=current)
        print(f"frequency {shown.slots[0].value:.2f} Hz, gain {shown.slots[1].value:.2f} dB")

        curves = logic.response("frequency")
        response, handle = curves[0], next(c for c in curves if c.handle)
        peak = response.y.argmax()
        print(f"peak {response.y[peak]:.2f} dB at {response.x[peak]:.0f} Hz, handle {handle.label!r}")
        if a.plot:
            plot(response, handle, a.plot)

        moved = logic.drag(handle, 0, x=1000.0)
        print(f"drag to 1000 Hz: controller {moved.controller} = {moved.value}")
        port.set(a.unit, moved.controller, moved.value)

        units = port.discover(timeout=0.5) if a.network else port.discover(timeout=0.5, targets=[a.unit])
        for u in units:
            print(f"unit {u.ip} {u.name!r} ({u.family_name}, {u.type_name})")
        now = port.get(a.unit, moved.controller, timeout=2.0)
        print(f"unit controller {moved.controller} = {now}")
        if now != moved.value or not any(u.ip == a.unit for u in units):
            print("walk failed", file=sys.stderr)
            return 1
    print("walk ok")
    return 0


def plot(response, handle, path):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed; no plot")
        return
    fig, ax = plt.subplots()
    ax.semilogx(response.x, response.y)
    ax.plot(handle.x, handle.y, "o")
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB")
    fig.savefig(path)


if __name__ == "__main__":
    sys.exit(main())
