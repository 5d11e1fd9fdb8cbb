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

    def test_on_phones_every_button_lies_inside_the_screen_and_clear_of_the_rest(self):
        """With the World button in the bar, a game offered to send and its answer, upright and sideways; the World
        view's Close in sight; after Esc the send button beside "Play again"."""
        browser = self.browser
        try:
            for width, height in ((390, 844), (360, 640), (844, 390), (320, 480), (480, 320)):
                with self.subTest(viewport=f"{width}x{height}"):
                    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                            {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
                    browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
                    browser.get(self.url)
                    wait_for(lambda: browser.execute_script("return !!window.rebote"), "the page")
                    self.assertTrue(browser.execute_async_script("rebote.world.ready.then(arguments[0])"))
                    wait_for(lambda: browser.execute_script("return rebote.input === 'menu'"), "the menu")
                    browser.execute_script("rebote.game_finished(arguments[0])", self.replay)
                    self.check_boxes(width, height, "a game offered")
                    browser.find_element(By.ID, "world-send-button").click()
                    wait_for(lambda: browser.execute_script("return rebote.world.last_result"), "the answer")
                    result = browser.find_element(By.ID, "world-result")
                    self.assertLessEqual(result.size["height"], 40, "the answer runs onto more lines")
                    self.check_boxes(width, height, "the answer", ["world-result"])
                    browser.execute_script("rebote.world.last_result = null")

                    browser.find_element(By.ID, "world-open").click()
                    wait_for(lambda: browser.execute_script("return document.getElementById('world').dataset.loaded"),
                             "the World view")
                    close = browser.find_element(By.ID, "world-close")
                    box = close.rect
                    self.assertTrue(box["x"] >= 0 and box["y"] >= 0 and box["x"] + box["width"] <= width
                                    and box["y"] + box["height"] <= height, f"Close is out of sight: {box}")
                    view = browser.find_element(By.ID, "world")
                    headers = [cell.text for cell in view.find_elements(By.TAG_NAME, "th")]
                    self.assertNotIn("", headers, "a column without a header")
                    self.assertIn("live", view.find_element(By.CLASS_NAME, "live-about").text)
                    close.click()
        finally:
            browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def test_after_esc_the_game_is_offered_beside_play_again(self):
        browser = self.browser
        browser.get(self.url)
        wait_for(lambda: browser.execute_script("return !!window.rebote"), "the page")
        self.assertTrue(browser.execute_async_script("rebote.world.ready.then(arguments[0])"))
        wait_for(lambda: browser.execute_script("return rebote.tick() > 115"), "the menu")
        browser.execute_script("rebote.game_finished(arguments[0])", self.replay)
        browser.find_element(By.TAG_NAME, "body").send_keys("\ue00c")  # Esc
        wait_for(lambda: browser.execute_script("return rebote.done"), "the end of the program")
        ended = browser.find_element(By.ID, "ended")
        self.assertTrue(ended.is_displayed())
        send = ended.find_element(By.ID, "world-send-button")
        again = ended.find_element(By.ID, "play-again")
        self.assertTrue(send.is_displayed() and again.is_displayed())
        self.assertLess(abs(send.rect["y"] - again.rect["y"]), again.rect["height"], "not side by side")
        names = [link.get_attribute("download") for link in browser.find_elements(By.CSS_SELECTOR, "#world a")]
        self.assertEqual(names, [])  # the World view is not open
        again.click()
        wait_for(lambda: not browser.execute_script("return rebote.done"), "the program again")
        self.assertFalse(browser.find_element(By.ID, "world-send").is_displayed() and
                         browser.find_element(By.ID, "ended").is_displayed())

    def check_boxes(self, width, height, what, also=()):
        """The buttons shown (the bar, the touch buttons, the send button) lie inside the screen, and none
        meets another or the picture."""
        boxes = self.browser.execute_script("""
            const ids = arguments[0];
            const shown = [document.getElementById('screen'),
                           ...document.querySelectorAll('#bar button, #touch > *, #world-send button'),
                           ...ids.map((id) => document.getElementById(id))]
              .filter((e) => e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
            return shown.map((e) => { const r = e.getBoundingClientRect(); return [e.id, r.x, r.y, r.width, r.height]; });
        """, list(also))
        self.assertIn("world-open", [box[0] for box in boxes], what)
        for i, box in enumerate(boxes):
            self.assertTrue(box[1] >= 0 and box[2] >= 0 and box[1] + box[3] <= width + 0.5
                            and box[2] + box[4] <= height + 0.5, f"{what}: {box} is off the screen")
            for other in boxes[i + 1:]:
                meets = (min(box[1] + box[3], other[1] + other[3]) > max(box[1], other[1]) and
                         min(box[2] + box[4], other[2] + other[4]) > max(box[2], other[2]))
                self.assertFalse(meets, f"{what}: {box} meets {other}")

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
