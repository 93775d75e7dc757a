"""The serial commands against a pseudo-terminal that plays the unit: the tool's set and request
lines arrive on the other end, and the unit's reply is what `get` prints.

A Windows tool (run through a launcher: the arguments are the launcher and the program) opens a
COM port: TESMAR_TEST_SERIAL_LINE names it, TESMAR_TEST_SERIAL_UNIT the pseudo-terminal joined to
it on this side (scripts/test-windows.sh makes them); without them the test is skipped."""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import tty

tool = sys.argv[1:]
lock = tempfile.mkdtemp(prefix="tesmar-serialtest-")
if len(tool) > 1:
    line, unit = os.environ.get("TESMAR_TEST_SERIAL_LINE"), os.environ.get("TESMAR_TEST_SERIAL_UNIT")
    if not line or not unit:
        print("[  SKIPPED ] no COM port joined to a pseudo-terminal "
              "(TESMAR_TEST_SERIAL_LINE, TESMAR_TEST_SERIAL_UNIT)")
        sys.exit(0)
    master = os.open(unit, os.O_RDWR | os.O_NOCTTY)
    env = dict(os.environ, TESMAR_COM3=line)
else:
    master, slave = pty.openpty()
    env = dict(os.environ, TESMAR_COM3=os.ttyname(slave), TESMAR_LOCK_DIR=lock)
tty.setraw(master)
serial = ["--com", "3", "--serial", "57600,8,N,1"]


def read_line(timeout):
    if not select.select([master], [], [], timeout)[0]:
        return b""
    return os.read(master, 256)


r = subprocess.run([*tool, "net", "set", *serial, "--controller", "12", "--value", "345"], env=env,
                   capture_output=True, text=True, timeout=20)
assert r.returncode == 0, r.stderr
sent = read_line(2)
assert sent == b"CS 12 345\r\n", sent

get = subprocess.Popen([*tool, "net", "get", *serial, "--controller", "12", "--timeout", "3000"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
request = read_line(5)
assert request == b"GE 12\r\n", request
os.write(master, b"noise #11=1 #12=345\r\n")
out, err = get.communicate(timeout=20)
assert get.returncode == 0, err
assert out.strip() == "controller 12 = 345", out

# A unit that stays silent: bounded wait, non-zero exit.
r = subprocess.run([*tool, "net", "get", *serial, "--controller", "12", "--timeout", "200"], env=env,
                   capture_output=True, text=True, timeout=20)
assert r.returncode != 0 and "no report of controller 12 within 200 ms" in r.stderr, (r.returncode, r.stderr)
shutil.rmtree(lock, ignore_errors=True)
print("serial pty passed")
