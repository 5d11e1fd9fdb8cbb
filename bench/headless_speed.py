#!/usr/bin/env python3
"""Headless speed of two builds side by side, in one run: frames per CPU second of a long jumping and a
long plain game (the game benchmark), callgrind's instructions per frame for both, the cost per frame of a
traced run of the jumping game, and the start-to-exit time of a ten-tick headless run against a minimal
C++ program that prints one line with iostream, built with the same compiler.

usage: headless_speed.py OLD_BUILD NEW_BUILD [--cpu N] [--rounds N] [--no-callgrind]
Each build folder holds rebote and bench/rebote_bench (configured with -DREBOTE_BENCH=ON).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MENU_KEY_TICK = 130
GAME_TICKS = 200000  # as in bench/game_bench.cpp
EXTRA_LIFE_PERIOD_TICKS = 50
SIDEWAYS_PERIOD_TICKS = 40
START_RUNS = 60
SHORT_RUN = ["--headless", "--ticks", "10", "--no-records"]
MINIMAL_PROGRAM = '#include <iostream>\nint main() { std::cout << "rebote" << std::endl; }\n'


def game_script(jumping):
    """The player of the game benchmark as a key script: the same keys at the same ticks."""
    lines = [f"{MENU_KEY_TICK} down 1", f"{MENU_KEY_TICK + 1} up 1"]
    if jumping:
        lines.append(f"{MENU_KEY_TICK + 2} down space")
    held = set()
    for tick in range(MENU_KEY_TICK + 1, MENU_KEY_TICK + GAME_TICKS + 1):
        if tick % EXTRA_LIFE_PERIOD_TICKS == 0:
            lines += [f"{tick} down ctrl", f"{tick} down kpplus"]
        if tick % EXTRA_LIFE_PERIOD_TICKS == 1:
            lines += [f"{tick} up kpplus", f"{tick} up ctrl"]
        if tick % SIDEWAYS_PERIOD_TICKS == 0:
            left = (tick // SIDEWAYS_PERIOD_TICKS) % 2 == 0
            old, new = ("right", "left") if left else ("left", "right")
            if old in held:
                lines.append(f"{tick} up {old}")
                held.discard(old)
            lines.append(f"{tick} down {new}")
            held.add(new)
    lines.append(f"{MENU_KEY_TICK + GAME_TICKS} down esc")
    return "\n".join(lines) + "\n"


def cpu_seconds(command, cpu):
    """CPU time (user and system) of one run of command pinned to one core."""
    process = subprocess.Popen(["taskset", "-c", str(cpu)] + command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"headless_speed: {' '.join(command)} failed: {process.stderr.read().decode()}")
    return usage.ru_utime + usage.ru_stime


def wall_seconds(command, cpu):
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", str(cpu)] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def game_bench(build, cpu):
    """frames per CPU second of one benchmark run of each game, keyed by jumping or not."""
    out = subprocess.run(["taskset", "-c", str(cpu), os.path.join(build, "bench", "rebote_bench"),
                          "--benchmark_filter=LongScriptedGame", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        figures["jumping:1" in b["name"]] = b["frames_per_cpu_second"]
    return figures


def instructions_per_frame(build, jumping, folder):
    out_file = os.path.join(folder, f"callgrind.{os.path.basename(os.path.abspath(build))}.{int(jumping)}")
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                          os.path.join(build, "bench", "rebote_bench"),
                          f"--benchmark_filter=LongScriptedGame/jumping:{int(jumping)}/",
                          "--benchmark_min_time=0.000001", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    frames = json.loads(out)["benchmarks"][0]["game_frames"]
    with open(out_file) as f:
        totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    return int(totals.group(1)) / frames


def traced_cost(build, script, trace, cpu):
    """CPU seconds of the jumping game headless, untraced and traced, and its number of frames."""
    exe = os.path.join(build, "rebote")
    command = [exe, "--headless", "--script", script, "--ticks", str(MENU_KEY_TICK + GAME_TICKS + 100),
               "--no-records"]
    plain = cpu_seconds(command, cpu)
    traced = cpu_seconds(command + ["--trace", trace], cpu)
    with open(trace) as f:
        frames = sum(1 for line in f if '"frame":' in line)
    return plain, traced, frames


def compiler_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", f.read(), re.M)
    return found.group(1) if found else "c++"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    builds = {"old": args.old, "new": args.new}
    folder = tempfile.mkdtemp(prefix="headless_speed.")
    try:
        rows = measure(builds, args, folder)
    finally:
        shutil.rmtree(folder)
    print(f"| figure | old: {args.old} | new: {args.new} | new / old |")
    print("| --- | --- | --- | --- |")
    for name, old, new, unit in rows:
        ratio = f"{new / old:.2f}x" if old else "-"
        print(f"| {name} | {old:,.{unit}f} | {new:,.{unit}f} | {ratio} |")


def measure(builds, args, folder):
    rows = []
    # Frames per CPU second: the two builds take turns, the median of each.
    fps = {key: {True: [], False: []} for key in builds}
    for _ in range(args.rounds):
        for key, build in builds.items():
            for jumping, figure in game_bench(build, args.cpu).items():
                fps[key][jumping].append(figure)
    # On a loaded machine the best round shows the code's own cost, the median what a run may expect.
    for jumping, game in ((True, "jumping game"), (False, "plain game")):
        rows.append((f"{game}: frames per CPU second, median", statistics.median(fps["old"][jumping]),
                     statistics.median(fps["new"][jumping]), 0))
        rows.append((f"{game}: frames per CPU second, best round", max(fps["old"][jumping]),
                     max(fps["new"][jumping]), 0))
    if not args.no_callgrind:
        for jumping, name in ((True, "jumping game: instructions per frame"), (False, "plain game: instructions per frame")):
            rows.append((name, instructions_per_frame(builds["old"], jumping, folder),
                         instructions_per_frame(builds["new"], jumping, folder), 0))
    # A traced run of the jumping game against the same run untraced.
    script = os.path.join(folder, "jumping.script")
    with open(script, "w") as f:
        f.write(game_script(True))
    costs = {key: [] for key in builds}
    for _ in range(args.rounds):
        for key, build in builds.items():
            costs[key].append(traced_cost(build, script, os.path.join(folder, "trace.json"), args.cpu))
    per_frame = {}
    for key in builds:
        plain = statistics.median(c[0] for c in costs[key])
        traced = statistics.median(c[1] for c in costs[key])
        frames = costs[key][0][2]
        per_frame[key] = (plain / frames * 1e6, traced / frames * 1e6, (traced - plain) / frames * 1e6)
    rows.append(("headless jumping game, untraced: µs of CPU per frame", per_frame["old"][0], per_frame["new"][0], 3))
    rows.append(("headless jumping game, traced: µs of CPU per frame", per_frame["old"][1], per_frame["new"][1], 3))
    rows.append(("the trace's own cost: µs per frame", per_frame["old"][2], per_frame["new"][2], 3))
    # Start to exit: a ten-tick headless run of each build, and the minimal iostream program.
    minimal = os.path.join(folder, "minimal")
    with open(minimal + ".cpp", "w") as f:
        f.write(MINIMAL_PROGRAM)
    subprocess.run([compiler_of(builds["new"]), "-O2", "-o", minimal, minimal + ".cpp"], check=True)
    times = {"old": [], "new": [], "minimal": [], "true": []}
    commands = {key: [os.path.join(build, "rebote")] + SHORT_RUN for key, build in builds.items()}
    commands["minimal"] = [minimal]
    commands["true"] = ["/bin/true"]
    for _ in range(START_RUNS):
        for key, command in commands.items():
            times[key].append(wall_seconds(command, args.cpu))
    start = {key: statistics.median(t) * 1e3 for key, t in times.items()}
    rows.append(("ten-tick headless run, start to exit: ms", start["old"], start["new"], 2))
    rows.append(("minimal iostream program (same compiler): ms", start["minimal"], start["minimal"], 2))
    rows.append(("ten-tick run / minimal program", start["old"] / start["minimal"], start["new"] / start["minimal"], 2))
    rows.append(("/bin/true: ms", start["true"], start["true"], 2))
    return rows


if __name__ == "__main__":
    main()
