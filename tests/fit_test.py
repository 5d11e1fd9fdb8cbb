#!/usr/bin/env python3
"""The fit test: every screen drawn headless in every built-in language, as text dumps and screenshots.

It fails when a text runs out of its box, field or the screen's edge, when a centred line is not centred,
when a text lands on anything the Spanish screen shows there (another text, a picture, a value), and when
the trace of the same keys differs between languages. The Spanish screens are the reference: outside the
cells of its own texts, a screen in another language is the Spanish one cell for cell and pixel for pixel.

Usage: fit_test.py REBOTE TEXT_PLACES [--keep FOLDER]   (--keep leaves the dumps and screenshots there)
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_EVEN, Decimal

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "golden"))
from golden import decode_png  # noqa: E402

COLUMNS = 40
ROWS = 25
CELL_PIXELS = 8
RUN_TIMEOUT_SECONDS = 120
INSTRUCTIONS_FIRST_ROW = 3
INSTRUCTIONS_LAST_ROW = 23  # the text never reaches row 24, so the screen never scrolls

# Two runs that between them show every screen: the menu, the redefinition with the reserved Esc and the
# longest key names, the instructions, the high scores, play; then the golden won game (victory, the new
# record and its name, the table with it).
SCREENS_SCRIPT = """\
130 tap 2
170 tap esc
200 tap sc70
230 tap lshift
260 tap left
290 tap space
480 tap 3
560 tap x
720 tap 4
800 tap x
960 tap 1
1200 tap esc
"""
RUNS = {
    "screens": (SCREENS_SCRIPT, 1300, [172]),
    "won": ((HERE / "golden" / "won_game.script").read_text(), 1000, [450, 520]),
}

# The trace's screens and the screen of the texts' table they show.
SHOWN = {
    "MAIN_MENU": ["menu"], "REDEFINIR_TECLADO": ["redefine"], "INSTRUCCIONES": ["instructions"],
    "TABLA_DE_RECORDS": ["records"], "ENHORABUENA": ["victory", "play"], "GAME_END": ["game end"],
    "START_PHASE": ["play"],
}
PLAY_SETTLE_TICKS = 20  # into a phase, so that its screen is drawn
# The cells of the pictures that hold words, drawn in each language's own form (banner 2 of the title:
# pixel rows 48-71, byte columns 27-52): (first row, last row, first column, last column).
PICTURE_WORDS = {"menu": [(7, 9, 14, 27)]}


class Dump:
    """A --text capture: 25 rows of 40 characters."""

    def __init__(self, lines):
        rows = [line.ljust(COLUMNS) for line in lines[1:1 + ROWS]]
        self.rows = [list(row) for row in rows + [" " * COLUMNS] * (ROWS - len(rows))]

    def at(self, row, column, length):
        return "".join(self.rows[row - 1][column - 1:column - 1 + length])

    def blank(self, row, first, last):
        for column in range(max(first, 1), min(last, COLUMNS) + 1):
            self.rows[row - 1][column - 1] = " "


def read_dumps(text):
    dumps, lines = {}, text.splitlines()
    for at, line in enumerate(lines):
        if line.startswith("tick "):
            dumps[int(line.split()[1])] = Dump(lines[at:at + 1 + ROWS])
    return dumps


def run(rebote, folder, name, language, ticks):
    script_text, stop, _ = RUNS[name]
    script = folder / f"{name}.script"
    script.write_text(script_text)
    base = folder / f"{name}-{language}"
    command = [rebote, "--headless", "--language", language, "--script", str(script), "--ticks", str(stop),
               "--trace", f"{base}.trace"]
    for tick in ticks:
        command += ["--text", str(tick), "--screenshot", f"{tick}:{base}-{tick}.png"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(command)}: status {done.returncode}\n{done.stderr}")
    (folder / f"{base}.txt").write_text(done.stdout)
    return read_dumps(done.stdout), pathlib.Path(f"{base}.trace").read_bytes()


def screens_entered(trace):
    return [(entry["tick"], entry["screen"]) for entry in map(json.loads, trace.splitlines()) if "screen" in entry]


def capture_ticks(trace, extra):
    """A tick late in each screen shown (just before the next is entered), and one into each phase."""
    entered = screens_entered(trace)
    ticks = {}
    for (tick, screen), (next_tick, _) in zip(entered, entered[1:] + [(None, None)]):
        if screen not in SHOWN:
            continue
        at = tick + PLAY_SETTLE_TICKS if screen == "START_PHASE" else (next_tick - 1 if next_tick else None)
        if at is not None and (next_tick is None or at < next_tick) and at > tick:
            ticks.setdefault(at, screen)
    for tick in extra:
        ticks[tick] = next(s for t, s in reversed(entered) if t <= tick)
    return ticks


def places(text_places):
    out = subprocess.run([text_places], capture_output=True, text=True, check=True).stdout
    by_language = {}
    for line in out.splitlines():
        entry = json.loads(line)
        by_language.setdefault(entry["language"], []).append(entry)
    return by_language


def length_problems(entries):
    """Every text no wider than its box; the instruction text keeps its blank lines (its paragraphs)."""
    for e in entries:
        if len(e["text"]) > e["width"]:
            yield f'{e["language"]}: "{e["text"]}" ({e["kind"]}) is {len(e["text"])} wide, its box {e["width"]}'
    lines = [e for e in entries if e["kind"] == "instructions"]
    if [not e["text"] for e in lines] != [not e["spanish"] for e in lines]:
        yield f'{entries[0]["language"]}: the instruction text has not the blank lines of the Spanish'


def is_label(entry):
    return entry["spanish"].endswith(":")


def field_end(entry, entries):
    """A label's field runs up to the next text of its row, or to the screen's edge."""
    later = [e["column"] for e in entries if e["screen"] == entry["screen"] and e["row"] == entry["row"]
             and e["column"] > entry["column"]]
    return min(later, default=COLUMNS + 1) - 1


def fixed_texts(entries, screens):
    return [e for e in entries if e["kind"] == "text" and e["row"] > 0 and e["screen"] in screens]


def listed_texts(entries, spanish_entries, screens, spanish):
    """The texts of lists (action and key names) at the rows where the Spanish screen shows them."""
    found = []
    for e, s in zip(entries, spanish_entries):
        if e["kind"] not in ("action", "key") or e["screen"] not in screens or len(s["spanish"]) < 2:
            continue
        for row in range(1, ROWS + 1):
            start = s["start"]
            if spanish.at(row, start, len(s["spanish"])) == s["spanish"] and \
                    spanish.at(row, start - 1, 1) in (" ", "") and spanish.at(row, start + len(s["spanish"]), 1) in " ?":
                found.append((dict(e, row=row), dict(s, row=row)))
    return found


def field_value(dump, entry, entries):
    """What a label's field shows after the label."""
    after = entry["start"] + len(entry["text"])
    return dump.at(entry["row"], after, field_end(entry, entries) - after + 1).strip()


