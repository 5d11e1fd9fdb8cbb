#!/usr/bin/env python3
"""Holds every #include "..." under src/ and every project link to HACKING.md's table of layers.

The table (the section "Layers" of HACKING.md) gives each folder its target, the folders that target links
(column "links") and, for the program's folders, the headers a folder may include from it when it reaches
that folder only through another one (column "faces": `-` for none, `all` for every header). A folder may
include its own headers, any header of a folder it links directly, and, through the links of those, what
their faces allow. Each target's target_link_libraries (project targets only) must name exactly the
table's links, so that the table, the build and the includes cannot drift apart. System headers (<...>)
are not looked at.

Usage: layering_test.py ROOT (the folder with HACKING.md, CMakeLists.txt and src/)
       layering_test.py --self-test (the checker on small fixture trees)
"""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINKS = re.compile(r"target_link_libraries\(\s*([\w:]+)([^)]*)\)", re.S)
TICKED = re.compile(r"`([^`]+)`")
SOURCE_ROOT_ROW = "src"  # the row of the files directly in src/ (main.cpp)


class Layer:
    def __init__(self, folder, targets, links, faces):
        self.folder = folder  # relative to src/, "." for src itself
        self.targets = targets  # the folder's targets: their links together are the row's
        self.target = " ".join(targets)
        self.links = links  # folders
        self.faces = faces  # None: every header; else the set of headers others reach it through


def read_table(hacking):
    """The layers of HACKING.md's table, by folder."""
    layers = {}
    rows = [line for line in hacking.read_text().splitlines() if line.startswith("| `src")]
    for row in rows:
        cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
        if len(cells) != 5:
            raise ValueError(f"HACKING.md: a layer row needs 5 cells: {row}")
        folder = cells[0].strip("`").rstrip("/")
        folder = "." if folder == SOURCE_ROOT_ROW else folder.removeprefix("src/")
        links = {"." if name == SOURCE_ROOT_ROW else name for name in TICKED.findall(cells[2])}
        faces_cell = cells[4]
        faces = None if faces_cell == "all" else set(TICKED.findall(faces_cell))
        layers[folder] = Layer(folder, TICKED.findall(cells[1]), links, faces)
    if not layers:
        raise ValueError("HACKING.md has no table of layers")
    return layers


def reachable(layers, folder):
    """The folders a folder's target links, directly or through others."""
    seen, todo = set(), list(layers[folder].links)
    while todo:
        name = todo.pop()
        if name in seen or name not in layers:
            continue
        seen.add(name)
        todo.extend(layers[name].links)
    return seen


def folder_of(path, layers):
    """The table's folder a path (relative to src/) lies in: the longest row that holds it."""
    parts = pathlib.PurePosixPath(path).parts
    for length in range(len(parts) - 1, 0, -1):
        name = "/".join(parts[:length])
        if name in layers:
            return name
    return "." if len(parts) == 1 else "/".join(parts[:-1])


