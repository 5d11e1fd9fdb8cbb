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
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import unittest
import zlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from browser import COMMAND_SECONDS, start_chromium

ARGS = None
TICK_SECONDS = 65536 / 1193182
MENU_READY_TICK = 115      # the title is drawn and the menu reads its keys
SCRIPT_TAIL_TICKS = 120    # a scripted run goes on this long after its last key
RUN_TIMEOUT_SECONDS = 90
RECORD_TYPED_TICK = 3300  # record_game.script types its name from here on
TWO_GAMES_KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'replays', 'two_games.keys')
# No test takes a third of this even on a busy machine; one still running then is stopped and fails, saying
# where it waited, and the next test gets a new browser.
TEST_SECONDS = 3 * COMMAND_SECONDS + 2 * RUN_TIMEOUT_SECONDS


class TestStalled(AssertionError):
    pass


def stop_stalled_test(signal_number, frame):
    raise TestStalled('the test did not finish within %d s; it was waiting in:\n%s'
                      % (TEST_SECONDS, ''.join(traceback.format_stack(frame))))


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


def page_files(*kinds):
    """The names web/files.txt lists for the page, of the kinds asked for."""
    listed = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web', 'files.txt')
    with open(listed, encoding='utf-8') as file:
        lines = [line.split() for line in file if line.strip() and not line.startswith('#')]
    return [name for kind, name in lines if kind in kinds]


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
        cls.start_browser()

    @classmethod
    def start_browser(cls):
        cls.driver = start_chromium(os.path.join(cls.folder, 'profile'))
        cls.driver.set_page_load_timeout(30)
        cls.driver.set_script_timeout(30)
        cls.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': cls.downloads})

    @classmethod
    def stop_browser(cls):
        try:
            cls.driver.quit()
        except Exception:  # a browser that stopped answering: its driver goes, and the browser with it
            cls.driver.service.process.kill()
            cls.driver.service.process.wait(10)

    @classmethod
    def tearDownClass(cls):
        cls.stop_browser()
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

    def run(self, result=None):
        previous = signal.signal(signal.SIGALRM, stop_stalled_test)
        signal.alarm(TEST_SECONDS)
        stalled = False
        try:
            outcome = super().run(result)
            stalled = result is not None and any(
                test is self and ('TestStalled' in text or 'BrowserStalled' in text)
                for test, text in result.failures + result.errors)
            return outcome
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)
            if stalled:
                type(self).stop_browser()
                type(self).start_browser()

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

    def verdicts(self, replays):
        """rebote --verify's verdicts on the given replays' texts, in their order."""
        names = []
        for number, replay in enumerate(replays):
            names.append('game-%d.replay' % number)
            with open(os.path.join(self.folder, names[-1]), 'w', encoding='utf-8') as file:
                file.write(replay)
        done = subprocess.run([ARGS.rebote, '--verify', *names], cwd=self.folder, capture_output=True, text=True,
                              timeout=RUN_TIMEOUT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def test_a_finished_game_is_kept_as_a_replay_that_verifies(self):
        self.run_fast('record_game.script', 3500)
        games = json.loads(self.storage('rebote.games'))
        self.assertEqual(len(games), 1)
        verdict = self.verdicts([games[0]['replay']])[0]
        self.assertEqual((verdict['valid'], verdict['score'], verdict['name']), (True, 5590, 'WEB'))
        self.assertFalse(self.driver.find_element(By.ID, 'games').get_attribute('hidden'))

    def test_each_game_of_a_visit_is_kept_as_its_own_replay(self):
        shutil.copy(TWO_GAMES_KEYS, os.path.join(self.site, 'scripts', 'two_games.script'))
        self.run_fast('two_games.script', 7800)
        games = json.loads(self.storage('rebote.games'))  # the newest first
        self.assertEqual(len(games), 2)
        first, second = games[1]['replay'], games[0]['replay']
        self.assertNotIn('# random-state', first)
        self.assertRegex(second, r'\n# random-state [0-9A-F]{8}\n')
        self.assertIn('# starting-record 1 1175 RAS\n', second)  # the table the first game left
        verdicts = self.verdicts([first, second])
        self.assertEqual([(v['valid'], v['name']) for v in verdicts], [(True, 'RAS'), (True, 'ZW')], verdicts)
        self.assertNotEqual(verdicts[0]['fingerprint'], verdicts[1]['fingerprint'])

    def test_the_kept_games_stay_at_the_last_twenty(self):
        self.load('fast=1&ticks=1')
        older = [{'when': 1766700000000 - 60000 * n, 'replay': '# an older game, %d\n' % n} for n in range(24)]
        self.js('localStorage.setItem("rebote.games", arguments[0])', json.dumps(older))
        self.run_fast('record_game.script', 3500)
        games = json.loads(self.storage('rebote.games'))
        self.assertEqual(len(games), 20)
        self.assertIn('# replay-format', games[0]['replay'])  # the newest first: the game just played
        self.assertEqual([game['replay'] for game in games[1:]], [game['replay'] for game in older[:19]])
        options = self.driver.find_elements(By.CSS_SELECTOR, '#games option')
        self.assertEqual(len([o for o in options if o.get_attribute('value') != '']), 20)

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


class TwoTabs(WebPage):
    """Two windows of one profile playing at once: each record is merged into what the other stored."""
    ROUNDS = int(os.environ.get('REBOTE_WEB_TAB_ROUNDS', '5'))
    LEAD_TICKS = 120000

    def test_two_tabs_that_both_make_a_record_keep_both(self):
        with open(os.path.join(self.site, 'scripts', 'record_game.script'), encoding='utf-8') as file:
            game = file.read()
        # The first tab waits LEAD_TICKS in the menu before it plays: the second tab starts, and reads the
        # stored table, while the first is still playing, and keeps its record first.
        for name, lead in (('TAB1', self.LEAD_TICKS), ('TAB2', 0)):
            with open(os.path.join(self.site, 'scripts', name + '.script'), 'w', encoding='utf-8') as file:
                for line in game.replace('type WEB', 'type ' + name).splitlines(keepends=True):
                    words = line.split(' ', 1)
                    file.write('%d %s' % (int(words[0]) + lead, words[1]) if words[0].isdigit() else line)
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window('window')
        second = self.driver.current_window_handle
        try:
            for round_number in range(self.ROUNDS):
                with self.subTest(round=round_number):
                    self.setUp()
                    for window, name, lead in ((first, 'TAB1', self.LEAD_TICKS), (second, 'TAB2', 0)):
                        self.driver.switch_to.window(window)
                        self.load('script=scripts/%s.script&ticks=%d&fast=1' % (name, 3500 + lead))
                    self.driver.switch_to.window(first)
                    self.assertLess(self.js('return rebote.tick()'), RECORD_TYPED_TICK + self.LEAD_TICKS,
                                    'the second tab read the table after the first had kept its record')
                    for window in (first, second):
                        self.driver.switch_to.window(window)
                        wait_for(lambda: self.js('return rebote.done'), RUN_TIMEOUT_SECONDS, 'both tabs')
                        self.assertEqual(self.js('return rebote.status'), 0, self.js('return rebote.reports'))
                    stored = self.storage('rebote.records')
                    self.assertIn(' TAB1\n', stored)
                    self.assertIn(' TAB2\n', stored)
        finally:
            self.driver.switch_to.window(second)
            self.driver.close()
            self.driver.switch_to.window(first)


class SmallerStorageCases(WebPage):
    def test_a_stored_entry_with_a_nul_is_reported_for_what_it_holds(self):
        self.load('fast=1&ticks=1')
        self.js('localStorage.setItem("rebote.records", "rebote-records 1\\n300 O\\u0000D\\n")')
        self.run_fast('redefine_keys.script', 300)
        reports = ' '.join(self.js('return rebote.reports'))
        self.assertIn('rebote.records is not a high-score file', reports)
        self.assertNotIn('no line end', reports)
        self.assertNotIn('/saved/', reports)

    def test_a_full_storage_fails_the_run(self):
        self.load('fast=1&ticks=1')
        self.js('try { localStorage.setItem("filler", "x".repeat(12 * 1024 * 1024)); } catch (e) {}')
        self.js('for (let size = 4 * 1024 * 1024; size > 0; size = Math.floor(size / 2)) {'
                ' try { for (let i = 0; ; ++i) localStorage.setItem("filler" + size + "_" + i, "y".repeat(size)); }'
                ' catch (e) {} }')
        self.load('script=scripts/record_game.script&ticks=3500&fast=1')
        wait_for(lambda: self.js('return rebote.done'), RUN_TIMEOUT_SECONDS, 'the run')
        self.assertEqual(self.js('return rebote.status'), 1, self.js('return rebote.reports'))
        self.assertIn('rebote.records', ' '.join(self.js('return rebote.reports')))

    def test_an_empty_script_query_names_no_script(self):
        self.load('script=&fast=1')
        wait_for(lambda: self.js('return rebote.done'), 10, 'the end')
        self.assertEqual(self.js('return rebote.status'), 2)
        self.assertIn('no nombra ningún guion', ' '.join(self.js('return rebote.reports')))

    def test_a_script_of_other_bytes_is_read_as_its_bytes(self):
        with open(os.path.join(self.site, 'scripts', 'latin1.script'), 'wb') as bad:
            bad.write(b'10 tap caf\xe9\n')
        self.load('script=scripts/latin1.script&fast=1')
        wait_for(lambda: self.js('return rebote.done'), 10, 'the end')
        self.assertEqual(self.js('return rebote.status'), 2)
        self.assertIn('caf\\xE9', ' '.join(self.js('return rebote.reports')))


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
        self.driver.find_element(By.ID, 'help-open').click()  # the replay is offered in the help panel
        self.driver.find_element(By.ID, 'replay').click()
        download = os.path.join(self.downloads, 'rebote-replay.script')
        wait_for(lambda: os.path.exists(download) and os.path.getsize(download) > 0, 10, 'the replay download')
        with open(download, encoding='utf-8') as file:
            replay = file.read()
        self.assertEqual(replay, self.js('return rebote.replay()'))
        self.native('--script', download, '--trace', 'replayed.jsonl')
        self.assertEqual(self.read('replayed.jsonl'), self.js('return rebote.trace()'))

    def test_after_esc_play_again_starts_the_program_again_in_the_same_page(self):
        self.load()
        self.js('window.same_page = true')  # gone with a reload
        self.wait_tick(MENU_READY_TICK)
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        wait_for(lambda: self.js('return rebote.done'), 10, 'Esc to end the program')
        self.assertEqual(self.js('return rebote.status'), 0)
        again = self.driver.find_element(By.ID, 'play-again')
        self.assertTrue(again.is_displayed())
        self.assertEqual(self.js('return document.activeElement.id'), 'play-again')
        self.assertEqual(self.driver.find_element(By.ID, 'ended-text').text, 'El juego ha terminado.')
        for run in ('with a click', 'with Enter'):
            with self.subTest(run=run):
                if run == 'with a click':
                    again.click()
                else:
                    ActionChains(self.driver).send_keys(Keys.ENTER).perform()  # the button has the focus
                wait_for(lambda: not self.js('return rebote.done') and self.js('return rebote.tick()') > 0, 20,
                         'the program again')
                self.assertFalse(again.is_displayed())
                self.assertTrue(self.js('return window.same_page === true'), 'the page was loaded again')
                self.assertTrue(self.js('return rebote.trace()').startswith('{"tick":0,"screen":"START_UP"}'))
                self.wait_tick(MENU_READY_TICK)
                ActionChains(self.driver).send_keys('1').perform()
                self.wait_screen('JUGAR')  # the new run plays
                ActionChains(self.driver).key_down(Keys.ESCAPE).perform()
                wait_for(lambda: self.js('return rebote.done'), 10, 'Esc to end the game')
                ActionChains(self.driver).key_up(Keys.ESCAPE).perform()
                wait_for(lambda: again.is_displayed(), 10, 'Play again, offered again')

    def test_every_key_of_the_keyboard_replays_as_the_page_took_it(self):
        """Every key the page knows, pressed in the name entry and in the menu after it, then the name ended with
        the keypad's Enter: the kept game verifies with the name and the page's keys replay to its trace."""
        # In real time, so that the keys typed come at the game's pace: the six phases cleared with Ctrl and the
        # keypad's minus, then the key after the congratulations; the name entry waits for the keys below.
        with open(os.path.join(self.site, 'scripts', 'won_to_the_name.script'), 'w', encoding='utf-8') as script:
            script.write('130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n300 tap space\n')
        self.load('script=scripts/won_to_the_name.script')
        wait_for(lambda: self.js("return rebote.input === 'text'"), RUN_TIMEOUT_SECONDS, 'the name entry')
        # A key as a keyboard sends it: its code, what it types (a character key's text), its up.
        def press(code, key, text=''):
            for kind in ('keyDown' if text else 'rawKeyDown', 'keyUp'):
                event = {'type': kind, 'code': code, 'key': key}
                if text and kind == 'keyDown':
                    event['text'] = text
                self.driver.execute_cdp_cmd('Input.dispatchKeyEvent', event)
            time.sleep(0.12)  # about two clock ticks: the page's key queue drops none
        typing = [('Key' + c, c.lower(), c.lower()) for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZ']
        typing += [('Digit%d' % d, str(d), str(d)) for d in range(10)]
        typing += [(code, key, key) for code, key in (
            ('Minus', '-'), ('Equal', '='), ('BracketLeft', '['), ('BracketRight', ']'), ('Backslash', '\\'),
            ('Semicolon', ';'), ('Quote', "'"), ('Backquote', '`'), ('Comma', ','), ('Period', '.'), ('Slash', '/'),
            ('IntlBackslash', '<'), ('Space', ' '), ('NumpadDivide', '/'), ('NumpadMultiply', '*'),
            ('NumpadSubtract', '-'), ('NumpadAdd', '+'), ('NumpadDecimal', '.'))]
        typing += [('Numpad%d' % d, str(d), str(d)) for d in range(10)]
        silent = [(code, code) for code in (
            'Backspace', 'Tab', 'CapsLock', 'PrintScreen', 'ScrollLock', 'Pause', 'Insert', 'Home', 'PageUp',
            'Delete', 'End', 'PageDown', 'ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp', 'NumLock',
            'ContextMenu', 'ControlLeft', 'ShiftLeft', 'AltLeft', 'ControlRight', 'ShiftRight', 'AltRight')]
        silent += [('F%d' % f, 'F%d' % f) for f in range(1, 13)]
        for code, key, text in typing:
            press(code, key, text)
        for code, key in silent:
            press(code, key)
        press('Escape', 'Escape')  # clears the line
        for code, key in (('KeyR', 'R'), ('KeyA', 'a'), ('Numpad7', '7'), ('NumpadSubtract', '-'), ('KeyX', 'x')):
            press(code, key, key)
        press('NumpadEnter', 'Enter')
        wait_for(lambda: self.js("return rebote.input !== 'text'"), 20, 'the keypad Enter to end the name')
        press('KeyQ', 'q', 'q')
        wait_for(lambda: self.js('return rebote.trace()').count('"screen":"MAIN_MENU"') >= 2, 20, 'the menu again')
        wait_for(lambda: self.js('return rebote.games().length') > 0, 20, 'the kept game')
        for code, key, text in typing:
            if not code.startswith('Digit'):  # the menu's choices stay unchosen
                press(code, key, text)
        for code, key in silent + [('Enter', 'Enter'), ('NumpadEnter', 'Enter')]:
            press(code, key)
        kept = self.js('return rebote.games()[0].replay')
        self.assertIn(' down kpenter\n', kept)
        with open(os.path.join(self.folder, 'kept.replay'), 'w', encoding='utf-8') as file:
            file.write(kept)
        verdict = json.loads(subprocess.run([ARGS.rebote, '--verify', 'kept.replay'], cwd=self.folder,
                                            capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS).stdout)
        self.assertTrue(verdict['valid'], verdict)
        self.assertEqual(verdict['name'], 'Ra7-x')
        trace = self.js('return rebote.trace()').splitlines()  # before the keys: they hold all it was given
        session = self.js('return rebote.replay()')
        last_tick = json.loads(trace[-1])['tick']
        with open(os.path.join(self.folder, 'session.script'), 'w', encoding='utf-8') as file:
            file.write(session)
        self.native('--script', 'session.script', '--ticks', str(last_tick + 50), '--trace', 'session.jsonl')
        native = self.read('session.jsonl').splitlines()
        self.assertGreater(len(trace), 20)
        self.assertEqual(trace[:-1], native[:len(trace) - 1])

    def test_pictures_late_after_a_stall_give_way_to_the_newest_and_never_share_a_frame(self):
        self.load()
        self.wait_tick(MENU_READY_TICK)
        ActionChains(self.driver).send_keys('1').perform()
        self.wait_screen('JUGAR')
        ActionChains(self.driver).key_down(Keys.ARROW_RIGHT).perform()
        counts = 'return [rebote.frames_shown, rebote.pictures_drawn, rebote.pictures_never_drawn]'
        try:
            for _ in range(3):  # the main thread held for a third of a second: the program falls behind a few ticks
                wait_for(lambda: self.js('return rebote.pictures_drawn') > 0, 10, 'a picture drawn')
                self.js('const until = performance.now() + 300; while (performance.now() < until) {}')
                tick = self.js('return rebote.tick()')
                self.wait_tick(tick + 10)
        finally:
            ActionChains(self.driver).key_up(Keys.ARROW_RIGHT).perform()
        handed, drawn, never = self.js(counts)
        self.assertGreater(never, 0, 'the ticks caught up after a stall were all drawn')
        # Each picture handed over is drawn or replaced, the newest perhaps still waiting for its frame.
        self.assertIn(handed - drawn - never, (0, 1))
        # A picture drawn at every display frame at most: no two in one.
        self.assertGreater(min(self.js('return rebote.picture_intervals_ms')), 5)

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

    def test_the_pause_is_said_beside_the_picture(self):
        self.load()
        self.wait_tick(MENU_READY_TICK)
        ActionChains(self.driver).send_keys('1').perform()
        self.wait_screen('JUGAR')
        time.sleep(1)
        ActionChains(self.driver).send_keys(Keys.F1).perform()
        wait_for(lambda: self.js('return rebote.paused'), 10, 'the pause')
        note = self.js("const n = document.getElementById('note'), r = n.getBoundingClientRect(),"
                       " c = document.getElementById('screen').getBoundingClientRect();"
                       "return [n.textContent, getComputedStyle(n).opacity, r.x, r.y, r.width, r.height,"
                       " c.x, c.y, c.width, c.height];")
        self.assertEqual(note[0], 'En pausa')  # the tests' browser is Spanish
        wait_for(lambda: self.js("return getComputedStyle(document.getElementById('note')).opacity") == '1', 5,
                 'the note shown')
        self.assertFalse(overlap([''] + note[2:6], [''] + note[6:10]), 'the note lies over the picture')
        ActionChains(self.driver).send_keys(Keys.F1).perform()
        wait_for(lambda: not self.js('return rebote.paused'), 10, 'the game going on')

    def test_a_volume_set_in_the_help_panel_is_said_beside_the_picture(self):
        self.load()
        self.driver.find_element(By.ID, 'help-open').click()
        self.js("const v = document.getElementById('volume'); v.value = '40';"
                "v.dispatchEvent(new Event('input', { bubbles: true }));")
        note = self.driver.find_element(By.ID, 'note')
        self.assertEqual(note.get_attribute('textContent'), 'Volumen: 40 %')
        self.assertIn('shown', note.get_attribute('class'))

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
            self.wait_tick(MENU_READY_TICK)
            wait_for(lambda: self.js("return rebote.input === 'menu'"), 10, 'the menu')
            self.assertTrue(self.driver.find_element(By.ID, 'touch-1').is_displayed())
            self.assertFalse(self.driver.find_element(By.ID, 'touch-right').is_displayed())
            self.touch('#touch-1', 0.2)
            self.wait_screen('JUGAR')
            wait_for(lambda: self.driver.find_element(By.ID, 'touch-right').is_displayed(), 10, 'the play buttons')
            self.assertFalse(self.driver.find_element(By.ID, 'touch-1').is_displayed(), 'a menu digit in play')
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
                                     'document.getElementById("fullscreen").title, '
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
            self.assertEqual(self.page_language(english), ['en', 'Fullscreen (Alt+Enter)', 'press a key or touch to play'])
            self.menu_equals_native(english, 'en')
        finally:
            english.quit()
        self.load('fast=1&ticks=%d' % self.MENU_TICK)
        self.assertEqual(self.page_language(self.driver),
                         ['es', 'Pantalla completa (Alt+Intro)', 'pulsa una tecla o toca para jugar'])
        self.menu_equals_native(self.driver, 'es')

    def test_the_chosen_language_is_kept_and_lang_in_the_query_comes_first(self):
        self.load('fast=1&ticks=1')
        self.js('const s = document.getElementById("language"); s.value = "en";'
                's.dispatchEvent(new Event("change"));')
        wait_for(lambda: self.js('return document.readyState === "complete" && document.documentElement.lang') == 'en',
                 10, 'the page in English after the choice')
        self.assertEqual(self.storage('rebote.language'), 'en')
        self.load('fast=1&ticks=%d' % self.MENU_TICK)
        self.assertEqual(self.page_language(self.driver)[:2], ['en', 'Fullscreen (Alt+Enter)'])
        self.menu_equals_native(self.driver, 'en')
        self.load('lang=es&fast=1&ticks=1')
        self.assertEqual(self.page_language(self.driver)[:2], ['es', 'Pantalla completa (Alt+Intro)'])
        names = self.js('return [...document.querySelectorAll("#language option")].map(o => o.textContent)')
        self.assertEqual(names, ['Español', 'English'])


# The rectangles of the picture and of every button and field shown, in CSS pixels: [id, x, y, width, height].
SHOWN_BOXES = """
const shown = [document.getElementById('screen'), ...document.querySelectorAll('#bar button, #touch > *')]
  .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
return shown.map((e) => { const r = e.getBoundingClientRect(); return [e.id, r.x, r.y, r.width, r.height]; });
"""


def overlap(a, b):
    return min(a[1] + a[3], b[1] + b[3]) > max(a[1], b[1]) and min(a[2] + a[4], b[2] + b[4]) > max(a[2], b[2])


class Emulated(WebPage):
    """A phone or tablet of a given viewport, with touch or without."""
    def emulate(self, width, height, touch):
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': width, 'height': height, 'deviceScaleFactor': 2, 'mobile': touch})
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': touch, 'maxTouchPoints': 5})

    def tearDown(self):
        self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def check_boxes(self, width, height, what):
        """The ids shown; none meets another or the picture, or is off the page."""
        boxes = self.js(SHOWN_BOXES)
        picture = next(box for box in boxes if box[0] == 'screen')
        self.assertGreater(picture[3], 0)
        self.assertAlmostEqual(picture[3] / picture[4], 4 / 3, delta=0.02, msg=what)
        if height > width:
            self.assertGreaterEqual(picture[3], 0.9 * width, what + ': the picture is narrow')
        for i, box in enumerate(boxes):
            self.assertTrue(box[1] >= 0 and box[2] >= 0 and box[1] + box[3] <= width + 0.5
                            and box[2] + box[4] <= height + 0.5, '%s: %s is off the page' % (what, box))
            for other in boxes[i + 1:]:
                self.assertFalse(overlap(box, other), '%s: %s meets %s' % (what, box, other))
        return {box[0] for box in boxes}

    touch = LivePlay.touch


class TouchLayout(Emulated):
    """The picture as large as fits, the buttons in the room it leaves, none over another, on phones and tablets
    upright and sideways, with touch or without."""
    VIEWPORTS = [(320, 480, True), (360, 640, True), (390, 844, True), (844, 390, True), (1280, 800, True),
                 (480, 320, True), (1024, 768, False), (1920, 1080, False), (3840, 2160, False), (320, 480, False)]

    def test_buttons_never_meet_the_picture_or_each_other(self):
        for width, height, touch in self.VIEWPORTS:
            with self.subTest(viewport='%dx%d' % (width, height), touch=touch):
                self.setUp()
                self.emulate(width, height, touch)
                self.load()
                wait_for(lambda: self.js("return rebote.input === 'menu'"), 20, 'the menu')
                shown = self.check_boxes(width, height, 'menu')
                digits = {'touch-%d' % d for d in range(1, 6)}
                self.assertEqual(digits <= shown, touch, 'the menu digits')
                self.assertNotIn('touch-jump', shown)
                if not touch:
                    continue
                self.wait_tick(MENU_READY_TICK)
                self.touch('#touch-1', 0.2)
                wait_for(lambda: self.js("return rebote.input !== 'menu'"), 20, 'play')
                shown = self.check_boxes(width, height, 'play')
                self.assertTrue({'touch-left', 'touch-right', 'touch-jump', 'touch-pause'} <= shown)
                self.assertFalse(digits & shown, 'menu digits in play')


class ButtonSigns(WebPage):
    def test_every_sign_on_a_button_is_a_picture_or_plain_text(self):
        """A sign some fonts lack (the fullscreen sign, the pause bars) draws as an empty box: the buttons show
        pictures of the page's own, or words."""
        self.load()
        signs = self.js("""return [...document.querySelectorAll('#bar button, #touch button, #watch-bar button')]
            .map((b) => [b.id, b.querySelectorAll('svg').length, b.textContent.trim()]);""")
        self.assertGreater(len(signs), 10)
        for button, pictures, words in signs:
            with self.subTest(button=button):
                self.assertTrue(pictures > 0 or words, 'the button shows nothing')
                self.assertTrue(all(ord(c) < 0x180 for c in words), 'a sign some fonts lack: %r' % words)


class TouchTyping(Emulated):
    def test_a_touch_player_types_a_name_into_the_record(self):
        with open(os.path.join(self.site, 'scripts', 'record_game.script'), encoding='utf-8') as script:
            to_the_name = [line for line in script if line.startswith('#') or int(line.split()[0]) < 3300]
        with open(os.path.join(self.site, 'scripts', 'to_the_name.script'), 'w', encoding='utf-8') as script:
            script.writelines(to_the_name)
        self.emulate(390, 844, True)
        self.load('script=scripts/to_the_name.script&fast=1')
        wait_for(lambda: self.js("return rebote.input === 'text'"), RUN_TIMEOUT_SECONDS, 'the name entry')
        shown = self.check_boxes(390, 844, 'the name entry')
        self.assertTrue({'name-field', 'name-done'} <= shown)
        self.assertNotIn('touch-jump', shown)
        self.touch('#name-field', 0.1)
        self.assertEqual(self.js('return document.activeElement.id'), 'name-field')
        for text in ('AN', ',', 'AB'):  # what the game does not take is left out of the field
            self.driver.execute_cdp_cmd('Input.insertText', {'text': text})
        for kind in ('rawKeyDown', 'keyUp'):
            self.driver.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': kind, 'key': 'Backspace', 'code': 'Backspace',
                                                                  'windowsVirtualKeyCode': 8})
        self.assertEqual(self.js("return document.getElementById('name-field').value"), 'ANA')
        self.driver.execute_cdp_cmd('Input.insertText', {'text': 'NINE CHARS'})  # only 8 are kept
        self.assertEqual(self.js("return document.getElementById('name-field').value"), 'ANANINE ')
        for kind in ('rawKeyDown', 'keyUp'):
            for _ in range(5):
                self.driver.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': kind, 'key': 'Backspace',
                                                                      'code': 'Backspace', 'windowsVirtualKeyCode': 8})
        self.touch('#name-done', 0.1)
        wait_for(lambda: self.js("return rebote.input !== 'text'"), 20, 'the end of the name entry')
        wait_for(lambda: ' ANA\n' in (self.storage('rebote.records') or ''), 20, 'the record ANA')
        self.assertIn('5590 ANA\n', self.storage('rebote.records'))


