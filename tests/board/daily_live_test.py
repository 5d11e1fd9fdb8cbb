#!/usr/bin/env python3
"""rebote-board's game of the day and its games in play, end to end over HTTP on 127.0.0.1, on SQLite and on a
throwaway PostgreSQL cluster: each day's random state (the same from two boards on one database, never a day
ahead, on a test clock the test moves), the day's table of real replays made from that state, and live games
fed in batches, listed and streamed to watchers as server-sent events.

Usage: daily_live_test.py --board EXE --maker EXE --rebote EXE --base KEYS
"""
import argparse
import concurrent.futures
import datetime
import http.client
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postgres_cluster import PostgresCluster  # noqa: E402

ARGS = None
WAIT_SECONDS = 60
DAY_MS = 86_400_000
# The board's clock in these tests: 2026-12-31 at noon UTC, moved by the test.
NOON_MS = int(datetime.datetime(2026, 12, 31, 12, tzinfo=datetime.timezone.utc).timestamp() * 1000)
HEAD = "# replay-format 1\n# game-version 0.1.0\n# control-keys 75 77 57 59\n"
# A day's state from which the base game's keys, varied, still end in a game with a name: the replay test puts
# it in the database before any board draws the day.
PLAYABLE_STATE = 4


class Clock:
    """The file a board under test reads its wall clock from."""

    def __init__(self, folder, ms):
        self.path = os.path.join(folder, "clock")
        self.set(ms)

    def set(self, ms):
        self.ms = ms
        temporary = self.path + ".new"
        with open(temporary, "w") as out:
            out.write(str(ms))
        os.replace(temporary, self.path)

    def move(self, ms):
        self.set(self.ms + ms)


class Board:
    """One rebote-board on a free port of 127.0.0.1 on the test's clock, stopped by SIGINT at the end."""

    def __init__(self, db, clock):
        self.process = subprocess.Popen([ARGS.board, "--db", db, "--port", "0", "--rate-limit", "0",
                                         "--test-clock", clock.path],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"rebote-board did not start: {line}{self.process.stderr.read()}")
        self.port = int(match.group(1))

    def stop(self):
        self.process.send_signal(2)
        try:
            return self.process.wait(timeout=30)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, json.loads(response.read())
        finally:
            connection.close()

    def token(self):
        status, body = self.request("POST", "/api/token")
        assert status == 200, body
        return body["token"]

    def submit(self, replay, token=None):
        headers = {"Content-Type": "text/plain", **({"X-Rebote-Token": token} if token else {})}
        return self.request("POST", "/api/submit", replay.encode(), headers)

    def feed(self, token, offset, text, tick, last=False):
        headers = {"Content-Type": "text/plain", "X-Rebote-Token": token, "X-Rebote-Offset": str(offset),
                   "X-Rebote-Tick": str(tick), **({"X-Rebote-Last": "1"} if last else {})}
        return self.request("POST", "/api/live", text.encode(), headers)

    def day(self, date=None):
        return self.request("GET", "/api/top?category=daily" + (f"&date={date}" if date else ""))

    def live(self):
        status, body = self.request("GET", "/api/live")
        assert status == 200, body
        return body["games"]


