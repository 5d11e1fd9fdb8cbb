#!/usr/bin/env python3
"""rebote-board end to end over HTTP on 127.0.0.1: the same cases against SQLite and a throwaway PostgreSQL
cluster (when PostgreSQL is installed), with real replays made by replay_maker and checked by rebote --verify.

Usage: board_api_test.py --board EXE --maker EXE --rebote EXE --base KEYS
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
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postgres_cluster import PostgresCluster  # noqa: E402

ARGS = None
DEADLINE_SECONDS = 3
MIB = 1024 * 1024
SPECIAL_NAMES = ["<b>x</b>", "'); DROP", 'a"b;--']


class Board:
    """One rebote-board process on a free port of 127.0.0.1, stopped by SIGINT at the end."""

    def __init__(self, db, *extra, deadline=DEADLINE_SECONDS):
        given = ["--deadline", str(deadline)] if deadline is not None else []
        self.errors = tempfile.TemporaryFile(mode="w+")  # never a pipe: a board saying much must not block
        self.process = subprocess.Popen([ARGS.board, "--db", db, "--port", "0", *given, *extra],
                                        stdout=subprocess.PIPE, stderr=self.errors, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            self.errors.seek(0)
            raise RuntimeError(f"rebote-board did not start: {line}{self.errors.read()}")
        self.port = int(match.group(1))

    def stop(self):
        self.process.send_signal(2)
        try:
            return self.process.wait(timeout=30)
        finally:
            self.process.stdout.close()
            self.errors.close()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return response.status, dict(response.getheaders()), data
        finally:
            connection.close()

    def json(self, method, path, body=None, headers=None):
        status, head, data = self.request(method, path, body, headers)
        return status, head, json.loads(data)

    def submit_from(self, forwarded_for):
        """A submission of junk saying it comes through a proxy for `forwarded_for`."""
        return self.json("POST", "/api/submit", b"junk", {"X-Forwarded-For": forwarded_for})

    def submit(self, replay, token=None):
        headers = {"Content-Type": "text/plain"}
        if token:
            headers["X-Rebote-Token"] = token
        status, head, body = self.json("POST", "/api/submit", replay.encode() if isinstance(replay, str) else replay,
                                       headers)
        return status, head, body

    def listed(self):
        games = []
        for category in ("unassisted", "assisted"):
            status, _, body = self.json("GET", f"/api/top?category={category}&count=500")
            assert status == 200, body
            games += body["games"]
        return games


def wait_for(condition, what, seconds=15):
    """Polls `condition` until it holds, within a generous deadline."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.05)


def rss_bytes(pid):
    """The resident memory of a process, from /proc."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for {pid}")


def raise_open_files(wanted):
    """The soft limit of open files raised to at least `wanted` (within the hard one)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def connect_from(source, port, timeout=30):
    """A connection to the board from one of loopback's addresses (127.0.0.1 to 127.255.255.254)."""
    sock = socket.socket()
    sock.settimeout(timeout)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def read_all(sock, seconds=30):
    """What the board sends until it closes the connection (or `seconds` pass)."""
    sock.settimeout(seconds)
    data = b""
    try:
        while chunk := sock.recv(65536):
            data += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return data


def answers_of(data):
    """The (status, headers, body) of each answer in a stream of HTTP/1.1 answers with lengths."""
    answers = []
    while data:
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:] if ":" in line)}
        length = int(headers.get("content-length", "0"))
        answers.append((int(lines[0].split()[1]), headers, rest[:length]))
        data = rest[length:]
    return answers


def verified(path):
    """What rebote --verify says of a replay file."""
    out = subprocess.run([ARGS.rebote, "--verify", path], capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[0])


def make_replays(folder, count, seed, *names):
    subprocess.run([ARGS.maker, ARGS.base, str(count), str(seed), folder, *names], check=True,
                   stdout=subprocess.DEVNULL)
    paths = sorted((os.path.join(folder, name) for name in os.listdir(folder)),
                   key=lambda p: int(re.search(r"(\d+)\.replay$", p).group(1)))
    replays = []
    for path in paths:
        with open(path) as replay:
            replays.append((path, replay.read()))
    return replays


