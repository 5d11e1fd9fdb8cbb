#!/usr/bin/env python3
"""Holds every #include "..." under src/ and every project link to HACKING.md's table of layers.

The table (the section "Layers" of HACKING.md) gives each folder its target, the folders that target links
(column "links") and, for the program's folders, the headers a folder may include from it when it reaches
that folder only through another one (column "faces": `-` for none, `all` for every header). A folder may
include its own headers, any header of a folder it links directly, and, through the links of those, what
their faces allow. Each target's target_link_libraries (project targets only) must name exactly the
table's links, so that the table, the build and the includes cannot drift apart. The column "libraries"
names the system libraries a folder's files may include (`SDL`, `libcurl`...; LIBRARIES below says which
headers are whose): a folder includes exactly those, and the headers of the C and C++ libraries and of the
system itself anywhere.

Usage: layering_test.py ROOT (the folder with HACKING.md, CMakeLists.txt and src/)
       layering_test.py --self-test [ROOT] (the checker on small fixture trees, and on a copy of ROOT's tree
       with a library planted where the table does not allow it)
"""
import pathlib
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
LINKS = re.compile(r"target_link_libraries\(\s*([\w:]+)([^)]*)\)", re.S)
TICKED = re.compile(r"`([^`]+)`")
SOURCE_ROOT_ROW = "src"  # the row of the files directly in src/ (main.cpp)
COLUMNS = ("folder", "target", "links", "libraries", "owns", "faces")

# The system libraries the table may name, each by the headers that are its own.
LIBRARIES = {
    "SDL": re.compile(r"^SDL2?[/_.]"),
    "libcurl": re.compile(r"^curl/"),
    "cpp-httplib": re.compile(r"^httplib\.h$"),
    "libmicrohttpd": re.compile(r"^microhttpd\.h$"),
    "Boost": re.compile(r"^boost/"),
    "SQLite": re.compile(r"^sqlite3(ext)?\.h$"),
    "libpq": re.compile(r"^(libpq-fe|libpq-events|postgres_ext|pg_config)\.h$|^libpq/"),
    "emscripten": re.compile(r"^emscripten(\.h$|/)"),
    "OpenSSL": re.compile(r"^openssl/"),
    "libgcrypt": re.compile(r"^gcrypt\.h$"),
    "nettle": re.compile(r"^nettle/"),
    "nlohmann-json": re.compile(r"^nlohmann/"),
    "zlib": re.compile(r"^(zlib|zconf)\.h$"),
    "libgettextpo": re.compile(r"^gettext-po\.h$"),
}


def library_of(header):
    """The table's name for the system library a <header> belongs to, or None for the C, C++ and system ones."""
    return next((name for name, pattern in LIBRARIES.items() if pattern.search(header)), None)


class Layer:
    def __init__(self, folder, targets, links, faces, libraries):
        self.folder = folder  # relative to src/, "." for src itself
        self.targets = targets  # the folder's targets: their links together are the row's
        self.target = " ".join(targets)
        self.links = links  # folders
        self.faces = faces  # None: every header; else the set of headers others reach it through
        self.libraries = libraries  # the system libraries its files include


