"""Shared by the Python tests: each test gets its own lock directory (so every port it opens,
and every process it starts, can hold instance 0 and the fixed ports), and the network tests
know whether they run in a private namespace whose loopback carries their subnets."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent


@pytest.fixture(autouse=True)
def lock_dir(tmp_path, monkeypatch):
    path = tmp_path / "locks"
    path.mkdir()
    monkeypatch.setenv("TESMAR_LOCK_DIR", str(path))
    return path


def in_netns() -> bool:
    return os.environ.get("TESMAR_TEST_NETNS") == "1"


class Process:
    """A child process whose output is read line by line."""

    def __init__(self, args, lock_dir, **kwargs):
        env = dict(os.environ, TESMAR_LOCK_DIR=str(lock_dir))
        if args[0] != sys.executable:
            # The sanitizer runtimes preloaded for the interpreter are linked into programs of
            # the build already.
            env.pop("LD_PRELOAD", None)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                                     **kwargs)

    def expect(self, line, timeout=10.0):
        end = time.monotonic() + timeout
        seen = []
        while time.monotonic() < end:
            got = self.proc.stdout.readline()
            if not got:
                break
            seen.append(got)
            if got.strip() == line:
                return
        raise AssertionError(f"expected {line!r}, got {seen!r}")

    def finish(self, timeout=10.0):
        try:
            out, _ = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
            raise AssertionError(f"{self.proc.args} did not end: {out}")
        return self.proc.returncode, out

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


@pytest.fixture
def spawn(tmp_path):
    """Starts child processes, each with a lock directory of its own."""
    started = []

    def start(args, **kwargs):
        locks = tmp_path / f"child-locks-{len(started)}"
        locks.mkdir()
        p = Process(args, locks, **kwargs)
        started.append(p)
        return p

    yield start
    for p in started:
        p.kill()


def host_args(bind, name, seconds=20):
    return [sys.executable, str(HERE / "host.py"), bind, name, str(seconds)]
