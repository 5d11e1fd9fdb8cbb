#!/usr/bin/env python3
"""The catalogs of po/: each PO file passes msgfmt --check, the template holds exactly the program's texts,
every language of LINGUAS has its file and translates every message, and no PO file lies outside LINGUAS.

Usage: po_test.py SOURCE_DIR REBOTE_POT PAGE_TEXTS_POT   (the build's page-texts.pot: what xgettext found in the
                                                      page's modules)
"""
import pathlib
import subprocess
import sys

def linguas(po_dir):
    lines = (po_dir / "LINGUAS").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def problems(po_dir, rebote_pot, page_texts):
    template = po_dir / "rebote.pot"
    check = subprocess.run([rebote_pot, "--page-texts", page_texts, "--check", str(template)], capture_output=True,
                           text=True)
    if check.returncode != 0:
        yield check.stderr.strip()
    languages = linguas(po_dir)
    for po in sorted(po_dir.glob("*.po")):
        if po.stem not in languages:
            yield f"{po.name} is not listed in po/LINGUAS, so it is not built in"
    for code in languages:
        po = po_dir / f"{code}.po"
        if not po.is_file():
            yield f"po/LINGUAS lists {code}, but {po.name} is missing"
            continue
        result = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null", str(po)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            yield f"msgfmt --check {po.name}: {result.stderr.strip()}"
        elif "untranslated" in result.stderr or "fuzzy" in result.stderr:
            yield f"{po.name} is not complete: {result.stderr.strip()}"
        compare = subprocess.run(["msgcmp", str(po), str(template)], capture_output=True, text=True)
        if compare.returncode != 0:
            yield f"msgcmp {po.name} rebote.pot: {compare.stderr.strip()}"
    result = subprocess.run(["msgfmt", "--check", "-o", "/dev/null", str(template)], capture_output=True, text=True)
    if result.returncode != 0:
        yield f"msgfmt --check rebote.pot: {result.stderr.strip()}"


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    found = list(problems(pathlib.Path(sys.argv[1]) / "po", sys.argv[2], sys.argv[3]))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