def with_pause(replay, ticks):
    """The same game with the pause key pressed where no key is held, and 9 pressed `ticks` later to go on: every
    later key moved by the pause."""
    lines = replay.splitlines(keepends=True)
    keys = [(n, line.split()) for n, line in enumerate(lines) if line[:1].isdigit()]
    held, at = set(), None
    for (n, words), (_, following) in zip(keys, keys[1:]):
        held.add(words[2]) if words[1] == "down" else held.discard(words[2]) if words[1] == "up" else None
        if not held and int(words[0]) > 300 and int(following[0]) > int(words[0]) + 3:
            at = n, int(words[0]) + 1
            break
    line_at, tick = at
    out = lines[:line_at + 1] + [f"{tick} down f1\n", f"{tick + 1} up f1\n", f"{tick + ticks} tap 9\n"]
    for line in lines[line_at + 1:]:
        tick_text, rest = line.split(" ", 1) if line[:1].isdigit() else (None, line)
        out.append(f"{int(tick_text) + ticks} {rest}" if tick_text else rest)
    return "".join(out)


def raw_post(port, head, send_body, read_timeout=30):
    """POSTs `head` and then whatever `send_body(sock)` sends until the board answers or closes; the answer."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=read_timeout)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 64 * 1024)
    try:
        sock.sendall(head.encode())
        sent = send_body(sock)
        answer = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return sent, answer
    finally:
        sock.close()


def stream(sock, data_chunk, total, framing=lambda c: c):
    """Sends up to `total` bytes in chunks until the board stops reading; how many bytes were sent."""
    sent = 0
    try:
        while sent < total:
            sock.sendall(framing(data_chunk))
            sent += len(data_chunk)
    except (BrokenPipeError, ConnectionResetError, socket.timeout):
        pass
    return sent


class BoardCases:
    """The API's cases; a subclass names the database."""

    database = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rebote-board-test-")
        cls.games = make_replays(os.path.join(cls.folder, "games"), 6, 1000)
        cls.special = make_replays(os.path.join(cls.folder, "special"), len(SPECIAL_NAMES), 2000, *SPECIAL_NAMES)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.db = self.new_database()
        self.board = Board(self.db, "--rate-limit", "0")

    def tearDown(self):
        self.assertEqual(self.board.stop(), 0)

    def assert_refused(self, status, body, expected_status, reason_part):
        self.assertEqual(status, expected_status, body)
        self.assertFalse(body["accepted"])
        self.assertIn(reason_part, body["reason"])

    def test_a_verified_game_is_listed_with_what_its_replay_gives(self):
        path, replay = self.games[0]
        truth = verified(path)
        status, _, body = self.board.submit(replay)
        self.assertEqual(status, 200, body)
        self.assertTrue(body["accepted"])
        self.assertEqual(body["rank"], 1)
        self.assertFalse(body["live"])  # no token
        self.assertEqual((body["score"], body["name"], body["fingerprint"]),
                         (truth["score"], truth["name"], truth["fingerprint"]))
        [listed] = self.board.listed()
        self.assertEqual((listed["id"], listed["score"], listed["name"], listed["phases"]),
                         (body["id"], truth["score"], truth["name"], truth["phases_cleared"]))
        self.assertRegex(listed["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        status, head, text = self.board.request("GET", f"/api/replay/{body['id']}")
        self.assertEqual(status, 200)
        self.assertTrue(head["Content-Type"].startswith("text/plain"))
        self.assertEqual(text.decode(), replay)

    def test_ranks_follow_scores_and_each_game_counts_once(self):
        answers = [self.board.submit(replay)[2] for _, replay in self.games]
        scores = sorted((verified(path)["score"] for path, _ in self.games), reverse=True)
        listed = self.board.listed()
        self.assertEqual([game["score"] for game in listed], scores)
        for answer in answers:
            self.assertEqual(answer["rank"] is not None, True)
        by_id = {game["id"]: game["rank"] for game in listed}
        self.assertEqual(len({a["id"] for a in answers}), len(self.games))
        # A later submission's rank may have moved since; what the list says is each entry's place now.
        self.assertEqual(sorted(by_id.values()), list(range(1, len(self.games) + 1)))
        for _, replay in self.games:
            status, _, body = self.board.submit(replay)
            self.assert_refused(status, body, 409, "already")
        self.assertEqual(len(self.board.listed()), len(self.games))

    def test_names_holding_markup_or_sql_are_kept_as_text(self):
        for path, replay in self.special:
            status, _, body = self.board.submit(replay)
            self.assertEqual(status, 200, body)
        self.assertEqual(sorted(game["name"] for game in self.board.listed()), sorted(SPECIAL_NAMES))
        status, head, raw = self.board.request("GET", "/api/top?category=unassisted")
        self.assertEqual(head["Content-Type"], "application/json")

    def test_bad_replays_are_refused_and_nothing_is_stored(self):
        path, replay = self.games[1]
        self.assertEqual(self.board.submit(replay)[0], 200)
        head, keys = replay.split("\n130 tap 1\n", 1)[0], "130 tap 1\n" + replay.split("\n130 tap 1\n", 1)[1]
        last_tick = max(int(line.split()[0]) for line in keys.splitlines() if line and line[0].isdigit())
        again = "\n".join(f"{int(l.split(' ', 1)[0]) + last_tick + 200} {l.split(' ', 1)[1]}"
                          for l in keys.splitlines() if l and l[0].isdigit())
        cases = [
            ("a name edited after the game", re.sub(r" type \S+", " type FORGED", replay), 409, "already"),
            ("claims in comments", "# score 32000\n# name HACKER\n" + replay, 409, "already"),
            ("the same game with a pause", with_pause(replay, 300), 409, "already"),
            ("two games", replay + again + "\n", 422, "holds two games"),
            ("junk", "\x00\xffjunk\n", 422, "not a valid game"),
            ("another version", replay.replace("# game-version ", "# game-version 9.9.9-"), 422, "version"),
            ("idling in the menu", head + "\n200000 tap 1\n", 422, "not a valid game"),
            ("a game that never ends", head + "\n130 tap 1\n200 tap f1\n", 422, "not a valid game"),
            ("an empty body", "", 400, "no replay"),
        ]
        for what, text, expected_status, reason in cases:
            with self.subTest(what):
                status, _, body = self.board.submit(text)
                self.assert_refused(status, body, expected_status, reason)
        listed = self.board.listed()
        self.assertEqual(len(listed), 1)
        self.assertEqual(listed[0]["name"], verified(path)["name"])

    def test_a_body_beyond_64_kib_is_refused_after_at_most_the_cap_is_read(self):
        chunk = b"x" * 65536
        for what, head, framing in [
            ("with a length", f"POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: {64 * MIB}\r\n\r\n",
             lambda c: c),
            ("chunked", "POST /api/submit HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n",
             lambda c: b"%x\r\n%s\r\n" % (len(c), c)),
        ]:
            with self.subTest(what):
                started = time.monotonic()
                sent, answer = raw_post(self.board.port, head, lambda s: stream(s, chunk, 64 * MIB, framing))
                # A body of unknown length still coming when the cap is passed cannot be answered: it is cut.
                if answer or what == "with a length":
                    self.assertIn(b" 413 ", answer.split(b"\r\n", 1)[0])
                    self.assertIn(b'"accepted":false', answer)
                self.assertLess(sent, 16 * MIB, "the board read on past the cap")
                self.assertLess(time.monotonic() - started, DEADLINE_SECONDS + 5)
        # One that ends soon past the cap is answered.
        whole = b"%x\r\n%s\r\n0\r\n\r\n" % (2 * len(chunk), chunk * 2)
        _, answer = raw_post(self.board.port, "POST /api/submit HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n",
                             lambda s: s.sendall(whole))
        self.assertIn(b" 413 ", answer.split(b"\r\n", 1)[0])
        self.assertEqual(self.board.listed(), [])

    def test_a_replay_of_64_kib_is_taken_and_one_byte_more_is_refused(self):
        most = 64 * 1024

        def padded(replay, size):
            return (replay + "#" + "x" * (size - len(replay) - 2) + "\n").encode()

        status, _, body = self.board.submit(padded(self.games[0][1], most + 1))
        self.assert_refused(status, body, 413, "64 KiB")
        status, _, body = self.board.submit(padded(self.games[0][1], most))
        self.assertEqual(status, 200, body)
        self.assertTrue(body["accepted"])
        # The same sizes chunked, where no length is announced.
        for size, expected in ((most + 1, b" 413 "), (most, b" 200 ")):
            data = padded(self.games[1][1], size)
            head = "POST /api/submit HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            chunks = [data[at:at + 10000] for at in range(0, len(data), 10000)]
            _, answer = raw_post(self.board.port, head, lambda sock: sock.sendall(
                b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in chunks) + b"0\r\n\r\n"))
            self.assertIn(expected, answer.split(b"\r\n", 1)[0], f"{size} bytes chunked: {answer[:300]}")
        self.assertEqual(len(self.board.listed()), 2)

    def test_a_client_sending_a_byte_a_second_is_cut_at_the_deadline(self):
        def trickle(text):
            def send(sock):
                for byte in text[:DEADLINE_SECONDS * 4]:
                    try:
                        sock.sendall(bytes([byte]))
                    except OSError:
                        break
                    time.sleep(1)
                return 0
            return send

        head = "POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: 60000\r\n\r\n"
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            started = time.monotonic()
            slow = [pool.submit(raw_post, self.board.port, head, trickle(b"#" * 100)) for _ in range(2)]
            slow.append(pool.submit(raw_post, self.board.port, "", trickle(head.encode())))  # the head itself
            time.sleep(0.5)
            quick_started = time.monotonic()
            self.assertEqual(self.board.request("GET", "/api/info")[0], 200)
            self.assertLess(time.monotonic() - quick_started, 1.0, "slow clients held the board")
            for future in slow:
                _, answer = future.result()
                if answer:
                    self.assertIn(b" 408 ", answer.split(b"\r\n", 1)[0])
            self.assertLess(time.monotonic() - started, DEADLINE_SECONDS * 4 - 1, "the deadline did not cut it")
        self.assertEqual(self.board.listed(), [])

    def test_tokens_and_the_live_mark(self):
        status, _, body = self.board.json("POST", "/api/token")
        self.assertEqual(status, 200)
        token = body["token"]
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        # Sent at once, a game of minutes was not played since its token: valid, not live; the token is spent.
        status, _, body = self.board.submit(self.games[2][1], token)
        self.assertEqual((status, body["live"]), (200, False))
        status, _, body = self.board.submit(self.games[3][1], "not-a-token")
        self.assertEqual((status, body["live"]), (200, False))
        self.assertEqual([g["live"] for g in self.board.listed()], [False, False])

    def test_an_entry_taken_down_is_gone_and_stays_refused(self):
        _, replay = self.games[4]
        entry = self.board.submit(replay)[2]["id"]
        removed = subprocess.run([ARGS.board, "--db", self.db, "--remove", str(entry)], capture_output=True, text=True)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual(self.board.request("GET", f"/api/replay/{entry}")[0], 404)
        wait_for(lambda: self.board.listed() == [], "the entry taken down leaves the list")
        self.assert_refused(*self.board.submit(replay)[::2], 409, "already")
        again = subprocess.run([ARGS.board, "--db", self.db, "--remove", str(entry)], capture_output=True, text=True)
        self.assertEqual(again.returncode, 1)

    def test_beyond_the_verifiers_and_their_queue_a_submission_gets_503(self):
        busy = Board(self.db, "--rate-limit", "0", "--verifiers", "1", "--queue", "0")
        try:
            # The dearest refusal: a game played on without keys to its two-hour limit, a key still to come after it.
            never_ends = self.games[0][1].split("\n130 tap 1\n")[0] + "\n130 tap 1\n140000 tap 9\n"
            with concurrent.futures.ThreadPoolExecutor(6) as pool:
                answers = list(pool.map(lambda _: busy.submit(never_ends), range(6)))
            statuses = sorted(status for status, _, _ in answers)
            self.assertIn(503, statuses)
            for status, head, body in answers:
                if status == 503:
                    self.assertEqual(head["Retry-After"], "2")
                    self.assertFalse(body["accepted"])
        finally:
            busy.stop()

    def test_a_stop_signal_ends_a_board_at_once_though_a_client_keeps_its_connection(self):
        other = Board(self.db)
        idle = http.client.HTTPConnection("127.0.0.1", other.port, timeout=30)
        try:
            idle.request("GET", "/api/info")
            idle.getresponse().read()
            started = time.monotonic()
            self.assertEqual(other.stop(), 0)
            self.assertLess(time.monotonic() - started, 2)
        finally:
            idle.close()

    def test_submissions_from_one_address_are_rate_limited(self):
        limited = Board(self.db, "--rate-limit", "1")
        try:
            statuses = [limited.submit("junk")[0] for _ in range(12)]
            self.assertEqual(statuses[0], 422)
            self.assertIn(429, statuses)
        finally:
            limited.stop()

    def test_two_boards_on_one_database_lose_and_double_nothing(self):
        other = Board(self.db, "--rate-limit", "0")
        try:
            boards = [self.board, other]
            jobs = [(boards[(i + k) % 2], replay) for i, (_, replay) in enumerate(self.games) for k in range(2)]
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                statuses = list(pool.map(lambda job: job[0].submit(job[1])[0], jobs))
            self.assertEqual(sorted(statuses), [200] * len(self.games) + [409] * len(self.games))
            for board in boards:  # each board's list takes the other's games within a moment
                wait_for(lambda: len(board.listed()) == len(self.games), "both boards list every game")
                self.assertEqual(len({game["id"] for game in board.listed()}), len(self.games))
        finally:
            other.stop()

    def test_a_head_is_bounded_in_bytes_and_in_lines(self):
        cases = [
            ("a header line of 40 KB", "GET /api/info HTTP/1.1\r\nHost: b\r\nX-Long: " + "a" * 40000 + "\r\n\r\n",
             (431,)),
            ("150 header lines", "GET /api/info HTTP/1.1\r\nHost: b\r\n" + "".join(f"X-{i}: y\r\n" for i in range(150))
             + "\r\n", (431,)),
            ("a path of 40 KB", "GET /" + "a" * 40000 + " HTTP/1.1\r\nHost: b\r\n\r\n", (414, 431)),
        ]
        for what, head, statuses in cases:
            with self.subTest(what):
                with socket.create_connection(("127.0.0.1", self.board.port), timeout=30) as sock:
                    try:
                        sock.sendall(head.encode())
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                    answer = read_all(sock)
                self.assertIn(int(answer.split()[1]), statuses, answer[:200])
        self.assertEqual(self.board.request("GET", "/api/info")[0], 200)

    def test_a_flood_of_header_lines_leaves_the_board_small(self):
        line = b"X-Flood: " + b"f" * 8192 + b"\r\n"
        before = rss_bytes(self.board.process.pid)

        def flood(_):
            sent = 0
            with socket.create_connection(("127.0.0.1", self.board.port), timeout=30) as sock:
                try:
                    sock.sendall(b"GET /api/info HTTP/1.1\r\nHost: b\r\n")
                    while sent < 16 * MIB:  # bounded: the board must have closed long before
                        sock.sendall(line)
                        sent += len(line)
                except (BrokenPipeError, ConnectionResetError, socket.timeout):
                    pass
                return sent, read_all(sock, 10)

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            results = list(pool.map(flood, range(16)))
        grown = rss_bytes(self.board.process.pid) - before
        for sent, answer in results:
            self.assertLess(sent, 16 * MIB, "the board read a head of 16 MiB")
            if answer:
                self.assertIn(b" 431 ", answer.split(b"\r\n", 1)[0])
        # Sixteen floods at once cost the board a few connection buffers, not what they sent.
        self.assertLess(grown, 64 * MIB, f"the board grew by {grown} bytes")
        self.assertEqual(self.board.request("GET", "/api/info")[0], 200)

    def test_idle_and_trickling_connections_leave_normal_requests_alone(self):
        raise_open_files(4096)
        idle, trickling = [], []
        try:
            for i in range(600):  # from four addresses: within each one's share of connections
                sock = connect_from(f"127.0.0.{2 + i % 4}", self.board.port)
                idle.append(sock)
            for i in range(60):
                sock = connect_from(f"127.0.0.{10 + i % 2}", self.board.port)
                sock.sendall(b"GET /api/info HTTP/1.1\r\n")
                trickling.append(sock)
            stop = threading.Event()

            def trickle():
                while not stop.wait(0.5):
                    for sock in trickling:
                        try:
                            sock.send(b"X")
                        except OSError:
                            pass

            feeder = threading.Thread(target=trickle)
            feeder.start()
            try:
                started = time.monotonic()
                statuses = [self.board.request("GET", "/api/top?category=unassisted")[0] for _ in range(30)]
                took = time.monotonic() - started
            finally:
                stop.set()
                feeder.join()
            self.assertEqual(statuses, [200] * 30)
            self.assertLess(took, 20, "normal requests waited behind idle and trickling connections")
            # The trickling ones are cut at their deadline; the idle ones at theirs.
            for sock in trickling[:5] + idle[:5]:
                started = time.monotonic()
                read_all(sock, DEADLINE_SECONDS + 30)
                self.assertLess(time.monotonic() - started, DEADLINE_SECONDS + 20)
        finally:
            for sock in idle + trickling:
                sock.close()

    def test_beyond_an_address_share_of_connections_new_ones_are_closed(self):
        board = Board(self.db, "--connections-per-address", "5")
        held = []
        try:
            held = [connect_from("127.0.0.2", board.port) for _ in range(5)]
            extra = connect_from("127.0.0.2", board.port)
            try:
                extra.sendall(b"GET /api/info HTTP/1.1\r\nHost: b\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed already
            self.assertEqual(read_all(extra, 10), b"", "a sixth connection from one address was served")
            extra.close()
            other = connect_from("127.0.0.3", board.port)
            other.sendall(b"GET /api/info HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
            self.assertEqual(answers_of(read_all(other))[0][0], 200)
            other.close()
        finally:
            for sock in held:
                sock.close()
            board.stop()

    def test_pipelined_requests_are_answered_each_in_order(self):
        requests = [
            b"GET /api/info HTTP/1.1\r\nHost: b\r\n\r\n",
            b"GET /api/replay/999 HTTP/1.1\r\nHost: b\r\n\r\n",
            b"POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: 4\r\n\r\njunk",
            b"GET /api/top?category=nothing HTTP/1.1\r\nHost: b\r\n\r\n",
            b"GET /api/top?category=assisted HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n",
        ]
        with socket.create_connection(("127.0.0.1", self.board.port), timeout=30) as sock:
            sock.sendall(b"".join(requests))
            answers = answers_of(read_all(sock))
        self.assertEqual([status for status, _, _ in answers], [200, 404, 422, 400, 200])
        self.assertEqual(json.loads(answers[4][2])["category"], "assisted")

    def test_a_malformed_or_doubled_length_is_400(self):
        for what, lengths in [
            ("not a number", "Content-Length: abc\r\n"),
            ("negative", "Content-Length: -4\r\n"),
            ("two different", "Content-Length: 4\r\nContent-Length: 5\r\n"),
            ("the same twice", "Content-Length: 4\r\nContent-Length: 4\r\n"),
            ("with chunks", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n"),
        ]:
            with self.subTest(what):
                with socket.create_connection(("127.0.0.1", self.board.port), timeout=30) as sock:
                    sock.sendall(f"POST /api/submit HTTP/1.1\r\nHost: b\r\n{lengths}\r\njunk".encode())
                    answer = read_all(sock)
                self.assertIn(b" 400 ", answer.split(b"\r\n", 1)[0], answer[:300])
        self.assertEqual(self.board.listed(), [])

    def test_a_shed_submission_is_answered_503_once_its_body_is_read(self):
        busy = Board(self.db, "--rate-limit", "0", "--verifiers", "1", "--queue", "0")
        # The dearest refusal: a game played on without keys to its two-hour limit, a key still to come after it.
        never_ends = self.games[0][1].split("\n130 tap 1\n")[0] + "\n130 tap 1\n140000 tap 9\n"
        body = never_ends.encode()

        def half_closed(_):
            with socket.create_connection(("127.0.0.1", busy.port), timeout=60) as sock:
                sock.sendall(b"POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                sock.shutdown(socket.SHUT_WR)
                return answers_of(read_all(sock, 60))

        try:
            with concurrent.futures.ThreadPoolExecutor(24) as pool:
                results = list(pool.map(half_closed, range(24)))
            # Those that take the verifier are answered 422 (a client that closed its side meanwhile may miss
            # that answer, the server ending a connection its client has left); every one shed sees its 503.
            shed = [answers[0] for answers in results if answers and answers[0][0] == 503]
            self.assertTrue(shed, results)
            for status, headers, answer in shed:
                self.assertEqual(headers["retry-after"], "2")
                self.assertFalse(json.loads(answer)["accepted"])
            self.assertLessEqual({answers[0][0] for answers in results if answers} - {503}, {422})
        finally:
            busy.stop()

    def test_the_page_is_served_with_its_types_and_odd_paths_are_refused(self):
        site = os.path.join(self.folder, f"site-{self.id()}")
        os.makedirs(os.path.join(site, "images"), exist_ok=True)
        for name in ("index.html", "main.js", "rebote.wasm", "style.css", ".secret", "images/icon.png"):
            with open(os.path.join(site, name), "w") as page_file:
                page_file.write(name)
        board = Board(self.db, "--site", site)
        try:
            cases = [
                ("/", 200, "text/html"), ("/index.html", 200, "text/html"), ("/main.js", 200, "text/javascript"),
                ("/rebote.wasm", 200, "application/wasm"), ("/style.css", 200, "text/css"),
                ("/images/icon.png", 200, "image/png"), ("/nothing.js", 404, None), ("/.secret", 404, None),
                ("/images/../.secret", 404, None), ("/index.html%00.wasm", 400, None), ("/main%01.js", 400, None),
                ("/main.js%0a", 400, None),
            ]
            for path, expected, kind in cases:
                with self.subTest(path):
                    status, head, data = board.request("GET", path)
                    self.assertEqual(status, expected, data[:200])
                    if kind:
                        self.assertTrue(head["Content-Type"].startswith(kind), head["Content-Type"])
                        self.assertEqual(head["X-Content-Type-Options"], "nosniff")
            # A raw NUL ends the path for the server: what it serves is typed as the file it is.
            with socket.create_connection(("127.0.0.1", board.port), timeout=30) as sock:
                sock.sendall(b"GET /index.html\x00.wasm HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
                [(status, headers, data)] = answers_of(read_all(sock))
            if status == 200:
                self.assertTrue(headers["content-type"].startswith("text/html"))
                self.assertEqual(data, b"index.html")
            else:
                self.assertEqual(status, 400)
        finally:
            board.stop()

    def test_a_trusted_proxy_names_the_client_and_no_one_else_does(self):
        def statuses(board, forwarded):
            return [board.submit_from(forwarded)[0] for forwarded in forwarded]

        trusting = Board(self.db, "--rate-limit", "1", "--trusted-proxy", "127.0.0.9,127.0.0.1")
        plain = Board(self.db, "--rate-limit", "1")
        try:
            # Ten games at once from one address, the eleventh waits: per client behind the proxy.
            self.assertEqual(statuses(trusting, ["127.0.0.21"] * 11)[-1], 429)
            self.assertEqual(statuses(trusting, ["127.0.0.22", "127.0.0.21, 127.0.0.22", "127.0.0.22, 127.0.0.9"]),
                             [422] * 3)  # the right-most that is not a proxy: 127.0.0.22 each time
            self.assertEqual(statuses(trusting, ["127.0.0.21, 127.0.0.23"]), [422])  # a forged left part is not it
            # Without the option the header names no one: every client is the connection's address.
            self.assertEqual(statuses(plain, [f"127.0.1.{i}" for i in range(11)])[-1], 429)
        finally:
            trusting.stop()
            plain.stop()

    def test_a_board_without_its_data_files_does_not_start(self):
        empty = tempfile.mkdtemp(dir=self.folder)
        for extra in (["--data-dir", empty], ["--data-dir", os.path.join(empty, "missing")]):
            with self.subTest(extra[-1]):
                started = subprocess.run([ARGS.board, "--db", self.db, "--port", "0", *extra], capture_output=True,
                                         text=True, timeout=60)
                self.assertNotEqual(started.returncode, 0)
                self.assertEqual(started.stdout, "")
                self.assertRegex(started.stderr, r"data files|not a folder")

    def test_data_files_gone_after_the_start_change_nothing(self):
        data = tempfile.mkdtemp(dir=self.folder)
        for name in ("PINCHA.BIN", "TECLAINT.BIN"):
            shutil.copy(os.path.join(os.path.dirname(ARGS.board), name), data)
        board = Board(self.db, "--rate-limit", "0", "--data-dir", data)
        try:
            shutil.rmtree(data)  # the board verifies with what it loaded as it started
            status, _, body = board.submit(self.games[5][1])
            self.assertEqual(status, 200, body)
        finally:
            board.stop()


class DefaultDeadline(unittest.TestCase):
    """A board given no --deadline: a request has ten seconds from its first byte to its answer."""

    DEFAULT_SECONDS = 10

    def test_a_request_is_cut_at_ten_seconds_and_not_before(self):
        folder = tempfile.mkdtemp(prefix="rebote-board-deadline-")
        board = Board(os.path.join(folder, "board.sqlite"), "--rate-limit", "0", deadline=None)
        try:
            head = "POST /api/submit HTTP/1.1\r\nHost: b\r\nContent-Length: 100\r\nConnection: close\r\n\r\n"

            def trickled(sock):  # a byte a second, never idle long, never done within the deadline
                for _ in range(self.DEFAULT_SECONDS * 4):
                    try:
                        sock.sendall(b"#")
                    except OSError:
                        break
                    time.sleep(1)
                return time.monotonic()

            def in_time(sock):
                for _ in range(4):  # the whole body by about eight seconds in
                    time.sleep(2)
                    sock.sendall(b"#" * 25)
                return time.monotonic()

            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                started = time.monotonic()
                cut = pool.submit(raw_post, board.port, head, trickled, 60)
                kept = pool.submit(raw_post, board.port, head, in_time, 60)
                _, cut_answer = cut.result()
                cut_after = time.monotonic() - started
                _, kept_answer = kept.result()
            self.assertGreater(cut_after, self.DEFAULT_SECONDS - 0.5, "cut before its deadline")
            self.assertLess(cut_after, self.DEFAULT_SECONDS * 3, "not cut at its deadline")
            if cut_answer:
                self.assertIn(b" 408 ", cut_answer.split(b"\r\n", 1)[0])
            self.assertIn(b" 422 ", kept_answer.split(b"\r\n", 1)[0], "a body sent within the deadline is read")
        finally:
            self.assertEqual(board.stop(), 0)
            shutil.rmtree(folder, ignore_errors=True)


class OnSqlite(BoardCases, unittest.TestCase):
    serial = 0

    def new_database(self):
        OnSqlite.serial += 1
        return os.path.join(self.folder, f"board-{OnSqlite.serial}.sqlite")

    def test_a_database_the_board_cannot_write_is_refused_at_its_start(self):
        self.assertEqual(self.board.submit(self.games[0][1])[0], 200)
        self.assertEqual(self.board.stop(), 0)
        folder = os.path.dirname(self.db)
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        for what, path, read_only in [("a file of mode 0444", self.db, 0o444), ("a folder of mode 0555", folder, 0o555)]:
            with self.subTest(what):
                before = os.stat(path).st_mode
                os.chmod(path, read_only)
                try:
                    started = subprocess.run([ARGS.board, "--db", self.db, "--port", "0"], capture_output=True,
                                             text=True, timeout=60)
                finally:
                    os.chmod(path, stat.S_IMODE(before))
                self.assertEqual(started.returncode, 1, started.stdout)
                self.assertEqual(started.stdout, "")
                self.assertIn("read-only", started.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), mode)
        self.board = Board(self.db, "--rate-limit", "0")  # for tearDown; the game is still there
        self.assertEqual(len(self.board.listed()), 1)


class OnPostgres(BoardCases, unittest.TestCase):
    cluster = None
    serial = 0

    @classmethod
    def setUpClass(cls):
        cls.cluster = PostgresCluster()
        cls.url = cls.cluster.__enter__()
        if cls.url is None:
            raise unittest.SkipTest("PostgreSQL is not installed")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.cluster.__exit__()

    def test_a_database_restarted_between_games_loses_none(self):
        games = make_replays(os.path.join(self.folder, f"restarted-{self.id()}"), 22, 3000)
        statuses = []
        for _, replay in games:
            self.cluster.stop()
            self.cluster.start()
            statuses.append(self.board.submit(replay)[0])
        self.assertEqual(statuses, [200] * len(games))
        self.assertEqual(len(self.board.listed()), len(games))

    def test_a_stopped_database_is_503_until_it_is_back(self):
        self.assertEqual(self.board.submit(self.games[0][1])[0], 200)
        self.cluster.stop()
        try:
            for what, answer in [("a game", lambda: self.board.submit(self.games[1][1])),
                                 ("a token", lambda: self.board.json("POST", "/api/token")),
                                 ("a replay", lambda: self.board.json("GET", "/api/replay/1"))]:
                with self.subTest(what):
                    status, head, body = answer()
                    self.assertEqual(status, 503, body)
                    self.assertGreater(int(head["Retry-After"]), 0)
                    self.assertIn("database", body["reason"])
            self.assertEqual(len(self.board.listed()), 1)  # the best games still answered from memory
        finally:
            self.cluster.start()
        self.assertEqual(self.board.submit(self.games[1][1])[0], 200)
        self.assertEqual(len(self.board.listed()), 2)

    def test_a_database_the_board_may_only_read_is_refused_at_its_start(self):
        reader = f"reader_{OnPostgres.serial}"
        grants = [f"CREATE ROLE {reader} LOGIN", f"GRANT SELECT ON ALL TABLES IN SCHEMA public TO {reader}"]
        for grant in grants:
            subprocess.run(["psql", self.db, "-q", "-c", grant], check=True)
        started = subprocess.run([ARGS.board, "--db", self.db.replace("postgres@", f"{reader}@"), "--port", "0"],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(started.returncode, 1, started.stdout)
        self.assertIn("read but not write", started.stderr)
        self.assertEqual(started.stdout, "")

    def new_database(self):
        OnPostgres.serial += 1
        name = f"board_{OnPostgres.serial}"
        subprocess.run(["psql", self.url, "-q", "-c", f"CREATE DATABASE {name}"], check=True)
        return self.url.rsplit("/", 1)[0] + "/" + name


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--board", "--maker", "--rebote", "--base"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
