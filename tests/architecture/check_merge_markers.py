#!/usr/bin/env python3
"""Fails when a text file of the tree still holds the markers of an unresolved merge.

A merge resolved in a hurry can commit them into a README or a script, where no compiler
notices. Usage: check_merge_markers.py SOURCE_DIR
"""
import os
import re
import sys

MARKER = re.compile(r"^(<{7} |>{7} |={7}$)")
SKIP_DIRS = {".git", "build", "corpus", "__pycache__"}
TEXT = {".md", ".txt", ".cmake", ".sh", ".py", ".h", ".c", ".cpp", ".json", ".in", ".svg", ".toml"}


def main(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if os.path.splitext(name)[1] not in TEXT and name not in ("CMakeLists.txt", "run"):
                continue
            path = os.path.join(folder, name)
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if MARKER.match(line.rstrip("\n")):
                            found.append(f"{os.path.relpath(path, root)}:{number}: {line.rstrip()}")
            except OSError as e:
                found.append(f"{path}: {e}")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
