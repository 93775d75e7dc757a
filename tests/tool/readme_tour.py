"""The README's tour runs as written: every command line of it, read from README.md at test time,
so an example that stops working fails the suite.

The convention, for whoever adds lines to the tour:

- A tour line is a line of an indented code block in the README section "## The tool" that
  starts with "tesmar ". Each runs through bash exactly as written (comments, quotes, pipes and
  environment prefixes mean what they mean to a reader's shell), with the built tool first on
  PATH, in order, all in one fresh working directory (so a file one line writes, the next can
  read), with nothing set in the environment (the default instance registry).
- A line ending in "&" (before its comment) starts a program that serves, in the background, as
  a reader's shell would. The next line runs once it printed its first line, so a program that
  serves must print a line when it is ready. It must still be running when the tour ends; then
  it gets Ctrl-C (SIGINT) and must exit with status 130, the tool's status for a clean shutdown
  on Ctrl-C. Lines that need a partner go after it.
- Every other line must exit with status 0 within 60 s.
- Addresses: each program binds a loopback address of its own, as the README tells readers to.
- --com N: TESMAR_COM<N> names a pseudo-terminal that this script holds, standing in for a
  silent unit (a set needs no reply).

It runs in a network namespace of its own (the test launcher's), so the fixed ports of the
addresses the tour names are free; on a shared network it is skipped.

    readme_tour.py README TOOL
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import tty

readme, tool = sys.argv[1], sys.argv[2]
if os.environ.get("TESMAR_TEST_ISOLATION") == "none":
    print("[  SKIPPED ] the tour binds fixed ports of the loopback addresses it names and needs a network "
          "namespace of its own (root or unprivileged user namespaces)")
    sys.exit(77)


def tour_lines(path):
    section, lines = None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                section = line[3:].strip()
            elif section == "The tool" and line.startswith("    tesmar "):
                lines.append(line[4:].rstrip("\n"))
    return lines


def background_command(line):
    """The command of a line that ends in '&' (its comment aside), else None."""
    m = re.search(r"(?<![&|])&\s*(?:#.*)?$", line)
    return line[:m.start()].rstrip() if m else None


lines = tour_lines(readme)
if len(lines) < 10:
    print(f"FAIL: only {len(lines)} tour lines found in {readme}")
    sys.exit(1)

work = tempfile.mkdtemp(prefix="tesmar-tour-")
env = {k: v for k, v in os.environ.items() if k != "TESMAR_LOCK_DIR"}
env["PATH"] = os.path.dirname(os.path.abspath(tool)) + os.pathsep + env.get("PATH", "/usr/bin:/bin")
terminals = []
for n in sorted({int(n) for line in lines for n in re.findall(r"--com\s+(\d+)", line)}):
    master, slave = pty.openpty()
    tty.setraw(master)
    terminals.append((master, slave))
    env[f"TESMAR_COM{n}"] = os.ttyname(slave)

servers, failures = [], []


def drain_terminals():
    for master, _ in terminals:
        while select.select([master], [], [], 0)[0]:
            os.read(master, 4096)


try:
    for line in lines:
        command = background_command(line)
        if command is not None:
            p = subprocess.Popen(["bash", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, start_new_session=True)
            servers.append((line, p))
            ready = select.select([p.stdout], [], [], 10)[0]
            first = os.read(p.stdout.fileno(), 4096) if ready else b""
            if not first:
                failures.append(f"{line}\n    printed nothing within 10 s (exit status {p.poll()})")
                break
            print(f"started: {line}\n    {first.decode(errors='replace').splitlines()[0]}")
            continue
        try:
            r = subprocess.run(["bash", "-c", line], cwd=work, env=env, capture_output=True, text=True,
                               timeout=60)
        except subprocess.TimeoutExpired:
            failures.append(f"{line}\n    did not end within 60 s")
            break
        drain_terminals()
        print(f"ran: {line}\n    exit {r.returncode}")
        if r.returncode != 0:
            failures.append(f"{line}\n    exit {r.returncode}:\n{r.stdout}{r.stderr}")
    for line, p in servers:
        if p.poll() is not None:
            failures.append(f"{line}\n    ended before the tour did (exit {p.returncode})")
            continue
        os.killpg(p.pid, signal.SIGINT)
        try:
            rest = p.communicate(timeout=10)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            rest = p.communicate()[0].decode(errors="replace")
        if p.returncode != 130:
            failures.append(f"{line}\n    exit {p.returncode} after Ctrl-C (130 expected):\n{rest}")
finally:
    for _, p in servers:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    for master, slave in terminals:
        os.close(master)
        os.close(slave)
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("FAIL: tour lines that do not work as written:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print(f"readme tour passed: {len(lines)} lines")
