#!/usr/bin/python3
"""A library host for the client tests: serves controls on one address until a peer sets
controller 10000 or the time is up. It serves 9 = 4321 and the string "greeting" = "hello ✓"
from the start, and tells through controllers of its own what peers did: 21 = 1 once a peer set
5 to 1234, 20 = 1 once a peer set the string "name" to "Bench é". A peer's set of controller 22
changes the greeting to "changed". Prints "ready" when it answers.

usage: host.py BIND NAME SECONDS"""

import sys
import time

import tesmar

STOP, SAW_STRING, SAW_SET, CHANGE_GREETING = 10000, 20, 21, 22


def main() -> int:
    bind, name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with tesmar.Port(bind, serve=True, name=name) as host:
        host.serve_value(9, 4321)
        host.serve_string("greeting", "hello ✓")
        print("ready", flush=True)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for event in host.serve_once(wait=0.05):
                if event.controller == STOP:
                    host.serve_once(wait=0.1)  # answer what is still pending
                    return 0
                if (event.controller, event.value) == (5, 1234):
                    host.serve_value(SAW_SET, 1)
                if event.controller == CHANGE_GREETING:
                    host.serve_string("greeting", "changed")
            for s in host.served_strings():
                if (s.key, s.value) == ("name", "Bench é"):
                    host.serve_value(SAW_STRING, 1)
    return 1


if __name__ == "__main__":
    sys.exit(main())