def cells_of(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def read_table(hacking):
    """The layers of HACKING.md's table, by folder; its columns are found by their heads, in any order."""
    lines = hacking.read_text().splitlines()
    heads = next((cells_of(line) for line in lines if line.startswith("| folder |")), None)
    if heads is None or sorted(heads) != sorted(COLUMNS):
        raise ValueError(f"HACKING.md: the table of layers needs the columns {', '.join(COLUMNS)}; it has {heads}")
    layers = {}
    for row in (line for line in lines if line.startswith("| `src")):
        cells = dict(zip(heads, cells_of(row)))
        if len(cells_of(row)) != len(heads):
            raise ValueError(f"HACKING.md: a layer row needs {len(heads)} cells: {row}")
        folder = cells["folder"].strip("`").rstrip("/")
        folder = "." if folder == SOURCE_ROOT_ROW else folder.removeprefix("src/")
        links = {"." if name == SOURCE_ROOT_ROW else name for name in TICKED.findall(cells["links"])}
        faces = None if cells["faces"] == "all" else set(TICKED.findall(cells["faces"]))
        libraries = set(TICKED.findall(cells["libraries"]))
        unknown = sorted(libraries - LIBRARIES.keys())
        if unknown:
            raise ValueError(f"HACKING.md: the row of {cells['folder']} names libraries the checker does not know: "
                             f"{', '.join(unknown)} (known: {', '.join(LIBRARIES)})")
        layers[folder] = Layer(folder, TICKED.findall(cells["target"]), links, faces, libraries)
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


def sources_of(src):
    return [source for source in sorted(src.rglob("*")) if source.suffix in (".h", ".cpp") and source.is_file()]


def wrong_includes(src, layers):
    """Yields 'FILE:LINE: ...' for every include the table does not allow."""
    for source in sources_of(src):
        relative = source.relative_to(src).as_posix()
        folder = folder_of(relative, layers)
        if folder not in layers:
            yield f"{relative}: the folder {folder} has no row in HACKING.md's table of layers"
            continue
        direct = layers[folder].links
        through = reachable(layers, folder)
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            system = SYSTEM_INCLUDE.match(line)
            library = library_of(system.group(1)) if system else None
            if library is not None and library not in layers[folder].libraries:
                yield f"{relative}:{number}: {folder} may not include <{system.group(1)}> ({library})"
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


def unused_libraries(src, layers):
    """Yields a line for every library the table gives a folder whose files include none of its headers."""
    used = {name: set() for name in layers}
    for source in sources_of(src):
        folder = folder_of(source.relative_to(src).as_posix(), layers)
        for line in source.read_text(errors="replace").splitlines():
            system = SYSTEM_INCLUDE.match(line)
            if system and folder in used:
                used[folder].add(library_of(system.group(1)))
    for name, layer in sorted(layers.items()):
        for library in sorted(layer.libraries - used[name]):
            shown = SOURCE_ROOT_ROW if name == "." else f"src/{name}"
            yield f"{shown}: the table gives it {library}, which none of its files includes"


def problems_of(root):
    layers = read_table(root / "HACKING.md")
    src = root / "src"
    return list(wrong_links(root, layers)) + list(wrong_includes(src, layers)) + list(unused_libraries(src, layers))


FIXTURE_TABLE = """| folder | target | links | owns | faces | libraries |
| --- | --- | --- | --- | --- | --- |
| `src/base` | `t_base` | | the bottom | all | |
| `src/low` | `t_low` | `base` | routines | all | |
| `src/core` | `t_core` | `low` `base` | the program's inside | - | |
| `src/face` | `t_face` | `core` `base` | the program's top | `face/face.h` | |
| `src/files` | `t_files` | `base` | media | all | `zlib` |
| `src/sess` | `t_sess` | `face` `base` | the start-up | all | |
| `src/top` | `t_top` | `sess` `files` | the host | all | `SDL` `libcurl` |
"""
FIXTURE_LINKS = {
    "base": "", "low": "t_base", "core": "t_low t_base", "face": "t_core t_base", "files": "t_base",
    "sess": "t_face t_base", "top": "t_sess t_files",
}
FIXTURE_LIBRARY_USERS = {"files/z.cpp": ["<zlib.h>"], "top/w.cpp": ["<SDL.h>", "<curl/curl.h>"]}


def source_text(headers):
    """Each project header followed by a standard one; a <header> alone on its line."""
    return "".join(f"#include {h}\n" if h.startswith("<") else f'#include "{h}"\n#include <vector>\n'
                   for h in headers)


def fixture(where, includes, links=None, table=lambda text: text):
    """A small tree with the table above (`table` changes it): includes maps a file to the headers it includes."""
    (where / "HACKING.md").write_text(table(FIXTURE_TABLE))
    (where / "CMakeLists.txt").write_text("")
    for folder, linked in {**FIXTURE_LINKS, **(links or {})}.items():
        (where / "src" / folder).mkdir(parents=True, exist_ok=True)
        (where / "src" / folder / "CMakeLists.txt").write_text(
            f"add_library(t_{folder} x.cpp)\ntarget_link_libraries(t_{folder} PUBLIC {linked} ZLIB::ZLIB)\n")
    for path, headers in {**FIXTURE_LIBRARY_USERS, **includes}.items():
        (where / "src" / path).parent.mkdir(parents=True, exist_ok=True)
        (where / "src" / path).write_text(source_text(headers))
    return where


def found_problems(root):
    """The checker's lines for a tree; a table it cannot read is one line too."""
    try:
        return problems_of(root)
    except ValueError as error:
        return [str(error)]


def row_given(folder, libraries):
    return lambda text: re.sub(rf"^(\| `src/{folder}` .*\|)[^|]*\|$", rf"\g<1> {libraries} |", text, flags=re.M)


def fixture_failures():
    """Each case: a tree, and the start of every line the checker must print (none: it passes)."""
    cases = [
        ("a tree that keeps to the table", {"low/a.cpp": ["low/a.h", "base/b.h"], "core/c.cpp": ["base/b.h"],
                                            "top/t.cpp": ["face/face.h", "files/f.h", "base/b.h", "low/a.h"],
                                            "sess/s.cpp": ["face/other.h"]},
         None, None, []),
        ("a header from a folder not linked", {"files/f.cpp": ["core/c.h"]}, None, None,
         ['files/f.cpp:1: files may not include "core/c.h" (core: does not link it)']),
        ("a header from a layer above", {"low/a.cpp": ["core/c.h"]}, None, None,
         ['low/a.cpp:1: low may not include "core/c.h"']),
        ("a sibling in the same layer", {"core/c.cpp": ["files/f.h"]}, None, None,
         ['core/c.cpp:1: core may not include "files/f.h"']),
        ("beside a face, through others", {"top/t.cpp": ["face/other.h"]}, None, None,
         ['top/t.cpp:1: top may not include "face/other.h" (face: links it only through others)']),
        ("a closed folder through others", {"top/t.cpp": ["core/c.h"]}, None, None,
         ['top/t.cpp:1: top may not include "core/c.h" (core: links it only through others)']),
        ("a folder with no row", {"stray/s.cpp": ["base/b.h"]}, None, None,
         ["stray/s.cpp: the folder stray has no row"]),
        ("a link the table does not give", {}, {"files": "t_base t_core"}, None,
         ["src/files/CMakeLists.txt: t_files links ['base', 'core'], the table says ['base']"]),
        ("a link the table gives missing", {}, {"low": ""}, None,
         ["src/low/CMakeLists.txt: t_low links [], the table says ['base']"]),
        ("a library in a folder the table does not give it", {"core/c.cpp": ["base/b.h", "<SDL2/SDL_audio.h>"]},
         None, None, ["core/c.cpp:3: core may not include <SDL2/SDL_audio.h> (SDL)"]),
        ("a library of a folder linked", {"top/t.cpp": ["<zlib.h>"]}, None, None,
         ["top/t.cpp:1: top may not include <zlib.h> (zlib)"]),
        ("a library the table gives that no file includes", {}, None, row_given("base", "`SQLite`"),
         ["src/base: the table gives it SQLite, which none of its files includes"]),
        ("a library the checker does not know", {}, None, row_given("files", "`zlib` `libfoo`"),
         ["HACKING.md: the row of `src/files` names libraries the checker does not know: libfoo"]),
        ("a table without the libraries column", {}, None,
         lambda text: re.sub(r" [^|]*\|$", "", text, flags=re.M),
         ["HACKING.md: the table of layers needs the columns"]),
    ]
    failures = []
    for name, includes, links, table, expected in cases:
        with tempfile.TemporaryDirectory() as where:
            found = found_problems(fixture(pathlib.Path(where), includes, links, table or (lambda text: text)))
        if len(found) != len(expected) or not all(f.startswith(e) for f, e in zip(found, expected)):
            failures.append(f"FAIL {name}: expected {expected}, got {found}")
    return len(cases), failures


# Libraries planted in the project's own tree, in the folder of a target: the checker must refuse each where
# the table does not give it, and take it where it does.
PLANTED = [
    ("SDL in the session", "rebote_session", "SDL.h", True),
    ("libcurl in the program", "rebote_shell", "curl/curl.h", True),
    ("the HTTP library in the window", "rebote_sdl", "httplib.h", True),
    ("the other HTTP library in the window", "rebote_sdl", "microhttpd.h", True),
    ("SQLite in the headless host", "rebote_headless", "sqlite3.h", True),
    ("libpq in the game", "rebote_game", "libpq-fe.h", True),
    ("SDL in the window", "rebote_sdl", "SDL.h", False),
]


def planted_failures(root):
    """The checker on copies of ROOT's tree, each with one library planted."""
    layers = read_table(root / "HACKING.md")
    folder_of_target = {target: name for name, layer in layers.items() for target in layer.targets}
    failures = []
    with tempfile.TemporaryDirectory() as where:
        copy = pathlib.Path(where)
        shutil.copy(root / "HACKING.md", copy)
        shutil.copy(root / "CMakeLists.txt", copy)
        shutil.copytree(root / "src", copy / "src")
        before = set(problems_of(copy))
        for name, target, header, refused in PLANTED:
            folder = folder_of_target.get(target)
            if folder is None:
                failures.append(f"FAIL {name}: the table has no target {target}")
                continue
            planted = copy / "src" / folder / "planted_library.cpp"
            planted.write_text(f"#include <{header}>\n")
            new = sorted(set(problems_of(copy)) - before)
            planted.unlink()
            relative = planted.relative_to(copy / "src").as_posix()
            expected = [f"{relative}:1: {folder} may not include <{header}> ({library_of(header)})"] if refused else []
            if new != expected:
                failures.append(f"FAIL {name}: expected {expected}, got {new}")
    return len(PLANTED), failures


def self_test(root):
    count, failures = fixture_failures()
    if root is not None:
        planted_count, planted = planted_failures(root)
        count += planted_count
        failures += planted
    for failure in failures:
        print(failure)
    print(f"{count - len(failures)} of {count} checker cases hold")
    return 1 if failures else 0


def main():
    arguments = sys.argv[1:]
    testing = arguments[:1] == ["--self-test"]
    roots = arguments[1:] if testing else arguments
    if len(roots) > 1 or (not testing and not roots) or not all((pathlib.Path(r) / "HACKING.md").is_file()
                                                                 for r in roots):
        print("usage: layering_test.py ROOT | --self-test [ROOT]", file=sys.stderr)
        return 2
    if testing:
        return self_test(pathlib.Path(roots[0]) if roots else None)
    problems = problems_of(pathlib.Path(sys.argv[1]))
    for problem in problems:
        print(problem)
    print(f"{len(problems)} wrong-way include(s) or link(s)" if problems else
          "every include and link keeps to the table of layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
