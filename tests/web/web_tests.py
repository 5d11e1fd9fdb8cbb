#!/usr/bin/env python3
"""The browser build in a real headless Chromium, served by python3 -m http.server on 127.0.0.1: traces and
screens against the native headless program, keys, touch, pads, sound, storage and the replay download.

usage: web_tests.py --site DIR --rebote NATIVE_REBOTE --node-build JS [--scripts DIR]... [unittest options]
"""
import argparse
import base64
import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import start_chromium

ARGS = None
TICK_SECONDS = 65536 / 1193182
MENU_READY_TICK = 115      # the title is drawn and the menu reads its keys
SCRIPT_TAIL_TICKS = 120    # a scripted run goes on this long after its last key
RUN_TIMEOUT_SECONDS = 90


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.05)


def run_ticks(path):
    """How long a script's run lasts: the --ticks of its '#!' line, else a while after its last key event."""
    last = 0
    with open(path, encoding='utf-8') as script:
        for line in script:
            words = line.split(None, 2)
            if line.startswith('#!') and '--ticks' in line.split():
                options = line.split()
                return int(options[options.index('--ticks') + 1])
            if not words or words[0].startswith('#'):
                continue
            tick = int(words[0])
            if words[1] == 'type':
                tick += 2 * len(words[2].rstrip('\n'))
            last = max(last, tick + 1)
    return last + SCRIPT_TAIL_TICKS


def png_rgba(path):
    """The pixels of a PNG (8-bit grey, RGB, RGBA or palette of 1..8 bits) as RGBA bytes."""
    with open(path, 'rb') as file:
        data = file.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is no PNG'
    at, chunks, idat = 8, {}, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IDAT':
            idat += body
        else:
            chunks[kind] = body
        at += 12 + length
    width, height, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    palette = chunks.get(b'PLTE', b'')
    out = bytearray()
    for line in rows:
        for x in range(width):
            if colour in (0, 3):
                bit = x * depth
                value = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                out += palette[3 * value:3 * value + 3] + b'\xff' if colour == 3 else bytes([value] * 3) + b'\xff'
            elif colour == 2:
                out += line[3 * x:3 * x + 3] + b'\xff'
            else:
                out += line[4 * x:4 * x + 4]
    return width, height, bytes(out)