class Offline(WebPage):
    def restart_server(self):
        self.server.wait(10)
        type(self).server = subprocess.Popen(['/usr/bin/python3', '-m', 'http.server', '--bind', '127.0.0.1',
                                              str(self.port)], cwd=self.site, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        wait_for(self.server_answers, 10, 'the page server again')

    def kept_by_the_service_worker(self):
        self.load()
        state = self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'navigator.serviceWorker.ready.then((r) => { const wait = () => navigator.serviceWorker.controller'
            ' ? done(r.active.state) : setTimeout(wait, 50); wait(); }, (e) => done(String(e)));')
        self.assertEqual(state, 'activated')
        wanted = ['./'] + [name for name in page_files('module', 'source', 'built') if name != 'service-worker.js']
        self.assertEqual(sorted(url for url, _ in self.kept_copy()),
                         sorted(self.origin + '/' + name.replace('./', '') for name in wanted))

    def kept_copy(self):
        """The service worker's copy of the page: (address, text) of each file kept."""
        return self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            "caches.open('rebote-current').then((p) => p.match(new URL('rebote-current', location.href).href))"
            '.then((name) => name.text()).then((name) => caches.open(name)).then(async (cache) => {'
            '  const kept = [];'
            '  for (const request of await cache.keys()) kept.push([request.url, await (await cache.match(request)).text()]);'
            '  done(kept); });')

    def test_the_manifest_is_valid_and_its_icons_are_the_sizes_it_names(self):
        self.load()
        manifest = self.driver.execute_cdp_cmd('Page.getAppManifest', {})
        self.assertEqual(manifest.get('errors'), [], manifest)
        data = json.loads(manifest['data'])
        # An installed app turns as the phone does: the page lays itself out upright and sideways alike.
        self.assertEqual((data['name'], data['display'], data['orientation']), ('Rebote', 'fullscreen', 'any'))
        sizes = set()
        for icon in data['icons']:
            width, height, _ = png_rgba(os.path.join(self.site, icon['src']))
            self.assertEqual('%dx%d' % (width, height), icon['sizes'])
            sizes.add(width)
        self.assertTrue({192, 512} <= sizes)
        self.assertEqual(self.js('return document.documentElement.lang'), 'es')
        icon = self.js("return document.querySelector('link[rel=icon]').href")
        self.assertEqual(png_rgba(os.path.join(self.site, icon.rsplit('/', 1)[1]))[:2], (32, 32))

    def test_with_the_server_stopped_a_reload_still_plays(self):
        self.kept_by_the_service_worker()
        self.server.terminate()
        try:
            self.server.wait(10)
            self.load()
            self.wait_tick(MENU_READY_TICK)
            self.assertEqual(self.js('return rebote.reports'), [])
        finally:
            self.restart_server()

    def test_a_new_build_replaces_the_kept_one_at_the_next_visit(self):
        self.kept_by_the_service_worker()
        texts = os.path.join(self.site, 'texts.js')
        with open(texts, encoding='utf-8') as file:
            before = file.read()
        title = lambda: self.js("return document.getElementById('help-title').textContent")
        try:
            with open(texts, 'w', encoding='utf-8') as file:
                file.write(before.replace('Cómo se juega', 'Una versión nueva'))
            self.load()  # served from the copy at once, which is asked for again meanwhile
            self.assertEqual(title(), 'Cómo se juega')
            wait_for(lambda: any('Una versión nueva' in text for _, text in self.kept_copy()), 30,
                     'the new build in the copy')
            self.load()
            self.assertEqual(title(), 'Una versión nueva')
            self.server.terminate()
            self.server.wait(10)
            self.load()
            self.assertEqual(title(), 'Una versión nueva', 'offline, the page is not the one last seen')
        finally:
            with open(texts, 'w', encoding='utf-8') as file:
                file.write(before)
            if self.server.poll() is not None:
                self.restart_server()


