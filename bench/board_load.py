#!/usr/bin/env python3
"""A bounded load test of rebote-board on loopback, and the board under hostile clients, side by side with a
previous build when one is given.

The games are made once by replay_maker (kept in the build folder). Load: 1000 distinct real games sent N at
once (8 and 256), then each again, to one board on SQLite (and two boards sharing a throwaway PostgreSQL
cluster for the build measured, and with --nginx the same two behind Debian's nginx as the deployment test
sets it up), also with 3,000 idle connections open beside it. Hostile clients, each on a
fresh SQLite board: a flood of header lines (the board's peak memory), 3,000 idle and 500 trickling
connections beside 30 normal reads of the best games (statuses, p95), five pipelined requests, malformed and
doubled lengths, and a PostgreSQL restarted between 22 submissions (kept, 5xx).

Usage: board_load.py --board EXE --maker EXE --base KEYS --games DIR [--previous EXE] [--count N]
                     [--parallel N,N...] [--nginx EXE]
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "board"))
from postgres_cluster import PostgresCluster  # noqa: E402
from nginx_test import Nginx  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
MIB = 1024 * 1024
IDLE_CONNECTIONS = 3000
TRICKLING_CONNECTIONS = 500
FLOOD_SECONDS = 10
FLOOD_RSS_CAP = 1024 * MIB  # a board past this is stopped being flooded: enough is known
SOURCES = [f"127.0.0.{n}" for n in range(2, 40)]
RETRIES = 10
RETRY_PAUSE_SECONDS = 1  # client addresses of loopback, for connections in number


def start_board(exe, db, verifiers=8):
    process = subprocess.Popen([exe, "--db", db, "--port", "0", "--rate-limit", "0", "--verifiers", str(verifiers),
                                "--queue", "64"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(re.search(r":(\d+)/", process.stdout.readline()).group(1))
    return process, port


def stop_board(process):
    process.send_signal(2)
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    process.stdout.close()


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))


def request(port, method, path, body=None, source="127.0.0.1", timeout=60):
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
    try:
        connection.request(method, path, body=body, headers={"Content-Type": "text/plain"})
        response = connection.getresponse()
        data = response.read()
        return response.status, data, time.monotonic() - started
    except OSError as error:
        return type(error).__name__, b"", time.monotonic() - started
    finally:
        connection.close()


def submit(port, replay, source="127.0.0.1"):
    status, data, seconds = request(port, "POST", "/api/submit", replay, source)
    try:
        body = json.loads(data)
    except ValueError:
        body = {}
    return status, body, seconds


def submit_until_answered(port, replay, source="127.0.0.1"):
    """As a client does: a 503 or a broken connection tried again (after Retry-After, at most 2 s) a few times.
    The last answer, the time from the first try, and the answers before it."""
    started = time.monotonic()
    shed = []
    for _ in range(RETRIES):
        status, body, _ = submit(port, replay, source)
        if status != 503 and not isinstance(status, str):
            break
        shed.append(status)
        time.sleep(RETRY_PAUSE_SECONDS)
    return status, body, time.monotonic() - started, shed


def listed(port):
    status, data, _ = request(port, "GET", "/api/top?category=unassisted&count=500")
    return json.loads(data)["games"] if status == 200 else []


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


def open_idle(port, count, send=b""):
    """`count` connections from loopback's other addresses, each having sent `send`; those refused are left out."""
    held = []
    for i in range(count):
        sock = socket.socket()
        sock.settimeout(10)
        try:
            sock.bind((SOURCES[i % len(SOURCES)], 0))
            sock.connect(("127.0.0.1", port))
            if send:
                sock.sendall(send)
            held.append(sock)
        except OSError:
            sock.close()
    return held