def frames(trace):
    return [json.loads(line) for line in trace.splitlines() if '"frame"' in line]


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='rebote-web-')
        cls.site = os.path.join(cls.folder, 'site')
        shutil.copytree(ARGS.site, cls.site)
        os.makedirs(os.path.join(cls.site, 'scripts'))
        cls.scripts = []
        for folder in ARGS.scripts:
            for path in sorted(glob.glob(os.path.join(folder, '*.script'))):
                name = os.path.basename(path)
                shutil.copy(path, os.path.join(cls.site, 'scripts', name))
                cls.scripts.append(name)
        cls.downloads = os.path.join(cls.folder, 'downloads')
        os.makedirs(cls.downloads)
        cls.port = free_port()
        cls.origin = 'http://127.0.0.1:%d' % cls.port
        cls.server = subprocess.Popen(['/usr/bin/python3', '-m', 'http.server', '--bind', '127.0.0.1', str(cls.port)],
                                      cwd=cls.site, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(cls.server_answers, 10, 'the page server')
        cls.driver = start_chromium(os.path.join(cls.folder, 'profile'))
        cls.driver.set_page_load_timeout(30)
        cls.driver.set_script_timeout(30)
        cls.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': cls.downloads})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.terminate()
        cls.server.wait(10)
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def server_answers(cls):
        try:
            with socket.create_connection(('127.0.0.1', cls.port), timeout=0.2):
                return True
        except OSError:
            return False

    def setUp(self):
        self.driver.execute_cdp_cmd('Storage.clearDataForOrigin', {'origin': self.origin, 'storageTypes': 'all'})

    # ---- helpers ----
    def load(self, query=''):
        self.driver.get(self.origin + '/index.html' + ('?' + query if query else ''))
        wait_for(lambda: self.js('return !!(window.rebote && rebote.tick)'), 10, 'the page')

    def js(self, code, *args):
        return self.driver.execute_script(code, *args)

    def run_fast(self, script, ticks):
        self.load('script=scripts/%s&ticks=%d&fast=1' % (script, ticks))
        wait_for(lambda: self.js('return rebote.done'), RUN_TIMEOUT_SECONDS, script + ' in the page')
        self.assertEqual(self.js('return rebote.status'), 0, self.js('return rebote.reports'))
        return self.js('return rebote.trace()')

    def native(self, *arguments):
        done = subprocess.run([ARGS.rebote, '--headless', *arguments], cwd=self.folder, capture_output=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr.decode())

    def read(self, name):
        with open(os.path.join(self.folder, name), encoding='utf-8') as file:
            return file.read()

    def wait_tick(self, tick):
        wait_for(lambda: self.js('return rebote.tick()') >= tick, 30, 'tick %d' % tick)

    def wait_screen(self, name):
        wait_for(lambda: '"screen":"%s"' % name in self.js('return rebote.trace()'), 30, 'the screen ' + name)

    def ball_columns_since(self, tick):
        return {f['BALL_X'] for f in frames(self.js('return rebote.trace()')) if f['tick'] >= tick}

    def storage(self, key):
        return self.js('return localStorage.getItem(arguments[0])', key)


class ScriptedRuns(WebPage):
    def test_traces_and_last_screens_equal_the_native_run(self):
        self.assertTrue(self.scripts, 'no scripts to run')
        screens_compared = 0
        for name in self.scripts:
            with self.subTest(script=name):
                self.setUp()  # keys redefined by one script are not the next one's
                ticks = run_ticks(os.path.join(self.site, 'scripts', name))
                shot = os.path.join(self.folder, name + '.png')
                self.native('--script', os.path.join(self.site, 'scripts', name), '--ticks', str(ticks),
                            '--trace', 'native.jsonl', '--screenshot', '%d:%s' % (ticks, shot))
                self.assertEqual(self.run_fast(name, ticks), self.read('native.jsonl'))
                if not os.path.exists(shot):
                    continue  # the program ended before: there is no screen at that tick
                width, height, pixels = png_rgba(shot)
                self.assertEqual(self.js('return rebote.screen_size()'), [width, height])
                self.assertTrue(base64.b64decode(self.js('return rebote.screen()')) == pixels,
                                'the last screen differs from the native screenshot')
                screens_compared += 1
        self.assertGreater(screens_compared, 0)

    def test_the_core_built_for_node_gives_the_native_trace_and_screen(self):
        for data in ('PINCHA.BIN', 'TECLAINT.BIN'):
            shutil.copy(os.path.join(os.path.dirname(ARGS.rebote), data), self.folder)
        for name in self.scripts:
            with self.subTest(script=name):
                script = os.path.join(self.site, 'scripts', name)
                ticks = run_ticks(script)
                outputs = {}
                for program, command in (('native', [ARGS.rebote]),
                                         ('node', ['node', '--no-experimental-fetch', ARGS.node_build])):
                    trace, shot = os.path.join(self.folder, program + '.jsonl'), os.path.join(self.folder, program + '.png')
                    if os.path.exists(shot):
                        os.remove(shot)
                    done = subprocess.run([*command, '--headless', '--script', script, '--ticks', str(ticks), '--trace',
                                           trace, '--screenshot', '%d:%s' % (ticks, shot)], cwd=self.folder,
                                          capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    outputs[program] = (self.read(trace), png_rgba(shot) if os.path.exists(shot) else None)
                self.assertEqual(outputs['node'], outputs['native'])

    def test_a_bad_script_is_reported_with_status_2(self):
        with open(os.path.join(self.site, 'scripts', 'bad.script'), 'w') as bad:
            bad.write('10 press nothing\n')
        self.load('script=scripts/bad.script&fast=1')
        wait_for(lambda: self.js('return rebote.done'), 10, 'the end')
        self.assertEqual(self.js('return rebote.status'), 2)
        self.assertIn('bad.script', ' '.join(self.js('return rebote.reports')))


class Storage(WebPage):
    def test_a_record_survives_a_reload(self):
        self.run_fast('record_game.script', 3500)
        stored = self.storage('rebote.records')
        self.assertIn('5590 WEB', stored)
        with open(os.path.join(self.folder, 'records'), 'w', encoding='utf-8') as file:
            file.write(stored)
        ticks = run_ticks(os.path.join(self.site, 'scripts', 'show_records.script'))
        self.run_fast('show_records.script', ticks)
        self.assertIn('#   ' + stored.splitlines()[-6], self.js('return rebote.replay()'))
        self.native('--script', os.path.join(self.site, 'scripts', 'show_records.script'), '--ticks', str(ticks),
                    '--records', 'records', '--screenshot', '%d:records.png' % ticks)
        self.assertTrue(base64.b64decode(self.js('return rebote.screen()')) ==
                        png_rgba(os.path.join(self.folder, 'records.png'))[2], 'the table shown is not the stored one')

    def test_a_finished_game_is_kept_as_a_replay_that_verifies(self):
        self.run_fast('record_game.script', 3500)
        games = json.loads(self.storage('rebote.games'))
        self.assertEqual(len(games), 1)
        with open(os.path.join(self.folder, 'game.replay'), 'w', encoding='utf-8') as file:
            file.write(games[0]['replay'])
        done = subprocess.run([ARGS.rebote, '--verify', 'game.replay'], cwd=self.folder, capture_output=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        verdict = json.loads(done.stdout)
        self.assertEqual(done.returncode, 0, verdict)
        self.assertEqual((verdict['valid'], verdict['score'], verdict['name']), (True, 5590, 'WEB'))
        self.assertFalse(self.driver.find_element(By.ID, 'games').get_attribute('hidden'))

    def test_redefined_keys_come_back(self):
        self.assertEqual(self.ball_columns(), 1, 'D moved the ball with the default keys')
        self.run_fast('redefine_keys.script', 300)
        self.assertEqual(self.storage('rebote.keys'), 'IZQUIERDA 30\nDERECHA 32\nSALTO 17\nPAUSA 25\n')
        self.assertGreater(self.ball_columns(), 10, 'D did not move the ball after a reload')

    def ball_columns(self):
        return len({f['BALL_X'] for f in frames(self.run_fast('play_with_d.script', 420))})

    def test_damaged_entries_are_reported_and_left_as_they_are(self):
        self.load('fast=1&ticks=1')
        damaged = {'rebote.records': 'rebote-records 1\n99999 X\n', 'rebote.keys': 'nonsense'}
        for key, text in damaged.items():
            self.js('localStorage.setItem(arguments[0], arguments[1])', key, text)
        self.run_fast('redefine_keys.script', 300)
        reports = ' '.join(self.js('return rebote.reports'))
        self.assertIn('is not a high-score file', reports)
        self.assertIn('does not hold the four control keys', reports)
        for key, text in damaged.items():
            self.assertEqual(self.storage(key), text)


class LivePlay(WebPage):
    def test_keys_play_a_game_and_the_downloaded_replay_gives_the_same_trace(self):
        self.load()
        self.wait_tick(MENU_READY_TICK)
        actions = ActionChains(self.driver)
        actions.send_keys('1').perform()
        self.wait_screen('JUGAR')
        started = self.js('return rebote.tick()')
        for key, seconds in ((Keys.ARROW_RIGHT, 1.0), (Keys.SPACE, 0.6), (Keys.ARROW_LEFT, 0.5)):
            ActionChains(self.driver).key_down(key).perform()
            time.sleep(seconds)
            ActionChains(self.driver).key_up(key).perform()
        self.assertGreater(len(self.ball_columns_since(started)), 3, 'the arrows did not move the ball')
        ActionChains(self.driver).key_down(Keys.ESCAPE).perform()
        wait_for(lambda: self.js('return rebote.done'), 10, 'Esc to end the game')
        ActionChains(self.driver).key_up(Keys.ESCAPE).perform()
        self.assertEqual(self.js('return rebote.status'), 0)
        self.driver.find_element(By.ID, 'replay').click()
        download = os.path.join(self.downloads, 'rebote-replay.script')
        wait_for(lambda: os.path.exists(download) and os.path.getsize(download) > 0, 10, 'the replay download')
        with open(download, encoding='utf-8') as file:
            replay = file.read()
        self.assertEqual(replay, self.js('return rebote.replay()'))
        self.native('--script', download, '--trace', 'replayed.jsonl')
        self.assertEqual(self.read('replayed.jsonl'), self.js('return rebote.trace()'))

    def test_losing_the_focus_lets_go_of_held_keys(self):
        self.load()
        self.wait_tick(MENU_READY_TICK)
        ActionChains(self.driver).send_keys('1').perform()
        self.wait_screen('JUGAR')
        ActionChains(self.driver).key_down(Keys.ARROW_RIGHT).perform()
        try:
            time.sleep(0.5)
            self.js("window.dispatchEvent(new Event('blur'))")
            lost_at = self.js('return rebote.tick()')
            time.sleep(1.0)
            self.assertEqual(len(self.ball_columns_since(lost_at + 2)), 1, 'the ball moved on after the focus went')
        finally:
            ActionChains(self.driver).key_up(Keys.ARROW_RIGHT).perform()

    def test_the_audio_worklet_hears_the_menu_tune(self):
        self.load()
        wait_for(lambda: self.js('return rebote.audio.nonsilent > 0'), 20, 'sound in the worklet')
        self.assertEqual(self.js('return rebote.audio.kind'), 'worklet')
        self.assertGreater(self.js('return rebote.audio.played'), 0)

    def test_without_audio_worklets_a_script_processor_plays(self):
        added = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                            {'source': 'delete window.AudioWorkletNode;'})
        try:
            self.load()
            wait_for(lambda: self.js('return rebote.audio.nonsilent > 0'), 20, 'sound in the script processor')
            self.assertEqual(self.js('return rebote.audio.kind'), 'script-processor')
            self.assertGreater(self.js('return rebote.audio.played'), 0)
        finally:
            self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', added)

    def test_a_hidden_tab_stops_the_clock(self):
        self.load()
        self.wait_tick(20)
        hide = ("window.hidden_now = arguments[0];"
                "Object.defineProperty(document, 'hidden', {configurable: true, get: () => window.hidden_now});"
                "document.dispatchEvent(new Event('visibilitychange'));")
        self.js(hide, True)
        time.sleep(0.2)
        hidden_at = self.js('return rebote.tick()')
        time.sleep(1.5)
        self.assertLessEqual(self.js('return rebote.tick()') - hidden_at, 1)
        self.js(hide, False)
        shown_at = time.monotonic()
        time.sleep(1.0)
        ran = self.js('return rebote.tick()') - hidden_at
        elapsed_ticks = (time.monotonic() - shown_at) / TICK_SECONDS
        self.assertGreater(ran, 0.5 * elapsed_ticks)
        self.assertLess(ran, elapsed_ticks + 4, 'the clock caught up the hidden time')

    def test_a_gamepad_starts_a_game_and_moves_the_ball(self):
        fake = ("window.pad_pressed = new Set();"
                "navigator.getGamepads = () => [{index: 0, axes: [0, 0], buttons: Array.from({length: 17},"
                " (_, i) => ({pressed: window.pad_pressed.has(i)}))}];")
        added = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': fake})
        try:
            self.load()
            self.wait_tick(MENU_READY_TICK)
            self.hold_pad_button(0, 0.3)  # the south button plays from the menu
            self.wait_screen('JUGAR')
            started = self.js('return rebote.tick()')
            time.sleep(0.5)
            self.assertEqual(len(self.ball_columns_since(started)), 1)
            self.hold_pad_button(15, 1.0)  # the d-pad's right
            self.assertGreater(len(self.ball_columns_since(started)), 3, 'the d-pad did not move the ball')
        finally:
            self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', added)

    def hold_pad_button(self, button, seconds):
        self.js('window.pad_pressed.add(arguments[0])', button)
        time.sleep(seconds)
        self.js('window.pad_pressed.delete(arguments[0])', button)

    def test_touch_buttons_start_a_game_and_move_the_ball(self):
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
        try:
            self.load()
            self.assertTrue(self.driver.find_element(By.ID, 'touch-right').is_displayed())
            self.wait_tick(MENU_READY_TICK)
            self.touch('[data-text="1"]', 0.2)
            self.wait_screen('JUGAR')
            started = self.js('return rebote.tick()')
            self.touch('#touch-right', 1.0)
            self.assertGreater(len(self.ball_columns_since(started)), 3, 'the touch button did not move the ball')
        finally:
            self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def touch(self, selector, seconds):
        box = self.js('const r = document.querySelector(arguments[0]).getBoundingClientRect();'
                      'return [r.x + r.width / 2, r.y + r.height / 2];', selector)
        point = {'x': box[0], 'y': box[1], 'id': 1}
        self.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [point]})
        time.sleep(seconds)
        self.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})


