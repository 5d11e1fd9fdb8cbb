#!/usr/bin/env python3
"""The deployment on 127.0.0.1: Debian's nginx in front of two rebote-boards that share one throwaway PostgreSQL
cluster. nginx reads each request whole before a board sees it (a client slower than the boards' deadline is
still served) and passes the client's address, which the boards' rate limits count (--trusted-proxy). Then
the load: distinct real games sent through nginx, several at once, and one board killed with SIGKILL in the
middle. Every game answered 200 is in the table once, no
game is doubled, and the clients see only answers they can retry (502, 503, or for a game under way at the
kill an answer cut off) or the other board's answer.

Starts and stops everything itself, also on failure. Exits 77 (skipped) when nginx or PostgreSQL is missing.

Usage: nginx_test.py --board EXE --maker EXE --base KEYS [--nginx EXE] [--games N] [--parallel N]
"""
import argparse
import collections
import concurrent.futures
import contextlib
import ctypes
import hashlib
import http.client
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postgres_cluster import PostgresCluster, free_port, postgres_bin  # noqa: E402

SKIPPED = 77
START_SECONDS = 60           # the most a board or nginx may take to start listening
STOP_SECONDS = 30            # the most one may take to stop
BOARD_DEADLINE_SECONDS = 4   # the boards' --deadline
TRICKLE_SECONDS = 6          # a slow client's body takes this long to arrive, past the boards' deadline
REQUEST_SECONDS = 60         # a client's wait for one answer
GAME_SECONDS = 180           # a client's time for one game, its retries included
RETRY_PAUSE_SECONDS = 0.2    # a client's pause before it tries again, when no Retry-After says more
MAX_RETRY_PAUSE_SECONDS = 2
RETRYABLE = {502, 503}
# An answer whose board died while it was being sent: nginx passes an answer's head on as it comes, so the
# client sees the connection end before the answer's end. Only the games under way at the kill can meet it.
CUT_OFF = "cut off"
KEPT = {200, 409}
TOKEN_ASKS = 40              # more start tokens than one address may ask for at once            # 409: kept already, by an earlier try that reached a board before it died
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """In a child before exec: the child gets SIGTERM if this test ends without stopping it."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Board:
    """One rebote-board on a free port of 127.0.0.1."""

    def __init__(self, exe, db, folder, name, *extra):
        self.log = open(os.path.join(folder, f"{name}.log"), "w")
        self.process = subprocess.Popen(
            [exe, "--db", db, "--listen", "127.0.0.1", "--port", "0", "--rate-limit", "0", "--verifiers", "2",
             "--queue", "64", "--deadline", str(BOARD_DEADLINE_SECONDS), "--trusted-proxy", "127.0.0.1", *extra],
            stdout=subprocess.PIPE, stderr=self.log, text=True, preexec_fn=die_with_parent)
        line = first_line(self.process.stdout, START_SECONDS)
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.stop()
            raise RuntimeError(f"{name} did not start: {line!r}; see {self.log.name}")
        self.port = int(match.group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.log.close()


def first_line(stream, seconds):
    """The first line a child prints, or what it printed by the deadline."""
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        if not selector.select(timeout=seconds):
            return ""
    return stream.readline()


NGINX_CONF = """\
{user}daemon off;
worker_processes 2;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 512; }}
http {{
    access_log {folder}/access.log;
    client_body_temp_path {folder}/client_body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
{site}
}}
"""

# The site as README gives it to operators, with the test's ports: the boards behind one upstream, each request
# and answer read whole by nginx (a slow client holds no board's thread), the client's address in
# X-Forwarded-For set by nginx alone (what a client sends there is dropped), a dead board left alone for a while.
NGINX_SITE = """\
    upstream {name} {{
{servers}
        keepalive 16;
    }}
    server {{
        listen 127.0.0.1:{port};
        client_max_body_size 64k;
        client_body_buffer_size 64k;
        client_body_timeout 30s;
        send_timeout 30s;
        location / {{
            proxy_pass http://{name};
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_request_buffering on;
            proxy_buffering on;
            proxy_connect_timeout 2s;
            proxy_read_timeout 30s;
            proxy_next_upstream error timeout http_502;
        }}
    }}