def load(exe, dbs, replays, parallel, idle=0, nginx=None):
    """Figures of the games sent `parallel` at once (and again), beside `idle` idle connections; through the
    `nginx` given in front of the boards, when one is."""
    boards = [start_board(exe, db) for db in dbs]
    held = open_idle(boards[0][1], idle) if idle else []
    proxy = None
    try:
        ports = [port for _, port in boards]
        if nginx:
            proxy = Nginx(nginx, tempfile.mkdtemp(prefix="rebote-load-nginx-"), {"boards": ports})
            ports = [proxy.ports["boards"]]
        sources = [f"127.0.1.{n}" for n in range(1, 1 + max(1, parallel // 32))]
        send = lambda i: submit_until_answered(ports[i % len(ports)], replays[i], sources[i % len(sources)])
        cpu_before = sum(cpu_seconds(process.pid) for process, _ in boards)
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            started = time.monotonic()
            first = list(pool.map(send, range(len(replays))))
            wall = time.monotonic() - started
            cpu = sum(cpu_seconds(process.pid) for process, _ in boards) - cpu_before
            again = list(pool.map(lambda i: submit_until_answered(ports[(i + 1) % len(ports)], replays[i]),
                                  range(len(replays))))
        accepted = sum(1 for status, _, _, _ in first if status == 200)
        ids = {body.get("id") for status, body, _, _ in first if status == 200}
        times = [seconds for _, _, seconds, _ in first]
        tried_again = [status for _, _, _, shed in first for status in shed]
        return {
            "kept": f"{accepted} of {len(replays)}", "distinct ids": len(ids),
            "answers tried again": " ".join(f"{[str(t) for t in tried_again].count(s)}x{s}"
                                           for s in sorted(set(map(str, tried_again))))
            if tried_again else "none",
            "last answers not 200": " ".join(str(s) for s in sorted({str(s) for s, _, _, _ in first if s != 200}))
            or "none",
            "duplicates refused": sum(1 for status, *_ in again if status == 409),
            "submissions/s": f"{len(replays) / wall:.0f}",
            "CPU ms a game": f"{1000 * cpu / len(replays):.2f}",
            "p50 ms (retries in)": f"{1000 * percentile(times, 0.5):.1f}",
            "p99 ms (retries in)": f"{1000 * percentile(times, 0.99):.1f}",
            "idle held": len(held) if idle else "-",
        }
    finally:
        if proxy:
            proxy.stop()
            shutil.rmtree(proxy.folder, ignore_errors=True)
        for sock in held:
            sock.close()
        for process, _ in boards:
            stop_board(process)


def header_flood(exe, folder):
    """The board's peak memory while one connection sends endless 8 KB header lines."""
    process, port = start_board(exe, os.path.join(folder, "flood.sqlite"))
    line = b"X-Flood: " + b"f" * 8000 + b"\r\n"  # each line under 8 KiB, as a line limit lets through
    peak = before = rss_bytes(process.pid)
    sent = 0
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            deadline = time.monotonic() + FLOOD_SECONDS
            try:
                sock.sendall(b"GET /api/info HTTP/1.1\r\nHost: b\r\n")
                while time.monotonic() < deadline and peak < FLOOD_RSS_CAP:
                    sock.sendall(line * 16)
                    sent += 16 * len(line)
                    peak = max(peak, rss_bytes(process.pid))
            except OSError:
                pass
            sock.settimeout(5)
            try:
                answer = sock.recv(200)
            except OSError:
                pass
        peak = max(peak, rss_bytes(process.pid))
    finally:
        stop_board(process)
    cut = "cut off" if peak < FLOOD_RSS_CAP else "still reading"
    status = answer.split(b"\r\n", 1)[0].decode(errors="replace") or "no answer"
    return {"flood: RSS before MB": f"{before / MIB:.0f}", "flood: peak RSS MB": f"{peak / MIB:.0f}",
            "flood: MB sent": f"{sent / MIB:.0f} ({cut})", "flood: answer": status}


def idle_and_trickling(exe, folder, replays):
    """30 reads of the best games beside 3,000 idle and 500 trickling connections."""
    process, port = start_board(exe, os.path.join(folder, "idle.sqlite"))
    for replay in replays[:20]:
        submit(port, replay)
    idle = open_idle(port, IDLE_CONNECTIONS)
    trickling = open_idle(port, TRICKLING_CONNECTIONS, b"GET /api/info HTTP/1.1\r\n")
    stop = threading.Event()

    def trickle():
        while not stop.wait(1):
            for sock in trickling:
                try:
                    sock.send(b"X")
                except OSError:
                    pass

    feeder = threading.Thread(target=trickle)
    feeder.start()
    try:
        answers = [request(port, "GET", "/api/top?category=unassisted", timeout=10) for _ in range(30)]
    finally:
        stop.set()
        feeder.join()
        for sock in idle + trickling:
            sock.close()
        stop_board(process)
    times = [seconds for _, _, seconds in answers]
    statuses = [status for status, _, _ in answers]
    return {"idle+trickling: held": f"{len(idle)}+{len(trickling)}",
            "idle+trickling: 200s of 30": sum(1 for s in statuses if s == 200),
            "idle+trickling: p95 ms": f"{1000 * percentile(times, 0.95):.1f}",
            "idle+trickling: max ms": f"{1000 * max(times):.1f}"}


def raw_answers(port, data, seconds=5):
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as sock:
        sock.sendall(data)
        got = b""
        try:
            while chunk := sock.recv(65536):
                got += chunk
        except OSError:
            pass
    return re.findall(rb"HTTP/1\.1 (\d{3})", got)


def protocol(exe, folder):
    process, port = start_board(exe, os.path.join(folder, "protocol.sqlite"))
    try:
        five = raw_answers(port, b"GET /api/info HTTP/1.1\r\nHost: b\r\n\r\n" * 5)
        abc = raw_answers(port, b"POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: abc\r\n\r\njunk")
        two = raw_answers(port, b"POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: 4\r\n"
                                b"Content-Length: 5\r\n\r\njunk")
    finally:
        stop_board(process)
    shown = lambda found: (found[0].decode() if found else "no answer")
    return {"pipelined: answers to 5": len(five), "Content-Length: abc": shown(abc), "two lengths": shown(two)}


def restarted(exe, replays):
    """22 games, the PostgreSQL server restarted before each."""
    cluster = PostgresCluster()
    with cluster as cluster_url:
        if not cluster_url:
            return {"PostgreSQL restarted: kept of 22": "no PostgreSQL"}
        process, port = start_board(exe, cluster_url)
        statuses = []
        try:
            for replay in replays[:22]:
                cluster.stop()
                cluster.start()
                statuses.append(submit(port, replay)[0])
        finally:
            stop_board(process)
    return {"PostgreSQL restarted: kept of 22": sum(1 for s in statuses if s == 200),
            "PostgreSQL restarted: 5xx": sum(1 for s in statuses if isinstance(s, int) and s >= 500)}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--board", "--maker", "--base", "--games"):
        parser.add_argument(option, required=True)
    parser.add_argument("--previous", help="a previous build's rebote-board, measured beside")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--parallel", default="8,256")
    parser.add_argument("--nginx", help="Debian's nginx (/usr/sbin/nginx), also put in front of the two boards")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # thousands of connections of our own
    games = os.path.join(args.games, f"load-{args.count}")
    if not os.path.isdir(games) or len(os.listdir(games)) < args.count:
        started = time.monotonic()
        subprocess.run([args.maker, args.base, str(args.count), "5000", games], check=True, stdout=subprocess.DEVNULL)
        print(f"made {args.count} games in {time.monotonic() - started:.1f} s")
    replays = []
    for name in sorted(os.listdir(games))[:args.count]:
        with open(os.path.join(games, name), "rb") as replay:
            replays.append(replay.read())
    builds = [("this build", args.board)] + ([("previous", args.previous)] if args.previous else [])
    rows = {}
    for label, exe in builds:
        figures = {}
        with tempfile.TemporaryDirectory() as folder:
            for parallel in (int(n) for n in args.parallel.split(",")):
                for key, value in load(exe, [os.path.join(folder, f"load-{parallel}.sqlite")], replays, parallel).items():
                    figures[f"SQLite, {parallel} at once: {key}"] = value
            beside = load(exe, [os.path.join(folder, "beside.sqlite")], replays, 8, idle=IDLE_CONNECTIONS)
            for key, value in beside.items():
                figures[f"SQLite, 8 at once beside {IDLE_CONNECTIONS} idle: {key}"] = value
            figures.update(header_flood(exe, folder))
            figures.update(idle_and_trickling(exe, folder, replays))
            figures.update(protocol(exe, folder))
        figures.update(restarted(exe, replays))
        with PostgresCluster() as url:
            if url:
                for key, value in load(exe, [url, url], replays, 8).items():
                    figures[f"PostgreSQL, two boards, 8 at once: {key}"] = value

        if args.nginx:
            with PostgresCluster() as url:
                if url:
                    for key, value in load(exe, [url, url], replays, 8, nginx=args.nginx).items():
                        figures[f"PostgreSQL, two boards behind nginx, 8 at once: {key}"] = value
        rows[label] = figures
        print(f"measured {label}", flush=True)
    width = max(len(key) for figures in rows.values() for key in figures)
    print("".ljust(width), *(label.rjust(22) for label, _ in builds))
    for key in rows[builds[0][0]]:
        print(key.ljust(width), *(str(rows[label].get(key, "-")).rjust(22) for label, _ in builds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
