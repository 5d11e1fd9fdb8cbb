#!/usr/bin/env python3
"""The page's world table in a real headless Chromium against a real rebote-board on 127.0.0.1 (SQLite): a
finished game sent from the page is accepted with its rank, appears in the World view with the score and
fingerprint rebote --verify gives, its name shown as text, and its replay comes back as it was sent.

usage: board_page_test.py --site DIR --board EXE --maker EXE --rebote EXE --base KEYS [unittest options]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By

from browser import start_chromium

ARGS = None
WAIT_SECONDS = 30
MARKUP_NAME = "<b>x</b>"


# Wraps the page's fetch: each request's path and X-Rebote-Token header, and the token a token request was given.
RECORD_REQUESTS = """
window.recorded_requests = [];
const page_fetch = window.fetch;
window.fetch = function (input, init) {
  const url = new URL(input instanceof Request ? input.url : String(input), location.href);
  const headers = new Headers((init && init.headers) || (input instanceof Request ? input.headers : {}));
  const entry = { path: url.pathname, token: headers.get('X-Rebote-Token') };
  window.recorded_requests.push(entry);
  return page_fetch.apply(this, arguments).then((response) => {
    if (entry.path === '/api/token') response.clone().json().then((body) => { entry.given = body.token; });
    return response;
  });
};
"""


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class WorldTableInThePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="rebote-board-page-")
        games = os.path.join(cls.folder, "games")
        subprocess.run([ARGS.maker, ARGS.base, "1", "3000", games, MARKUP_NAME], check=True, stdout=subprocess.DEVNULL)
        cls.replay_path = os.path.join(games, "game-0.replay")
        with open(cls.replay_path) as replay:
            cls.replay = replay.read()
        cls.board = subprocess.Popen([ARGS.board, "--db", os.path.join(cls.folder, "board.sqlite"), "--port", "0",
                                      "--site", ARGS.site], stdout=subprocess.PIPE, text=True)
        cls.url = re.search(r"(http://127\.0\.0\.1:\d+/)", cls.board.stdout.readline()).group(1)
        # An English browser: the world table's texts come through the page's catalogs, as every page text.
        cls.browser = start_chromium(os.path.join(cls.folder, "profile"), "en-US,en")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.board.send_signal(2)
        cls.board.wait(timeout=30)
        cls.board.stdout.close()

    def test_a_game_sent_from_the_page_is_listed_and_plays_back(self):
        truth = json.loads(subprocess.run([ARGS.rebote, "--verify", self.replay_path], capture_output=True,
                                          text=True).stdout.splitlines()[0])
        self.assertTrue(truth["valid"], truth)
        browser = self.browser
        browser.get(self.url)
        wait_for(lambda: browser.execute_script("return !!window.rebote"), "the page")
        self.assertTrue(browser.execute_async_script("rebote.world.ready.then(arguments[0])"))
        # What the page asks of the board, and what the board gives it, as it goes.
        browser.execute_script(RECORD_REQUESTS)
        # The page's side of the program, called as the program calls it at a game's start and end.
        browser.execute_script("rebote.game_started()")
        wait_for(lambda: browser.execute_script("return performance.getEntriesByName(location.origin + "
                                                "'/api/token').length"), "the start token")
        time.sleep(0.2)
        browser.execute_script("rebote.game_finished(arguments[0])", self.replay)
        kept = browser.execute_script("return rebote.games()[0]")
        self.assertEqual(kept["replay"], self.replay)
        self.assertRegex(kept.get("token", ""), r"^[0-9a-f]{32}$")
        send = browser.find_element(By.ID, "world-send-button")
        self.assertTrue(send.is_displayed())
        send.click()
        result = wait_for(lambda: browser.execute_script("return rebote.world.last_result"), "the answer")
        self.assertTrue(result["accepted"], result)
        self.assertEqual((result["score"], result["fingerprint"]), (truth["score"], truth["fingerprint"]))
        self.assertEqual(browser.find_element(By.ID, "world-result").text, "In the world table: #1")
        # The game went to the board with the token the board gave as it started.
        requests = browser.execute_script("return window.recorded_requests")
        given = [r.get("given") for r in requests if r["path"] == "/api/token"]
        sent = [r["token"] for r in requests if r["path"] == "/api/submit"]
        self.assertEqual(len(given), 1, requests)
        self.assertRegex(given[0] or "", r"^[0-9a-f]{32}$")
        self.assertEqual(sent, [given[0]], "the game was not sent with its start token")

        browser.find_element(By.ID, "world-open").click()
        wait_for(lambda: browser.execute_script("return document.getElementById('world').dataset.loaded"),
                 "the World view")
        view = browser.find_element(By.ID, "world")
        self.assertIn("proves that the game followed the rules, not who played it", view.text)
        [row] = view.find_elements(By.CSS_SELECTOR, "tr[data-id]")
        self.assertEqual(row.find_element(By.CSS_SELECTOR, ".name").text, MARKUP_NAME)  # text, not markup
        self.assertEqual(view.find_elements(By.TAG_NAME, "b"), [])
        self.assertEqual(row.find_element(By.CSS_SELECTOR, ".score").text, str(truth["score"]))
        link = row.find_element(By.CSS_SELECTOR, "a, button")
        href = link.get_attribute("href") or f"{self.url}api/replay/{result['id']}"
        played_back = browser.execute_async_script(
            "fetch(arguments[0]).then(r => r.text()).then(arguments[1])", href)
        self.assertEqual(played_back, self.replay)

    def test_a_page_served_without_a_board_shows_no_world_table(self):
        # the same page from a static server: the board's API is not there
        static = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                   ARGS.site], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            port = re.search(r"port (\d+)", static.stdout.readline()).group(1)
            self.browser.get(f"http://127.0.0.1:{port}/")
            wait_for(lambda: self.browser.execute_script("return !!window.rebote"), "the page")
            self.assertFalse(self.browser.execute_async_script("rebote.world.ready.then(arguments[0])"))
            self.assertEqual(self.browser.find_elements(By.ID, "world-open"), [])
        finally:
            static.terminate()
            static.wait(timeout=30)
            static.stdout.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--site", "--board", "--maker", "--rebote", "--base"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