class Watching(WebPage):
    """A replay watched in the page: the headless run's trace and screen, the viewer's controls, nothing kept."""

    def kept_game(self):
        """A finished game the page kept, as a replay file beside the page and in the test's folder."""
        self.run_fast('record_game.script', 3500)
        replay = json.loads(self.storage('rebote.games'))[0]['replay']
        for folder in (os.path.join(self.site, 'scripts'), self.folder):
            with open(os.path.join(folder, 'game.replay'), 'w', encoding='utf-8') as file:
                file.write(replay)
        return replay

    def stored_everything(self):
        return self.js('return Object.fromEntries(Object.entries(localStorage))')

    def watched(self):
        return self.js('return rebote.watching')

    def test_a_watched_replay_gives_the_headless_trace_and_last_screen_and_keeps_nothing(self):
        self.kept_game()
        self.setUp()
        ticks = 3000
        self.native('--script', 'game.replay', '--ticks', str(ticks), '--trace', 'native.jsonl', '--screenshot',
                    '%d:watched.png' % ticks)
        self.load('watch=scripts/game.replay&ticks=%d&fast=1' % ticks)
        wait_for(lambda: self.js('return rebote.done'), RUN_TIMEOUT_SECONDS, 'the replay watched')
        self.assertEqual(self.js('return rebote.status'), 0, self.js('return rebote.reports'))
        self.assertEqual(self.js('return rebote.trace()'), self.read('native.jsonl'))
        self.assertTrue(base64.b64decode(self.js('return rebote.screen()')) ==
                        png_rgba(os.path.join(self.folder, 'watched.png'))[2], 'the last screen differs')
        self.assertEqual(self.stored_everything(), {})

        self.load()  # the same replay chosen as a file in the help panel
        self.driver.find_element(By.ID, 'help-open').click()
        self.driver.find_element(By.ID, 'watch-file').send_keys(os.path.join(self.folder, 'game.replay'))
        wait_for(lambda: self.js('return !!(window.rebote && rebote.watching && rebote.watching.on)'), 10,
                 'the watching page')
        self.wait_tick(20)
        first_lines = self.js('return rebote.trace()').splitlines()[:-1]
        self.assertEqual(first_lines, self.read('native.jsonl').splitlines()[:len(first_lines)])

    def test_pause_speeds_and_seeks_of_a_kept_game_watched_from_the_help_panel(self):
        self.kept_game()
        self.native('--script', 'game.replay', '--ticks', '3400', '--trace', 'native.jsonl')
        self.load()
        before = self.stored_everything()
        self.driver.find_element(By.ID, 'help-open').click()
        Select(self.driver.find_element(By.ID, 'games-watch')).select_by_index(1)
        wait_for(lambda: self.js('return !!(window.rebote && rebote.watching && rebote.watching.on)'), 10,
                 'the watching page')
        self.wait_tick(60)
        self.assertGreater(self.watched()['length'], 3000)

        ActionChains(self.driver).send_keys(Keys.SPACE).perform()  # the viewer's pause, as in the window
        wait_for(lambda: self.watched()['paused'], 5, 'the pause')
        held = self.js('return rebote.tick()')
        time.sleep(0.6)
        self.assertEqual(self.js('return rebote.tick()'), held, 'the pause did not hold the tick')

        for asked in (1500, 400, 10, 2500):  # on, back (the replay started again), near the start, on
            with self.subTest(seek=asked):
                self.js('rebote.seek(arguments[0])', asked)
                wait_for(lambda: self.watched()['seek_to'] is None and self.js('return rebote.tick()') == asked,
                         30, 'the seek to %d' % asked)
                time.sleep(0.3)
                self.assertEqual(self.js('return rebote.tick()'), asked, 'paused, the seek did not stay there')

        self.driver.find_element(By.ID, 'watch-pause').click()
        wait_for(lambda: not self.watched()['paused'], 5, 'playing again')
        rates = {}
        for speed in ('1', '8'):
            Select(self.driver.find_element(By.ID, 'watch-speed')).select_by_value(speed)
            wait_for(lambda: self.watched()['speed'] == float(speed), 5, 'the speed ' + speed)
            start, started = self.js('return rebote.tick()'), time.monotonic()
            time.sleep(1.5)
            rates[speed] = (self.js('return rebote.tick()') - start) / (time.monotonic() - started)
        self.assertGreater(rates['8'], 3 * rates['1'], rates)

        # The viewer's keys reached no game: what the page traced is the start of the headless run's trace.
        ActionChains(self.driver).send_keys('d').send_keys(Keys.UP).perform()
        self.js('rebote.seek(3200)')
        wait_for(lambda: self.js('return rebote.tick()') >= 3200, 30, 'the last seek')
        watched = self.js('return rebote.trace()').splitlines()
        native = self.read('native.jsonl').splitlines()
        self.assertGreater(len(watched), 100)
        self.assertEqual(watched[:-1], native[:len(watched) - 1])
        self.assertEqual(self.stored_everything(), before)


