"""The serial commands against a pseudo-terminal that plays the unit: the tool's set and request
lines arrive on the other end, and the unit's reply is what `get` prints."""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import tty

tool = sys.argv[1]
master, slave = pty.openpty()
tty.setraw(master)
lock = tempfile.mkdtemp(prefix="tesmar-serialtest-")
env = dict(os.environ, TESMAR_COM3=os.ttyname(slave), TESMAR_LOCK_DIR=lock)
serial = ["--com", "3", "--serial", "57600,8,N,1"]


def read_line(timeout):
    if not select.select([master], [], [], timeout)[0]:
        return b""
    return os.read(master, 256)


r = subprocess.run([tool, "net", "set", *serial, "--controller", "12", "--value", "345"], env=env,
                   capture_output=True, text=True, timeout=20)
assert r.returncode == 0, r.stderr
sent = read_line(2)
assert sent == b"CS 12 345\r\n", sent

get = subprocess.Popen([tool, "net", "get", *serial, "--controller", "12", "--timeout", "3000"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
request = read_line(5)
assert request == b"GE 12\r\n", request
os.write(master, b"noise #11=1 #12=345\r\n")
out, err = get.communicate(timeout=20)
assert get.returncode == 0, err
assert out.strip() == "controller 12 = 345", out

# A unit that stays silent: bounded wait, non-zero exit.
r = subprocess.run([tool, "net", "get", *serial, "--controller", "12", "--timeout", "200"], env=env,
                   capture_output=True, text=True, timeout=20)
assert r.returncode != 0 and "no report of controller 12 within 200 ms" in r.stderr, (r.returncode, r.stderr)
shutil.rmtree(lock, ignore_errors=True)
print("serial pty passed")