"""


class Nginx:
    """Debian's nginx with every path in `folder`, on free ports of 127.0.0.1: a site for each group of boards
    (`sites`: name to the boards' ports), its port in `ports`."""

    def __init__(self, exe, folder, sites):
        self.folder = folder
        self.ports = {}
        text = []
        for name, boards in sites.items():
            servers = "\n".join(f"        server 127.0.0.1:{port} max_fails=1 fail_timeout=30s;" for port in boards)
            self.ports[name] = free_port()
            text.append(NGINX_SITE.format(name=name, servers=servers, port=self.ports[name]))
        self.conf = os.path.join(folder, "nginx.conf")
        with open(self.conf, "w") as conf:
            # As root, the workers too run as root: they read and write only this folder, which is no one else's.
            user = "user root;\n" if os.geteuid() == 0 else ""
            conf.write(NGINX_CONF.format(user=user, folder=folder, site="".join(text)))
        self.log = open(os.path.join(folder, "nginx.out"), "w")
        self.process = subprocess.Popen([exe, "-p", folder, "-c", self.conf], stdout=self.log,
                                        stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        deadline = time.monotonic() + START_SECONDS
        while not all(self.listening(port) for port in self.ports.values()):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"nginx did not start: {self.errors()}")
            time.sleep(0.05)

    @staticmethod
    def listening(port):
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
        return False

    def errors(self):
        with contextlib.suppress(OSError), open(os.path.join(self.folder, "error.log")) as log:
            return log.read()[-2000:]
        return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)  # graceful: the answers under way are sent
            try:
                self.process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def post(port, path, body, headers=None):
    """(status, parsed JSON body or None, headers); raises on a broken connection."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_SECONDS)
    try:
        connection.request("POST", path, body=body, headers={"Content-Type": "text/plain", **(headers or {})})
        response = connection.getresponse()
        data = response.read()
        try:
            parsed = json.loads(data)
        except ValueError:
            parsed = None  # nginx's own error pages are HTML
        return response.status, parsed, dict(response.getheaders())
    finally:
        connection.close()


def trickled(port, body, seconds):
    """The status of a submission whose body arrives in small pieces over `seconds`."""
    pieces = 24
    step = max(1, len(body) // pieces + 1)
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_SECONDS) as connection:
        connection.sendall(f"POST /api/submit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                           f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode())
        for start in range(0, len(body), step):
            time.sleep(seconds / pieces)
            try:
                connection.sendall(body[start:start + step])
            except OSError:
                break  # cut off: the answer says why
        answer = b""
        with contextlib.suppress(OSError):
            while chunk := connection.recv(4096):
                answer += chunk
    match = re.match(rb"HTTP/1\.1 (\d+)", answer)
    return int(match.group(1)) if match else None


class Client:
    """Sends one game through nginx until it is kept or its time is up, retrying what may be retried."""

    def __init__(self, port, on_kept):
        self.port = port
        self.on_kept = on_kept

    def send(self, replay):
        answers = []
        ids = []
        deadline = time.monotonic() + GAME_SECONDS
        while time.monotonic() < deadline:
            try:
                status, body, headers = post(self.port, "/api/submit", replay)
            except (http.client.HTTPException, ConnectionResetError):
                status, body, headers = CUT_OFF, None, {}
            except OSError as error:  # nginx itself did not answer
                answers.append(f"no answer ({type(error).__name__})")
                break
            answers.append(status)
            if status == 200 and body:
                ids.append(body.get("id"))
            if status in KEPT:
                self.on_kept()
                break
            if status not in RETRYABLE and status != CUT_OFF:
                break
            pause = RETRY_PAUSE_SECONDS
            with contextlib.suppress(KeyError, ValueError):
                pause = max(pause, float(headers["Retry-After"]))
            time.sleep(min(pause, MAX_RETRY_PAUSE_SECONDS))
        return answers, ids


def table_rows(url):
    """(id, md5 of the replay, fingerprint) of every row of the shared table, read with psql."""
    psql = os.path.join(postgres_bin(), "psql")
    out = subprocess.run([psql, url, "-X", "-A", "-t", "-F", "\t", "-c",
                          "SELECT id, md5(replay), fingerprint FROM games"],
                         check=True, capture_output=True, text=True, timeout=START_SECONDS).stdout
    return [tuple(line.split("\t")) for line in out.splitlines() if line]


def make_games(maker, base, count, folder):
    subprocess.run([maker, base, str(count), "7100", folder], check=True, stdout=subprocess.DEVNULL,
                   timeout=600)
    names = sorted(os.listdir(folder))[:count]
    if len(names) < count:
        raise RuntimeError(f"replay_maker made {len(names)} games of {count}")
    replays = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as replay:
            replays.append(replay.read())
    return replays


def check(condition, message, failures):
    print(("  ok: " if condition else "  FAIL: ") + message)
    if not condition:
        failures.append(message)


def check_buffering(nginx, board, slow_game, failures):
    """A client slower than the boards' deadline: cut off by a board, served in full through nginx."""
    direct = trickled(board.port, slow_game, TRICKLE_SECONDS)
    check(direct == 408, f"a body trickled over {TRICKLE_SECONDS} s straight to a board is cut off (got {direct})",
          failures)
    proxied = trickled(nginx.ports["boards"], slow_game, TRICKLE_SECONDS)
    check(proxied == 200, f"the same through nginx, read whole before a board sees it, is kept (got {proxied})",
          failures)


