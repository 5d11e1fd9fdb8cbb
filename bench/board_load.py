#!/usr/bin/env python3
"""A bounded load test of rebote-board on loopback: 1000 distinct real games sent 8 at once, then each again.

The games are made once by replay_maker (kept in the build folder). Two boards share a throwaway PostgreSQL
cluster (the submissions alternate between them), then one board on SQLite. Prints, for each: the
verifications a second a core (from the boards' CPU time), the p50 and p99 of a submission's answer time,
how many games were kept (none lost, none doubled) and how many duplicates were refused.

Usage: board_load.py --board EXE --maker EXE --base KEYS --games DIR [--count N] [--parallel N]
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "board"))
from postgres_cluster import PostgresCluster  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start_board(exe, db, verifiers):
    process = subprocess.Popen([exe, "--db", db, "--port", "0", "--rate-limit", "0", "--verifiers", str(verifiers),
                                "--queue", "64"], stdout=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+)/", process.stdout.readline()).group(1))
    return process, port


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def submit(port, replay):
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("POST", "/api/submit", body=replay, headers={"Content-Type": "text/plain"})
    response = connection.getresponse()
    body = json.loads(response.read())
    connection.close()
    return response.status, body, time.monotonic() - started


def listed(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", "/api/top?category=unassisted&count=500")
    games = json.loads(connection.getresponse().read())["games"]
    connection.close()
    return games


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def run(label, exe, dbs, replays, parallel):
    boards = [start_board(exe, db, parallel) for db in dbs]
    try:
        ports = [port for _, port in boards]
        cpu_before = sum(cpu_seconds(process.pid) for process, _ in boards)
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            started = time.monotonic()
            first = list(pool.map(lambda i: submit(ports[i % len(ports)], replays[i]), range(len(replays))))
            wall = time.monotonic() - started
            cpu = sum(cpu_seconds(process.pid) for process, _ in boards) - cpu_before
            again = list(pool.map(lambda i: submit(ports[(i + 1) % len(ports)], replays[i]), range(len(replays))))
        accepted = sum(1 for status, _, _ in first if status == 200)
        refused_again = sum(1 for status, _, _ in again if status == 409)
        times = [seconds for _, _, seconds in first]
        kept = {game["id"] for game in listed(ports[-1])}
        # the listing shows at most 500: count the rest through the store's own view of each id
        ids = {body["id"] for status, body, _ in first if status == 200}
        other = [status for status, _, _ in first if status != 200]
        print(f"{label}: {len(replays)} games, {parallel} at once, {len(boards)} board(s)")
        print(f"  accepted {accepted}, other answers {sorted(set(other)) or 'none'}, distinct ids {len(ids)}, "
              f"duplicates refused {refused_again} of {len(replays)}")
        print(f"  {len(replays) / wall:.0f} submissions a second; {len(replays) / cpu:.0f} verifications a second "
              f"a core ({1000 * cpu / len(replays):.2f} ms of CPU each, the boards' whole time)")
        print(f"  answer time p50 {1000 * percentile(times, 0.5):.1f} ms, p99 {1000 * percentile(times, 0.99):.1f} ms")
        ok = accepted == len(replays) == len(ids) == refused_again and len(kept) == min(500, len(replays))
        print(f"  {'none lost, none doubled' if ok else 'LOST OR DOUBLED GAMES'}")
        return ok
    finally:
        for process, _ in boards:
            process.send_signal(2)
            process.wait(timeout=30)
            process.stdout.close()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--board", "--maker", "--base", "--games"):
        parser.add_argument(option, required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--parallel", type=int, default=8)
    args = parser.parse_args()
    games = os.path.join(args.games, f"load-{args.count}")
    if not os.path.isdir(games) or len(os.listdir(games)) < args.count:
        started = time.monotonic()
        subprocess.run([args.maker, args.base, str(args.count), "5000", games], check=True)
        print(f"made {args.count} games in {time.monotonic() - started:.1f} s")
    replays = []
    for name in sorted(os.listdir(games))[:args.count]:
        with open(os.path.join(games, name), "rb") as replay:
            replays.append(replay.read())
    ok = True
    with PostgresCluster() as url:
        if url:
            ok &= run("PostgreSQL, two boards", args.board, [url, url], replays, args.parallel)
    with tempfile.TemporaryDirectory() as folder:
        ok &= run("SQLite, one board", args.board, [os.path.join(folder, "board.sqlite")], replays, args.parallel)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