def cells_of(row, first, last):
    return {(row, column) for column in range(max(first, 1), min(last, COLUMNS) + 1)}


def check_text(language, tick, dump, entry, entries):
    """The text at its place; for a label, its field holds nothing else but the value. Returns its cells."""
    text, start, row = entry["text"], entry["start"], entry["row"]
    if dump.at(row, start, len(text)) != text:
        return None, f'{language} tick {tick}: row {row} has "{dump.at(row, 1, COLUMNS).rstrip()}", ' \
                     f'not "{text}" from column {start}'
    if is_label(entry):
        return cells_of(row, entry["column"], field_end(entry, entries)), None
    return cells_of(row, start, start + len(text) - 1), None


def centred_column(length):
    """The column the instructions screen starts a line at: (41 - length) / 2, halves to even, at least 1."""
    return max(1, int((Decimal(COLUMNS + 1 - length) / 2).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)))


def instruction_problems(language, tick, dump, entries):
    """The lines centred as the screen centres them, one a row (a full row leaves the next empty)."""
    row = INSTRUCTIONS_FIRST_ROW
    for e in (e for e in entries if e["kind"] == "instructions"):
        text = e["text"]
        wanted = (" " * (centred_column(len(text)) - 1) + text) if text else ""
        shown = dump.at(row, 1, COLUMNS).rstrip()
        if shown != wanted:
            yield f'{language} tick {tick}: instruction row {row} is "{shown}", not "{wanted}"'
        row += 2 if len(text) == COLUMNS else 1
    if row - 1 > INSTRUCTIONS_LAST_ROW:
        yield f"{language} tick {tick}: the instruction text runs to row {row - 1}"


def cell_pixels(rgb, row, column):
    out = bytearray()
    for y in range((row - 1) * CELL_PIXELS, row * CELL_PIXELS):
        at = (y * COLUMNS * CELL_PIXELS + (column - 1) * CELL_PIXELS) * 3
        out += rgb[at:at + CELL_PIXELS * 3]
    return bytes(out)


