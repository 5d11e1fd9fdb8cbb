#!/usr/bin/env python3
"""Today's game played in one page and watched live in another, in two real headless Chromiums against a real
rebote-board on 127.0.0.1 (SQLite): the first page plays the day's game (its keys from a script, in real time)
and sends it live, its head naming the day's random state; the World view of the second lists it under
"Playing now", and watching it there shows the first page's pictures of about two seconds earlier, tick for tick,
with the watch bar's pause and its way back to live.

usage: live_page_test.py --site DIR --board EXE --base KEYS [unittest options]
"""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By

from browser import start_chromium

ARGS = None
WAIT_SECONDS = 60
TICKS_A_SECOND = 1193182 / 65536
SAMPLES = 12


def wait_for(condition, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def data_url(text):
    return "data:text/plain;base64," + base64.b64encode(text.encode()).decode()


class TodaysGameWatchedLive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rebote-live-page-")
        cls.board = subprocess.Popen([ARGS.board, "--db", os.path.join(cls.folder, "board.sqlite"), "--port", "0",
                                      "--site", ARGS.site], stdout=subprocess.PIPE, text=True)
        cls.url = re.search(r"(http://127\.0\.0\.1:\d+/)", cls.board.stdout.readline()).group(1)
        cls.player = start_chromium(os.path.join(cls.folder, "player"))
        cls.watcher = start_chromium(os.path.join(cls.folder, "watcher"))

    @classmethod
    def tearDownClass(cls):
        cls.player.quit()
        cls.watcher.quit()
        cls.board.send_signal(2)
        cls.board.wait(timeout=30)
        cls.board.stdout.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def api(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=30) as answer:
            return json.loads(answer.read())

    def picture(self, browser):
        """The page's tick and a digest of its picture, read in one turn of the page."""
        tick, screen = browser.execute_script("return [rebote.tick(), rebote.screen()]")
        return tick, hashlib.sha256(base64.b64decode(screen)).hexdigest() if screen else ""

    def test_a_second_page_watching_live_shows_the_first_pages_pictures_a_moment_later(self):
        today = self.api("/api/daily")
        with open(ARGS.base) as keys:
            script = "".join(line for line in keys if not line.startswith("#"))
        player, watcher = self.player, self.watcher
        player.get(self.url + "?daily=1&script=" + data_url(script))
        wait_for(lambda: player.execute_script("return !!(window.rebote && rebote.tick() > 0)"), "the day's game")

        # The game shows in the World view's "Playing now" of the second page, which follows it from there.
        watcher.get(self.url)
        wait_for(lambda: watcher.execute_script("return !!window.rebote"), "the second page")
        self.assertTrue(watcher.execute_async_script("rebote.world.ready.then(arguments[0])"))
        [game] = wait_for(lambda: self.api("/api/live")["games"], "the game listed as played now")
        with urllib.request.urlopen(self.url + "api/live/" + game["id"], timeout=30) as stream:
            head = ""
            while "event: tick" not in head:
                head += stream.readline().decode()
        self.assertIn(f"data: # random-state {today['random_state']:08X}\n", head)
        watcher.execute_script("rebote.world.show()")
        watch = wait_for(lambda: watcher.find_elements(By.CSS_SELECTOR, "#world-live button[data-live]"),
                         "Playing now in the World view")[0]
        watch.click()
        wait_for(lambda: watcher.execute_script("return !!(window.rebote && rebote.watching.live && rebote.tick() > 0)"),
                 "the game watched live")

        # The player's pictures, by tick, as they are shown; the watcher's, later, are the same ones.
        shown = {}
        lags = []
        matched = 0
        recording_until = time.monotonic() + 5  # the player's pictures of the moments the watcher is to show
        while time.monotonic() < recording_until:
            tick, digest = self.picture(player)
            shown.setdefault(tick, set()).add(digest)
        while len(lags) < SAMPLES:
            for _ in range(10):
                tick, digest = self.picture(player)
                shown.setdefault(tick, set()).add(digest)
            player_tick = player.execute_script("return rebote.tick()")
            tick, digest = self.picture(watcher)
            lags.append((player_tick - tick) / TICKS_A_SECOND)
            if digest in shown.get(tick, set()) | shown.get(tick - 1, set()) | shown.get(tick + 1, set()):
                matched += 1
        self.assertGreater(matched, SAMPLES // 2, f"the watcher's pictures were not the player's (lags {lags})")
        print(f"live_page_test: {matched} of {SAMPLES} pictures matched; lags {[round(lag, 1) for lag in lags]}")
        middle = sorted(lags)[len(lags) // 2]
        self.assertTrue(1.0 <= middle <= 4.0, f"the watcher follows {middle:.1f} s behind, not about two: {lags}")
        self.assertTrue(watcher.execute_script("return rebote.watching.live_until !== null"))

        # The viewer pauses it and goes back to live.
        watcher.find_element(By.ID, "watch-pause").click()
        wait_for(lambda: watcher.execute_script("return rebote.watching.paused"), "the pause")
        paused_at = watcher.execute_script("return rebote.tick()")
        time.sleep(1.5)
        self.assertEqual(watcher.execute_script("return rebote.tick()"), paused_at)
        watcher.find_element(By.ID, "watch-pause").click()
        watcher.find_element(By.ID, "watch-live").click()
        wait_for(lambda: (player.execute_script("return rebote.tick()") - watcher.execute_script("return rebote.tick()"))
                 / TICKS_A_SECOND < 4.0, "back to live")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--site", "--board", "--base"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
