#!/usr/bin/python3
"""The whole walk, in CI: a C host (examples/c_host/walk.c) and a Python script
(examples/python/walk.py) each parse, evaluate, bind, respond, drag, send, discover and get
against a library host on 127.0.15.1 (the C example in its host role). Every process has its
own lock directory, so each holds instance 0.

usage: walk_test.py C_WALK PYTHON_WALK"""

import os
import subprocess
import sys
import tempfile

HOST, C_CLIENT, PY_CLIENT = "127.0.15.1", "127.0.15.2", "127.0.15.3"
NETWORK, MASK = "127.0.15.0", "255.255.255.0"


def env_with_locks(root, name, python=True):
    path = os.path.join(root, name)
    os.mkdir(path)
    env = dict(os.environ, TESMAR_LOCK_DIR=path)
    if not python:
        env.pop("LD_PRELOAD", None)  # preloaded for the interpreter; built into the C programs
    return env


def main() -> int:
    c_walk, py_walk = sys.argv[1], sys.argv[2]
    # On-demand discovery needs the host's subnet on an interface (a namespace of our own).
    network = [NETWORK, MASK] if os.environ.get("TESMAR_TEST_NETNS") == "1" else []
    with tempfile.TemporaryDirectory() as root:
        host = subprocess.Popen([c_walk, "host", HOST, "Walk host", "30"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, env=env_with_locks(root, "host", python=False))
        try:
            line = host.stdout.readline()
            if not line.startswith("serving"):
                print(f"host did not start: {line}{host.stdout.read()}")
                return 1
            ok = True
            for name, args, locks in (("C", [c_walk, "client", C_CLIENT, HOST] + network, "c"),
                                      ("Python", [sys.executable, py_walk, PY_CLIENT, HOST] + network, "py")):
                run = subprocess.run(args, capture_output=True, text=True, timeout=60,
                                     env=env_with_locks(root, locks, python=args[0] == sys.executable))
                print(f"--- {name} walk\n{run.stdout}{run.stderr}")
                ok = ok and run.returncode == 0 and run.stdout.strip().endswith("walk ok")
            stop = subprocess.run([sys.executable, "-c", f"import tesmar; tesmar.Port('{PY_CLIENT}').set('{HOST}', 10000, 1)"],
                                  capture_output=True, text=True, timeout=30, env=env_with_locks(root, "stop"))
            out, _ = host.communicate(timeout=30)
            print(f"--- host\n{out}{stop.stderr}")
            ok = ok and host.returncode == 0 and "peer set 5 =" in out
            print("walks passed" if ok else "walks FAILED", "(on-demand discovery)" if network else "(targeted discovery)")
            return 0 if ok else 1
        finally:
            if host.poll() is None:
                host.kill()
                host.communicate()


if __name__ == "__main__":
    sys.exit(main())