def wrong_includes(src, layers):
    """Yields 'FILE:LINE: ...' for every include the table does not allow."""
    for source in sorted(src.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(src).as_posix()
        folder = folder_of(relative, layers)
        if folder not in layers:
            yield f"{relative}: the folder {folder} has no row in HACKING.md's table of layers"
            continue
        direct = layers[folder].links
        through = reachable(layers, folder)
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            target = folder_of(header, layers)
            if target == folder or target in direct:
                continue
            faces = layers[target].faces if target in layers else set()
            if target in through and (faces is None or header in faces):
                continue
            why = "links it only through others" if target in through else "does not link it"
            yield f'{relative}:{number}: {folder} may not include "{header}" ({target}: {why})'


def wrong_links(root, layers):
    """Yields a line for every target whose project links differ from the table's."""
    by_target = {target: name for name, layer in layers.items() for target in layer.targets}
    for name, layer in sorted(layers.items()):
        cmake = root / ("CMakeLists.txt" if name == "." else f"src/{name}/CMakeLists.txt")
        if not cmake.is_file():
            yield f"{cmake.relative_to(root)}: missing (the table's folder {name})"
            continue
        linked = set()
        for target, arguments in LINKS.findall(cmake.read_text()):
            if target in layer.targets:
                linked |= {by_target[word] for word in arguments.split() if word in by_target}
        if linked != layer.links:
            yield (f"{cmake.relative_to(root)}: {layer.target} links {sorted(linked)}, "
                   f"the table says {sorted(layer.links)}")


def problems_of(root):
    layers = read_table(root / "HACKING.md")
    return list(wrong_links(root, layers)) + list(wrong_includes(root / "src", layers))


FIXTURE_TABLE = """| folder | target | links | owns | faces |
| --- | --- | --- | --- | --- |
| `src/base` | `t_base` | | the bottom | all |
| `src/low` | `t_low` | `base` | routines | all |
| `src/core` | `t_core` | `low` `base` | the program's inside | - |
| `src/face` | `t_face` | `core` `base` | the program's top | `face/face.h` |
| `src/files` | `t_files` | `base` | media | all |
| `src/sess` | `t_sess` | `face` `base` | the start-up | all |
| `src/top` | `t_top` | `sess` `files` | the host | all |
"""
FIXTURE_LINKS = {
    "base": "", "low": "t_base", "core": "t_low t_base", "face": "t_core t_base", "files": "t_base",
    "sess": "t_face t_base", "top": "t_sess t_files",
}


def fixture(where, includes, links=None):
    """A small tree with the table above: includes maps a file to the headers it includes."""
    (where / "HACKING.md").write_text(FIXTURE_TABLE)
    (where / "CMakeLists.txt").write_text("")
    for folder, linked in {**FIXTURE_LINKS, **(links or {})}.items():
        (where / "src" / folder).mkdir(parents=True, exist_ok=True)
        (where / "src" / folder / "CMakeLists.txt").write_text(
            f"add_library(t_{folder} x.cpp)\ntarget_link_libraries(t_{folder} PUBLIC {linked} ZLIB::ZLIB)\n")
    for path, headers in includes.items():
        (where / "src" / path).parent.mkdir(parents=True, exist_ok=True)
        (where / "src" / path).write_text("".join(f'#include "{h}"\n#include <vector>\n' for h in headers))
    return where


def self_test():
    """Each case: a tree, and the start of every line the checker must print (none: it passes)."""
    cases = [
        ("a tree that keeps to the table", {"low/a.cpp": ["low/a.h", "base/b.h"], "core/c.cpp": ["base/b.h"],
                                            "top/t.cpp": ["face/face.h", "files/f.h", "base/b.h", "low/a.h"],
                                            "sess/s.cpp": ["face/other.h"]},
         None, []),
        ("a header from a folder not linked", {"files/f.cpp": ["core/c.h"]}, None,
         ['files/f.cpp:1: files may not include "core/c.h" (core: does not link it)']),
        ("a header from a layer above", {"low/a.cpp": ["core/c.h"]}, None,
         ['low/a.cpp:1: low may not include "core/c.h"']),
        ("a sibling in the same layer", {"core/c.cpp": ["files/f.h"]}, None,
         ['core/c.cpp:1: core may not include "files/f.h"']),
        ("beside a face, through others", {"top/t.cpp": ["face/other.h"]}, None,
         ['top/t.cpp:1: top may not include "face/other.h" (face: links it only through others)']),
        ("a closed folder through others", {"top/t.cpp": ["core/c.h"]}, None,
         ['top/t.cpp:1: top may not include "core/c.h" (core: links it only through others)']),
        ("a folder with no row", {"stray/s.cpp": ["base/b.h"]}, None,
         ["stray/s.cpp: the folder stray has no row"]),
        ("a link the table does not give", {}, {"files": "t_base t_core"},
         ["src/files/CMakeLists.txt: t_files links ['base', 'core'], the table says ['base']"]),
        ("a link the table gives missing", {}, {"low": ""},
         ["src/low/CMakeLists.txt: t_low links [], the table says ['base']"]),
    ]
    failures = 0
    for name, includes, links, expected in cases:
        with tempfile.TemporaryDirectory() as where:
            found = problems_of(fixture(pathlib.Path(where), includes, links))
        matched = len(found) == len(expected) and all(f.startswith(e) for f, e in zip(found, expected))
        if not matched:
            failures += 1
            print(f"FAIL {name}: expected {expected}, got {found}")
    print(f"{len(cases) - failures} of {len(cases)} checker cases hold")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2 or not (pathlib.Path(sys.argv[1]) / "HACKING.md").is_file():
        print("usage: layering_test.py ROOT | --self-test", file=sys.stderr)
        return 2
    problems = problems_of(pathlib.Path(sys.argv[1]))
    for problem in problems:
        print(problem)
    print(f"{len(problems)} wrong-way include(s) or link(s)" if problems else
          "every include and link keeps to the table of layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
