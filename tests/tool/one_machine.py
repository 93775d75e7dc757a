"""Programs of the library side by side on one machine, as a user runs them: a host program
(tesmar_nethost, playing a desktop host with every socket) and tool instances, each bound to a
loopback address of its own, with nothing set in the environment (the default instance
registry). Checked: discovery, set, get, watch and strings between them, all on instance 0; a
second program on an address that is taken gets instance 1 and is told that answers cannot
reach it; a killed holder frees its instance; a program bound to every interface meets the
holders of single addresses.

Needs a network namespace of its own (the test launcher's): on a shared network the default
registry and the fixed ports belong to whatever else runs there.

    one_machine.py TOOL NETHOST
"""
import os
import re
import select
import signal
import subprocess
import sys
import time

tool, nethost = sys.argv[1], sys.argv[2]
if os.environ.get("TESMAR_TEST_ISOLATION") == "none":
    print("[  SKIPPED ] needs a network namespace of its own (root or unprivileged user namespaces): "
          "the default instance registry and the fixed ports are shared with the machine's programs")
    sys.exit(77)
env = {k: v for k, v in os.environ.items() if k != "TESMAR_LOCK_DIR"}
HOST = "127.0.0.1"  # listed by the loopback interface, so the host hears broadcast discovery too
CLIENT, WATCHER = "127.0.11.2", "127.0.11.3"
started = []


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


class Program:
    """A background program whose output is read line by line, always ended."""

    def __init__(self, args):
        self.p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.seen = []
        self.partial = b""
        started.append(self)

    def expect(self, pattern, timeout=5.0):
        """The first line (from the start) that matches, waiting for it within the time."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.seen:
                if re.search(pattern, line):
                    return line
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.p.stdout], [], [], left)[0]:
                fail(f"{self.p.args[1:]} printed no line matching {pattern!r}: {self.seen}")
            chunk = os.read(self.p.stdout.fileno(), 4096)  # unbuffered: select() sees all that is left
            if not chunk:
                fail(f"{self.p.args[1:]} ended before printing {pattern!r}: {self.seen}")
            *lines, self.partial = (self.partial + chunk).split(b"\n")
            self.seen += [line.decode(errors="replace") for line in lines]

    def kill(self, sig=signal.SIGTERM):
        if self.p.poll() is None:
            self.p.send_signal(sig)
        self.p.wait(timeout=10)


def run(*args, expect_ok=True):
    r = subprocess.run([tool, *args], env=env, capture_output=True, text=True, timeout=20)
    if (r.returncode == 0) != expect_ok:
        fail(f"tesmar {' '.join(args)} exited {r.returncode}: {r.stdout}{r.stderr}")
    return r.stdout + r.stderr


try:
    host = Program([nethost, "--interface", HOST, "host", "Desk", "1", "30", "9=4321"])
    host.expect(r"^ready instance=0 client=49152 server=49184 discovery=49216 registry=49248 reply=held$")

    # Discovery from a client on its own address finds the host (and nothing else runs here).
    out = run("net", "discover", "--network", "127.0.0.0", "--mask", "255.0.0.0", "--bind", CLIENT,
              "--timeout", "500")
    if not re.search(r"^127\.0\.0\.1 +port 49216 .* Desk ", out, re.M) or "1 unit found" not in out:
        fail("discover: " + out)

    unit = ["--ip", HOST, "--bind", CLIENT]
    run("net", "set", *unit, "--controller", "5", "--value", "1234")
    host.expect(r"^value c=5 v=1234$")
    if run("net", "get", *unit, "--controller", "9").strip() != "controller 9 = 4321":
        fail("get of the served controller")
    watch = Program([tool, "net", "watch", "--ip", HOST, "--bind", WATCHER, "--controller", "5", "--seconds", "20"])
    watch.expect(r"^\S+ controller 5 = 1234$")  # each report after its time
    run("net", "set", *unit, "--controller", "5", "--value", "77")
    watch.expect(r"^\S+ controller 5 = 77$")
    run("net", "string", "set", *unit, "--key", "name", "--value", "Bench 1")
    host.expect(r"^string key=name value=Bench 1$")

    # A second program on a taken address: instance 1, and answers cannot reach it. The tool
    # says so instead of waiting; a host program reads it from its port.
    out = run("net", "get", "--ip", HOST, "--bind", WATCHER, "--controller", "9", expect_ok=False)
    if "answers come to 127.0.11.3:49152, held by another client bound to 127.0.11.3" not in out:
        fail("second client on the watcher's address: " + out)
    second = Program([nethost, "--interface", HOST, "host", "Other", "1", "30"])
    second.expect(r"^ready instance=1 client=49153 server=49185 discovery=49217 registry=49249 reply=lost$")
    # Peers still reach the first host on the fixed server port.
    run("net", "set", *unit, "--controller", "6", "--value", "66")
    host.expect(r"^value c=6 v=66$")
    if any("value c=6" in line for line in second.seen):
        fail("the second host took a set meant for the first")

    # A killed holder frees its instance at once.
    watch.kill(signal.SIGKILL)
    if run("net", "get", "--ip", HOST, "--bind", WATCHER, "--controller", "5").strip() != "controller 5 = 77":
        fail("get after the watcher was killed")

    # Every interface meets the holders of single addresses: both hosts hold 0 and 1.
    every = Program([nethost, "host", "Every", "1", "30"])
    every.expect(r"^ready instance=2 client=49154 server=49186 discovery=49218 registry=49250 reply=lost$")
    out = run("net", "get", "--ip", HOST, "--controller", "9", expect_ok=False)
    if "answers come to 0.0.0.0:49152, held by clients bound to single addresses of this machine" not in out:
        fail("client of every interface: " + out)
finally:
    for program in started:
        program.kill()
print("one machine passed")
