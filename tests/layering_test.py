#!/usr/bin/env python3
"""Reads every #include "..." under src/ and fails on one that reaches a layer it may not use.

One table says which folders each folder may include; a folder always includes itself. System headers
(<...>) are not looked at. Usage: layering_test.py SRC_DIR
"""
import pathlib
import re
import sys

MACHINE = ["platform"]
ROUTINES = ["lowlevel"] + MACHINE
# The program, its folders in order: each uses only those before it.
DATA = ["data"] + ROUTINES
TEXTS = ["texts"] + DATA
MUSIC = ["music"] + TEXTS
PLAYFIELD = ["playfield"] + MUSIC
GAME = ["game"] + PLAYFIELD
SCREENS = ["shell"] + GAME
IO = ["io"] + SCREENS
SESSION = ["session"] + IO
# Hosts reach the program only through the session: no program folder is in their list.
HOST_BASE = ["session", "io"] + MACHINE

MAY_INCLUDE = {
    "platform": MACHINE,
    "lowlevel": ROUTINES,
    "data": DATA,
    "texts": TEXTS,
    "music": MUSIC,
    "playfield": PLAYFIELD,
    "game": GAME,
    "shell": SCREENS,
    "io": IO,
    "session": SESSION,
    "host/headless": ["host/headless"] + HOST_BASE,
    "host/window": ["host/window"] + HOST_BASE,
    "host/sdl": ["host/sdl", "host/window"] + HOST_BASE,
    "host/web": ["host/web", "host/window"] + HOST_BASE,
    ".": ["host/headless", "host/sdl", "session"],  # main.cpp
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The table's name of the folder a header or source lies in (relative to src/)."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) == 1:
        return "."
    if parts[0] == "host" and len(parts) > 2:
        return "host/" + parts[1]
    return parts[0]


def wrong_includes(src):
    """Yields 'FILE:LINE: ...' for every include that crosses a layer the wrong way."""
    for source in sorted(src.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(src).as_posix()
        folder = folder_of(relative)
        allowed = MAY_INCLUDE.get(folder)
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            if allowed is None:
                yield f"{relative}:{number}: the folder {folder} has no row in the layering table"
                break
            target = folder_of(match.group(1))
            if target != folder and target not in allowed:
                yield f'{relative}:{number}: {folder} may not include "{match.group(1)}" ({target})'


def main():
    if len(sys.argv) != 2 or not pathlib.Path(sys.argv[1]).is_dir():
        print("usage: layering_test.py SRC_DIR", file=sys.stderr)
        return 2
    problems = list(wrong_includes(pathlib.Path(sys.argv[1])))
    for problem in problems:
        print(problem)
    print(f"{len(problems)} wrong-way include(s)" if problems else "every include keeps to its layer")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