class WatchingOnAPhone(WebPage):
    kept_game = Watching.kept_game
    watched = Watching.watched

    def tearDown(self):
        self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})

    def test_the_watch_bar_says_whose_game_holds_at_its_end_and_stops_back_to_the_title(self):
        self.kept_game()
        self.setUp()
        Emulated.emulate(self, 390, 844, True)
        self.load('watch=scripts/game.replay&watch_name=WEB&watch_score=5590&watch_date=2026-12-31T10:00:00Z')
        wait_for(lambda: self.watched()['on'] and self.watched()['length'] > 0, 20, 'the watching page')
        self.assertTrue(self.js("return document.getElementById('touch').hidden"), "the game's buttons while watching")
        boxes = self.js("""return [...document.querySelectorAll('#watch-bar > *, #bar button, #screen')]
            .filter((e) => e.getClientRects().length > 0)
            .map((e) => { const r = e.getBoundingClientRect(); return [e.id, r.x, r.y, r.width, r.height]; });""")
        for i, box in enumerate(boxes):
            self.assertTrue(box[1] >= 0 and box[2] >= 0 and box[1] + box[3] <= 390.5 and box[2] + box[4] <= 844.5,
                            '%s is off the screen' % box)
            for other in boxes[i + 1:]:
                self.assertFalse(overlap(box, other), '%s meets %s' % (box, other))
        about = self.driver.find_element(By.ID, 'watch-about').text
        for part in ('WEB', '5590', '2026-12-31'):
            self.assertIn(part, about)

        length = self.watched()['length']
        self.js('rebote.seek(arguments[0])', length + 500)
        wait_for(lambda: self.watched()['ended'], 30, 'the end of the replay')
        held = self.js('return rebote.tick()')
        time.sleep(0.5)
        self.assertEqual(self.js('return rebote.tick()'), held, 'the end does not hold its last picture')
        self.assertIn('Fin de la repetición', self.driver.find_element(By.ID, 'watch-time').text)
        self.assertLessEqual(int(self.js("return document.getElementById('watch-scrub').value")), length)
        ActionChains(self.driver).send_keys(Keys.HOME).perform()  # plays it again
        wait_for(lambda: not self.watched()['ended'] and not self.watched()['paused'], 20, 'the replay again')
        wait_for(lambda: self.js('return rebote.tick()') > 10, 20, 'the replay playing from its start')

        self.driver.find_element(By.ID, 'watch-stop').click()
        wait_for(lambda: self.js("return location.search === '' && !!(window.rebote && rebote.tick)"), 20, 'the title')
        self.assertFalse(self.watched()['on'])
        self.assertFalse(self.driver.find_element(By.ID, 'watch-bar').is_displayed())
        wait_for(lambda: self.js("return rebote.input === 'menu'"), 20, 'the menu')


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