class Watcher:
    """A watcher of a live game: its stream read event by event."""

    def __init__(self, board, game, last_event_id=None, receive_buffer=None):
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(WAIT_SECONDS)
        self.sock.connect(("127.0.0.1", board.port))
        resume = f"Last-Event-ID: {last_event_id}\r\n" if last_event_id is not None else ""
        self.sock.sendall(f"GET /api/live/{game} HTTP/1.1\r\nHost: b\r\n{resume}\r\n".encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n")
        self.status = int(head.split(b" ")[1])
        self.headers = head.decode().lower()
        self.chunked = "transfer-encoding: chunked" in self.headers
        self.text = ""  # the event stream's text so far, unchunked

    def _until(self, mark):
        while mark not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("the board closed the stream")
            self.buffer += data
        part, self.buffer = self.buffer.split(mark, 1)
        return part

    def _more(self):
        if not self.chunked:
            data = self.buffer or self.sock.recv(65536)
            self.buffer = b""
            if not data:
                raise EOFError("the board closed the stream")
            self.text += data.decode()
            return
        size = int(self._until(b"\r\n").split(b";")[0], 16)
        if size == 0:
            raise EOFError("the board ended the stream")
        while len(self.buffer) < size + 2:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("the board closed the stream")
            self.buffer += data
        self.text += self.buffer[:size].decode()
        self.buffer = self.buffer[size + 2:]

    def event(self):
        """The next event as (type, id, data), comments and the retry line passed over."""
        while True:
            while "\n\n" not in self.text:
                self._more()
            block, self.text = self.text.split("\n\n", 1)
            fields = {"data": []}
            for line in block.split("\n"):
                if line.startswith(":") or not line:
                    continue
                name, _, value = line.partition(": ")
                if name == "data":
                    fields["data"].append(value)
                else:
                    fields[name] = value
            if "event" in fields:
                return fields["event"], fields.get("id"), "\n".join(fields["data"])

    def event_of(self, kind):
        while True:
            event = self.event()
            if event[0] == kind:
                return event

    def close(self):
        self.sock.close()


def within(seconds, condition, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.05)


def day_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%d")


def make_replays(folder, count, seed, random_state):
    subprocess.run([ARGS.maker, "--random-state", str(random_state), ARGS.base, str(count), str(seed), folder],
                   check=True, stdout=subprocess.DEVNULL)
    replays = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as replay:
            replays.append(replay.read())
    return replays


def with_random_state(replay, state):
    return re.sub(r"^# random-state [0-9A-F]{8}$", f"# random-state {state:08X}", replay, flags=re.M)


class Cases:
    """The cases; a subclass names the database."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="rebote-daily-test-")
        self.clock = Clock(self.folder, NOON_MS)
        self.db = self.new_database()
        self.board = Board(self.db, self.clock)
        self.boards = [self.board]

    def tearDown(self):
        for board in self.boards:
            self.assertEqual(board.stop(), 0)
        shutil.rmtree(self.folder, ignore_errors=True)

    def another_board(self):
        board = Board(self.db, self.clock)
        self.boards.append(board)
        return board

    def test_every_board_on_one_database_gives_one_state_a_day_and_none_ahead(self):
        other = self.another_board()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda i: (self.board, other)[i % 2].request("GET", "/api/daily"), range(16)))
        self.assertEqual({status for status, _ in answers}, {200})
        today = answers[0][1]
        self.assertEqual(today["date"], "2026-12-31")
        self.assertTrue(0 <= today["random_state"] < 2 ** 32)
        self.assertEqual({json.dumps(body) for _, body in answers}, {json.dumps(today)})

        status, body = self.board.day("2027-01-01")
        self.assertEqual(status, 404, body)  # the day has not begun
        self.assertEqual(self.board.day("2026-12-31-")[0], 400)
        self.clock.set(NOON_MS + DAY_MS // 2 - 1)  # the last millisecond of the day
        self.assertEqual(other.request("GET", "/api/daily")[1], today)
        self.clock.set(NOON_MS + DAY_MS // 2)
        status, tomorrow = other.request("GET", "/api/daily")
        self.assertEqual(tomorrow["date"], "2027-01-01")
        self.assertNotEqual(tomorrow["random_state"], today["random_state"])
        self.assertEqual(self.board.request("GET", "/api/daily")[1], tomorrow)
        status, days = self.board.request("GET", "/api/days")
        self.assertEqual([(d["date"], d["random_state"]) for d in days["days"]],
                         [("2027-01-01", tomorrow["random_state"]), ("2026-12-31", today["random_state"])])
        # A board whose clock is behind never gives the day it has not reached.
        self.clock.set(NOON_MS)
        self.assertEqual(self.board.request("GET", "/api/daily")[1], today)
        self.assertEqual([d["date"] for d in self.board.request("GET", "/api/days")[1]["days"]], ["2026-12-31"])

    def test_a_replay_from_the_days_state_tops_the_days_table_and_other_states_stay_out(self):
        self.keep_day_state("2026-12-31", PLAYABLE_STATE)
        today = self.board.request("GET", "/api/daily")[1]
        self.assertEqual(today["random_state"], PLAYABLE_STATE)
        first, second, third = make_replays(os.path.join(self.folder, "day"), 3, 5000, today["random_state"])
        status, body = self.board.submit(first)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["daily"], {"date": "2026-12-31", "late": False, "rank": 1})
        status, table = self.board.day()
        self.assertEqual(status, 200)
        self.assertEqual(table["date"], "2026-12-31")
        self.assertEqual([(g["id"], g["rank"], g["score"]) for g in table["games"]], [(body["id"], 1, body["score"])])

        # The same keys from another state: another game, perhaps valid, never the day's.
        for state in (today["random_state"] ^ 1, 7):
            status, other = self.board.submit(with_random_state(first, state))
            if status == 200:
                self.assertNotIn("daily", other)
                self.assertNotEqual(other["fingerprint"], body["fingerprint"])
        status, plain = self.board.submit(re.sub(r"^# random-state .*\n", "", first, flags=re.M))
        self.assertNotIn("daily", plain)
        self.assertEqual([g["id"] for g in self.board.day()[1]["games"]], [body["id"]])

        # After midnight: a game whose token was given out that day is in its table, one without is late.
        token = self.board.token()
        self.clock.move(DAY_MS // 2 + 60_000)
        status, in_time = self.board.submit(second, token)
        self.assertEqual((status, in_time["daily"]["late"]), (200, False), in_time)
        status, late = self.board.submit(third)
        self.assertEqual((status, late["daily"]["late"], late["daily"]["rank"]), (200, True, None), late)
        status, table = self.board.day("2026-12-31")
        self.assertEqual(sorted(g["id"] for g in table["games"]), sorted([body["id"], in_time["id"]]))
        self.assertEqual([(g["id"], g["daily"]["late"]) for g in table["late"]], [(late["id"], True)])
        self.assertEqual(self.board.day()[1]["games"], [])  # the new day's table is empty
        status, days = self.board.request("GET", "/api/days")
        yesterday = days["days"][1]
        self.assertEqual((yesterday["date"], yesterday["winner"]["id"]), ("2026-12-31", table["games"][0]["id"]))

    def start_live(self, board, keys="182 down 1\n183 up 1\n", tick=190):
        token = board.token()
        status, body = board.feed(token, 0, HEAD + keys, tick)
        self.assertEqual(status, 200, body)
        return token, body["id"], len(HEAD + keys)

    def test_a_live_game_is_listed_and_streamed_to_watchers_who_may_reconnect(self):
        token, game, length = self.start_live(self.board)
        [listed] = self.board.live()
        self.assertEqual((listed["id"], listed["score"], listed["name"], listed["watchers"]), (game, 0, "", 0))
        self.assertAlmostEqual(listed["seconds"], 190 / 18.2065, places=1)

        watcher = Watcher(self.board, game)
        self.assertEqual(watcher.status, 200)
        self.assertIn("content-type: text/event-stream", watcher.headers)
        kind, event_id, data = watcher.event()
        self.assertEqual((kind, int(event_id), data + "\n"), ("keys", length, HEAD + "182 down 1\n183 up 1\n"))
        self.assertEqual(watcher.event()[0::2], ("tick", "190"))
        self.assertEqual(self.board.live()[0]["watchers"], 1)

        self.clock.move(5000)
        status, body = self.board.feed(token, length, "200 down left\n210 up left\n", 250)
        self.assertEqual((status, body["length"]), (200, length + 26), body)
        self.assertEqual(watcher.event()[0::2], ("keys", "200 down left\n210 up left"))
        self.assertEqual(watcher.event()[0::2], ("tick", "250"))
        watcher.close()

        # A watcher back after losing its connection is given what follows what it has.
        again = Watcher(self.board, game, last_event_id=length + 14)
        self.assertEqual(again.event_of("keys")[0::2], ("keys", "210 up left"))
        status, body = self.board.feed(token, length + 26, "300 down right\n", 300, last=True)
        self.assertEqual(status, 200, body)
        self.assertEqual(again.event_of("keys")[2], "300 down right")
        self.assertEqual(again.event_of("end")[2], "finished")
        self.assertRaises(EOFError, again.event)
        again.close()
        within(WAIT_SECONDS, lambda: self.board.live() == [], "the finished game left the list")
        late = Watcher(self.board, game)  # a finished game is kept a minute for watchers late to its end
        self.assertEqual((late.status, late.event_of("end")[2]), (200, "finished"))
        late.close()
        self.assertEqual(self.board.request("GET", "/api/live/0123456789ab")[0], 404)

    def test_a_slow_watcher_holds_up_neither_the_game_nor_the_others(self):
        token, game, length = self.start_live(self.board)
        slow = Watcher(self.board, game, receive_buffer=2048)  # never read from here on
        keen = Watcher(self.board, game)
        keen.event_of("tick")
        sent = length
        for batch in range(40):
            self.clock.move(1000)
            keys = "".join(f"{300 + batch * 18 + i} down left\n{301 + batch * 18 + i} up left\n" for i in range(12))
            status, body = self.board.feed(token, sent, keys, 300 + batch * 18 + 18)
            self.assertEqual(status, 200, body)
            sent += len(keys)
            self.assertEqual(int(keen.event_of("keys")[1]), sent)
        self.assertEqual(self.board.live()[0]["watchers"], 2)
        slow.close()
        within(WAIT_SECONDS, lambda: self.board.live()[0]["watchers"] == 1, "the slow watcher's place given back")
        keen.close()

    def test_a_game_no_key_comes_for_stops_and_its_stream_ends(self):
        token, game, length = self.start_live(self.board)
        watcher = Watcher(self.board, game)
        watcher.event_of("tick")
        self.clock.move(30_000)
        self.assertEqual(self.board.feed(token, length, "", 700)[0], 200)  # the clock on, no key
        self.clock.move(30_000)
        self.assertEqual(watcher.event_of("end")[2], "no key came for a minute")
        watcher.close()
        self.assertEqual(self.board.live(), [])
        status, body = self.board.feed(token, length, "800 down left\n", 800)
        self.assertEqual(status, 404, body)

    def test_live_games_keep_within_their_bounds(self):
        tokens = [self.board.token() for _ in range(4)]
        statuses = [self.board.feed(token, 0, HEAD, 10)[0] for token in tokens]
        self.assertEqual(statuses, [200, 200, 200, 429])  # a few per address
        cases = [
            ("a token the board never gave", "made-up", 0, HEAD, 10, 404),
            ("a batch that does not follow on", tokens[0], 5, "20 down left\n", 20, 409),
            ("markup-free text only", tokens[0], len(HEAD), "20 down \x07\n", 20, 400),
            ("a clock running ahead of the board's", tokens[0], len(HEAD), "400 down left\n", 400, 422),
        ]
        for what, token, offset, text, tick, expected in cases:
            with self.subTest(what):
                status, body = self.board.feed(token, offset, text, tick)
                self.assertEqual(status, expected, body)
                self.assertTrue(body["reason"])
        self.assertEqual(len(self.board.live()), 2)  # the one past the clock was dropped
        half = "#" * (40 * 1024) + "\n"
        self.assertEqual(self.board.feed(tokens[1], len(HEAD), half, 20)[0], 200)
        status, body = self.board.feed(tokens[1], len(HEAD) + len(half), half, 20)
        self.assertEqual(status, 413, body)  # past a replay's size: dropped
        self.assertEqual(len(self.board.live()), 1)
        self.assertEqual(self.board.feed(self.board.token(), 0, "no head", 0)[0], 400)


class OnSqlite(Cases, unittest.TestCase):
    def new_database(self):
        return os.path.join(self.folder, "board.sqlite")

    def keep_day_state(self, day, state):
        with sqlite3.connect(self.db) as database:
            database.execute("INSERT INTO days (day, random_state, drawn_ms) VALUES (?, ?, 0)", (day, state))


class OnPostgres(Cases, unittest.TestCase):
    cluster = None
    serial = 0

    @classmethod
    def setUpClass(cls):
        cls.cluster = PostgresCluster()
        cls.url = cls.cluster.__enter__()
        if cls.url is None:
            raise unittest.SkipTest("PostgreSQL is not installed")

    @classmethod
    def tearDownClass(cls):
        cls.cluster.__exit__()

    def keep_day_state(self, day, state):
        subprocess.run(["psql", self.db, "-q", "-c",
                        f"INSERT INTO days (day, random_state, drawn_ms) VALUES ('{day}', {int(state)}, 0)"], check=True)

    def new_database(self):
        OnPostgres.serial += 1
        name = f"daily_{OnPostgres.serial}"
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