class Languages(WebPage):
    """The page's language: the browser's first language the game speaks, a choice kept in localStorage, or
    lang= in the query; the game's texts and the page's own in it. The other tests' browser is Spanish."""

    MENU_TICK = 200

    def page_language(self, driver):
        return driver.execute_script('return [document.documentElement.lang, '
                                     'document.getElementById("fullscreen").textContent, '
                                     'document.getElementById("overlay").textContent]')

    def menu_equals_native(self, driver, language):
        wait_for(lambda: driver.execute_script('return !!(window.rebote && rebote.done)'), RUN_TIMEOUT_SECONDS,
                 'the menu in the page')
        shot = os.path.join(self.folder, 'menu-%s.png' % language)
        self.native('--language', language, '--ticks', str(self.MENU_TICK), '--screenshot',
                    '%d:%s' % (self.MENU_TICK, shot))
        self.assertTrue(base64.b64decode(driver.execute_script('return rebote.screen()')) == png_rgba(shot)[2],
                        'the menu in the page is not the native one in ' + language)

    def test_an_english_browser_opens_in_english_a_spanish_one_in_spanish(self):
        english = start_chromium(os.path.join(self.folder, 'profile-en'), 'en-GB,en')
        try:
            english.set_page_load_timeout(30)
            english.get(self.origin + '/index.html?fast=1&ticks=%d' % self.MENU_TICK)
            self.assertEqual(self.page_language(english), ['en', 'Fullscreen', 'press a key or click to play'])
            self.menu_equals_native(english, 'en')
        finally:
            english.quit()
        self.load('fast=1&ticks=%d' % self.MENU_TICK)
        self.assertEqual(self.page_language(self.driver),
                         ['es', 'Pantalla completa', 'pulsa una tecla o haz clic para jugar'])
        self.menu_equals_native(self.driver, 'es')

    def test_the_chosen_language_is_kept_and_lang_in_the_query_comes_first(self):
        self.load('fast=1&ticks=1')
        self.js('const s = document.getElementById("language"); s.value = "en";'
                's.dispatchEvent(new Event("change"));')
        wait_for(lambda: self.js('return document.readyState === "complete" && document.documentElement.lang') == 'en',
                 10, 'the page in English after the choice')
        self.assertEqual(self.storage('rebote.language'), 'en')
        self.load('fast=1&ticks=%d' % self.MENU_TICK)
        self.assertEqual(self.page_language(self.driver)[:2], ['en', 'Fullscreen'])
        self.menu_equals_native(self.driver, 'en')
        self.load('lang=es&fast=1&ticks=1')
        self.assertEqual(self.page_language(self.driver)[:2], ['es', 'Pantalla completa'])
        names = self.js('return [...document.querySelectorAll("#language option")].map(o => o.textContent)')
        self.assertEqual(names, ['Español', 'English'])


class CountingResult(unittest.TextTestResult):
    def stopTestRun(self):
        super().stopTestRun()
        failed = len(self.failures) + len(self.errors) + len(self.unexpectedSuccesses)
        self.stream.writeln('web: %d passed, %d failed' % (self.testsRun - failed, failed))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--site', required=True)
    parser.add_argument('--rebote', required=True)
    parser.add_argument('--node-build', required=True)
    parser.add_argument('--scripts', action='append', default=[])
    ARGS, rest = parser.parse_known_args()
    ARGS.site, ARGS.rebote, ARGS.node_build = (os.path.abspath(p) for p in (ARGS.site, ARGS.rebote, ARGS.node_build))
    if not ARGS.scripts:
        ARGS.scripts = [os.path.join(os.path.dirname(os.path.abspath(__file__)), 'scripts')]
    ARGS.scripts = [os.path.abspath(p) for p in ARGS.scripts]
    found = [os.path.basename(p) for folder in ARGS.scripts for p in sorted(glob.glob(os.path.join(folder, '*.script')))]
    print('web: scripts compared with the native run: ' + ', '.join(found), flush=True)
    runner = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2)
    program = unittest.main(argv=[sys.argv[0], *rest], testRunner=runner, exit=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