def screen_problems(language, tick, screens, dump, spanish, picture, spanish_picture, entries, spanish_entries):
    """Each text at its place, and everything else as on the Spanish screen."""
    problems, own, spanish_own = [], set(), set()
    pairs = [(e, s) for e, s in zip(fixed_texts(entries, screens), fixed_texts(spanish_entries, screens))]
    pairs += listed_texts(entries, spanish_entries, screens, spanish)
    for e, s in pairs:
        spanish_cells, absent = check_text("es", tick, spanish, s, spanish_entries)
        if absent:
            continue  # not on the screen at this moment (the reserved-key line, a record's prompt)
        cells, problem = check_text(language, tick, dump, e, entries)
        if problem:
            problems.append(problem)
            continue
        if is_label(e) and field_value(dump, e, entries) != field_value(spanish, s, spanish_entries):
            problems.append(f'{language} tick {tick}: "{e["text"]}" is followed by '
                            f'"{field_value(dump, e, entries)}", not "{field_value(spanish, s, spanish_entries)}" '
                            "as in Spanish (the value does not fit its field)")
        own |= cells
        spanish_own |= spanish_cells
    for screen in screens:
        for first_row, last_row, first_column, last_column in PICTURE_WORDS.get(screen, []):
            for row in range(first_row, last_row + 1):
                own |= cells_of(row, first_column, last_column)
                spanish_own |= cells_of(row, first_column, last_column)
    if "instructions" in screens:
        problems += instruction_problems(language, tick, dump, entries)
        for row in range(INSTRUCTIONS_FIRST_ROW, ROWS + 1):
            own |= cells_of(row, 1, COLUMNS)
            spanish_own |= cells_of(row, 1, COLUMNS)
    for row in range(1, ROWS + 1):
        for column in range(1, COLUMNS + 1):
            cell = (row, column)
            if cell in own and cell in spanish_own:
                continue
            if cell in own:  # the text covers a cell the Spanish leaves: it must be empty there
                if spanish.at(row, column, 1) != " ":
                    problems.append(f"{language} tick {tick}: a text covers row {row} column {column}, which "
                                    f'shows "{spanish.at(row, column, 1)}"')
                continue
            mine = dump.at(row, column, 1)
            theirs = " " if cell in spanish_own else spanish.at(row, column, 1)
            if mine != theirs:
                problems.append(f'{language} tick {tick}: row {row} column {column} shows "{mine}", the Spanish '
                                f'"{theirs}" (a text out of its place, or overlapping another)')
            elif cell not in spanish_own and cell_pixels(picture, row, column) != cell_pixels(spanish_picture, row, column):
                problems.append(f"{language} tick {tick}: the pixels of row {row} column {column} differ from "
                                "the Spanish screen's")
    return shortened(problems)


MOST_PROBLEMS_A_SCREEN = 6


def shortened(problems):
    if len(problems) <= MOST_PROBLEMS_A_SCREEN:
        return problems
    return problems[:MOST_PROBLEMS_A_SCREEN] + [f"... and {len(problems) - MOST_PROBLEMS_A_SCREEN} more on this screen"]


def main(argv):
    if len(argv) not in (3, 5):
        print(__doc__, file=sys.stderr)
        return 2
    rebote, text_places = argv[1], argv[2]
    by_language = places(text_places)
    problems = [p for entries in by_language.values() for p in length_problems(entries)]
    with tempfile.TemporaryDirectory(prefix="rebote_fit_") as temporary:
        folder = pathlib.Path(argv[4] if len(argv) == 5 else temporary)
        folder.mkdir(parents=True, exist_ok=True)
        for name, (_, _, extra) in RUNS.items():
            _, trace = run(rebote, folder, name, "es", [])
            ticks = capture_ticks(trace.decode(), extra)
            spanish, spanish_trace = run(rebote, folder, name, "es", sorted(ticks))
            for language, entries in by_language.items():
                dumps, language_trace = run(rebote, folder, name, language, sorted(ticks))
                if language_trace != spanish_trace:
                    problems.append(f"{language}: the trace of the {name} run differs from the Spanish one")
                for tick, screen in sorted(ticks.items()):
                    picture = decode_png((folder / f"{name}-{language}-{tick}.png").read_bytes())[2]
                    spanish_picture = decode_png((folder / f"{name}-es-{tick}.png").read_bytes())[2]
                    problems += screen_problems(language, tick, SHOWN[screen], dumps[tick], spanish[tick], picture,
                                                spanish_picture, entries, by_language["es"])
                print(f"fit: {name} run in {language}: {len(ticks)} screens checked")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