def check_client_address(nginx, limited, failures):
    """The rate limits count the address nginx passes: a client that names other addresses in X-Forwarded-For
    gets no more through nginx, which sets the header itself, while a connection from the trusted proxy's own
    address (as nginx's are) has each address it names counted apart."""
    def statuses(port):
        return [post(port, "/api/token", b"", {"X-Forwarded-For": f"198.51.100.{ask + 1}"})[0]
                for ask in range(TOKEN_ASKS)]
    direct = statuses(limited.port)
    check(direct == [200] * TOKEN_ASKS,
          f"from the trusted proxy's address each forwarded address has its own limit ({sorted(set(direct))})",
          failures)
    proxied = statuses(nginx.ports["limited"])
    check(429 in proxied and set(proxied) <= {200, 429},
          f"through nginx a client naming other addresses is limited as one ({proxied.count(429)} of "
          f"{TOKEN_ASKS} answered 429)", failures)


def load_with_a_kill(nginx, boards, replays, parallel, url, kept_before, failures):
    killed_board, other = boards
    kill_after = len(replays) // 3
    kept_count = [0]
    lock = threading.Lock()
    killed = threading.Event()

    def on_kept():
        with lock:
            kept_count[0] += 1
            due = kept_count[0] == kill_after
        if due:
            killed_board.process.send_signal(signal.SIGKILL)
            killed.set()

    client = Client(nginx.ports["boards"], on_kept)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        results = list(pool.map(client.send, replays))
    seconds = time.monotonic() - started
    killed_board.process.wait(timeout=STOP_SECONDS)

    every_answer = collections.Counter(a for answers, _ in results for a in answers)
    final = collections.Counter(answers[-1] for answers, _ in results)
    retried = sum(1 for answers, _ in results if len(answers) > 1)
    first_409 = sum(1 for answers, _ in results if answers[0] == 409)
    ids = [i for _, game_ids in results for i in game_ids]
    rows = table_rows(url)
    row_ids = collections.Counter(str(row[0]) for row in rows)
    row_replays = collections.Counter(row[1] for row in rows)
    sent = {hashlib.md5(replay).hexdigest() for replay in replays + kept_before}
    kept_games = [hashlib.md5(replay).hexdigest() for replay, (answers, _) in zip(replays, results)
                  if answers[-1] in KEPT]
    lost = [game for game in kept_games if row_replays[game] == 0]
    doubled = [game for game, n in row_replays.items() if n > 1]

    print(f"load through nginx: {len(replays)} games, {parallel} at once, two boards on one PostgreSQL, "
          f"one killed with SIGKILL after {kill_after} games kept; {seconds:.1f} s")
    print(f"  answers seen: {dict(sorted(every_answer.items(), key=str))}; last answers: "
          f"{dict(sorted(final.items(), key=str))}; games tried again: {retried}")
    print(f"  the table: {len(rows)} rows for {len(replays)} games and {len(kept_before)} kept before; "
          f"lost {len(lost)}, doubled {len(doubled)}")
    check(killed.is_set() and killed_board.process.returncode == -signal.SIGKILL,
          "one board was killed with SIGKILL in the middle of the load", failures)
    check(other.process.poll() is None, "the other board is still serving", failures)
    check(set(every_answer) <= KEPT | RETRYABLE | {CUT_OFF},
          f"clients saw only 200, 409, 502 and 503, or an answer cut off with its board "
          f"(saw {sorted(every_answer, key=str)})", failures)
    check(every_answer[CUT_OFF] <= parallel,
          f"only games under way at the kill were cut off ({every_answer[CUT_OFF]})", failures)
    check(first_409 == 0, f"no game was called kept already at its first try ({first_409})", failures)
    check(set(final) <= KEPT, f"every game was kept in the end (last answers {dict(final)})", failures)
    check(not lost, f"every game answered 200 or 409 is in the table ({len(lost)} missing)", failures)
    check(not doubled and len(set(row[2] for row in rows)) == len(rows),
          f"no game is in the table twice ({len(doubled)} doubled)", failures)
    check(set(row_replays) == sent, "the table holds the games sent and no other", failures)
    check(len(ids) == len(set(ids)) and all(row_ids[str(i)] == 1 for i in ids),
          f"every id answered 200 names one row of the table ({len(ids)} ids)", failures)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--board", "--maker", "--base"):
        parser.add_argument(option, required=True)
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    parser.add_argument("--games", type=int, default=600)
    parser.add_argument("--parallel", type=int, default=8)
    args = parser.parse_args()
    if not os.access(args.nginx, os.X_OK):
        print(f"nginx_test: skipped: no nginx at {args.nginx} (Debian's nginx-light)")
        return SKIPPED
    if postgres_bin() is None:
        print("nginx_test: skipped: PostgreSQL is not installed")
        return SKIPPED
    failures = []
    with tempfile.TemporaryDirectory(prefix="rebote-nginx-") as folder, PostgresCluster() as url, \
            contextlib.ExitStack() as running:
        replays = make_games(args.maker, args.base, args.games + 1, os.path.join(folder, "games"))
        slow_game, replays = replays[0], replays[1:]
        boards = []
        for name, extra in (("board-a", ()), ("board-b", ()), ("board-limited", ("--rate-limit", "1"))):
            board = Board(args.board, url, folder, name, *extra)
            running.callback(board.stop)
            boards.append(board)
        limited = boards.pop()
        os.makedirs(os.path.join(folder, "nginx"))
        nginx = Nginx(args.nginx, os.path.join(folder, "nginx"),
                      {"boards": [board.port for board in boards], "limited": [limited.port]})
        running.callback(nginx.stop)
        check_client_address(nginx, limited, failures)
        check_buffering(nginx, boards[1], slow_game, failures)
        load_with_a_kill(nginx, boards, replays, args.parallel, url, [slow_game], failures)
        if failures:
            print(f"nginx's errors:\n{nginx.errors()}")
    print("nginx_test: all well" if not failures else f"nginx_test: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
