#!/usr/bin/env python3
"""Browser benchmarks in a headless Chromium, with the native figures beside them: the page's gzipped size, the
time from navigation to the title's first picture, the main thread's busy share in the menu and while a game is
played, how late pictures reach the canvas after their tick, a game played under CPU throttling (ticks a
second, sound underruns, skipped ticks, time given up), and the speed of a long scripted run against the native
headless program. --site may be given twice: the figures of both builds side by side (the earlier build first).

Run:   /usr/bin/python3 bench/web_bench.py [--site build-web/site [--site OLD_SITE]] [--rebote build/rebote]
       [--seconds 10] [--throttled-seconds 40] [--throttle 10]
Prints one line per figure; figures, not a pass/fail test. Writes only inside a temporary folder.
"""
import argparse
import gzip
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from browser import start_chromium  # noqa: E402

LONG_RUN_TICKS = 60000
START_LOADS = 5
TICK_SECONDS = 65536 / 1193182
MENU_READY_TICK = 130
# What the page's hook says of its pacing; an earlier page without the figure gives null.
PACING = """
const audio = rebote.audio || {};
const pacing = rebote.pacing ? rebote.pacing() : {skipped_ticks: null, lost_ms: null};
return [rebote.tick(), audio.underruns === undefined ? null : audio.underruns, pacing.skipped_ticks, pacing.lost_ms,
        audio.state, rebote.frame_delays_ms ? rebote.frame_delays_ms.slice() : null];
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit('web_bench: timed out')
        time.sleep(0.02)


def busy_share(driver, seconds):
    """The main thread's busy time over `seconds` of wall time, as a share."""
    driver.execute_cdp_cmd('Performance.enable', {})
    first = {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    time.sleep(seconds)
    last = {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    return (last['TaskDuration'] - first['TaskDuration']) / (last['Timestamp'] - first['Timestamp'])


def throttled_game(driver, origin, rate, seconds):
    """A live game under `rate` times CPU throttling: ticks a second, underruns, skipped ticks, time given up."""
    driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': rate})
    try:
        driver.get(origin)
        wait_for(lambda: driver.execute_script('return window.rebote && rebote.tick() >= %d' % MENU_READY_TICK),
                 60 * rate)
        ActionChains(driver).send_keys('1').perform()
        time.sleep(2)
        ActionChains(driver).key_down(Keys.SPACE).key_down(Keys.ARROW_RIGHT).perform()
        first = driver.execute_script(PACING)
        began = time.monotonic()
        time.sleep(seconds)
        last = driver.execute_script(PACING)
        elapsed = time.monotonic() - began
        ActionChains(driver).key_up(Keys.SPACE).key_up(Keys.ARROW_RIGHT).perform()
    finally:
        driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})

    def grown(i):
        return None if first[i] is None or last[i] is None else last[i] - first[i]
    return {'ticks a second': (last[0] - first[0]) / elapsed, 'underruns': grown(1), 'skipped ticks': grown(2),
            'lost ms': grown(3), 'audio': last[4]}


def frame_delays(driver, origin, seconds):
    """How late pictures reach the canvas after their tick was due, in a game at full speed: median, 95%, most."""
    driver.get(origin)
    wait_for(lambda: driver.execute_script('return window.rebote && rebote.tick() >= %d' % MENU_READY_TICK), 20)
    ActionChains(driver).send_keys('1').perform()
    ActionChains(driver).key_down(Keys.ARROW_RIGHT).perform()
    time.sleep(seconds)
    delays = driver.execute_script(PACING)[5]
    ActionChains(driver).key_up(Keys.ARROW_RIGHT).perform()
    if not delays:
        return None
    delays.sort()
    return delays[len(delays) // 2], delays[int(len(delays) * 0.95)], delays[-1]


def bench_site(args, source, folder):
    """Every figure of one build, in order: (what, text)."""
    figures = []
    site = os.path.join(folder, 'site')
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(source, site)
    with open(os.path.join(site, 'long.script'), 'w') as script:
        script.write('110 tap 1\n130 down space\n130 down right\n')

    total = 0
    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), 'rb') as file:
            size = len(gzip.compress(file.read(), 9))
        total += size
        figures.append(('size gzip ' + name, '%d bytes' % size))
    figures.append(('size gzip total (goal <= 307200)', '%d bytes' % total))

    port = free_port()
    server = subprocess.Popen(['/usr/bin/python3', '-m', 'http.server', '--bind', '127.0.0.1', str(port)], cwd=site,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = start_chromium(os.path.join(folder, 'profile-%d' % port))
    origin = 'http://127.0.0.1:%d/index.html' % port
    try:
        time.sleep(0.5)
        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        starts = []
        for _ in range(START_LOADS):
            driver.get(origin)
            wait_for(lambda: driver.execute_script('return window.rebote && rebote.first_picture_ms !== null'), 10)
            starts.append(driver.execute_script('return rebote.first_picture_ms'))
        figures.append(('title start, median of %d uncached loads (goal <= 1000)' % START_LOADS,
                        '%.0f ms' % statistics.median(starts)))

        wait_for(lambda: driver.execute_script('return rebote.tick()') >= MENU_READY_TICK, 20)
        figures.append(('main thread busy, menu with its tune', '%.1f %%' % (100 * busy_share(driver, args.seconds))))
        ActionChains(driver).send_keys('1').perform()
        ActionChains(driver).key_down(Keys.SPACE).key_down(Keys.ARROW_RIGHT).perform()
        time.sleep(1)
        figures.append(('main thread busy, a game played (goal <= 10)',
                        '%.1f %%' % (100 * busy_share(driver, args.seconds))))
        ActionChains(driver).key_up(Keys.SPACE).key_up(Keys.ARROW_RIGHT).perform()

        delays = frame_delays(driver, origin, args.seconds)
        figures.append(('picture after its tick at 1x: median / 95% / most',
                        'not told' if delays is None else '%.1f / %.1f / %.1f ms' % delays))
        game = throttled_game(driver, origin, args.throttle, args.throttled_seconds)
        what = '%gx CPU throttling, %g s game: ' % (args.throttle, args.throttled_seconds)
        figures.append((what + 'ticks a second (goal 18.2)', '%.2f' % game['ticks a second']))
        for name in ('underruns', 'skipped ticks', 'lost ms'):
            value = game[name]
            figures.append((what + name + ' (goal 0)', 'not told' if value is None else '%g' % value))
        figures.append((what + 'sound output', str(game['audio'])))

        query = '?script=long.script&ticks=%d&fast=1' % LONG_RUN_TICKS
        began = time.monotonic()
        driver.get(origin + query)
        wait_for(lambda: driver.execute_script('return window.rebote && rebote.done'), 120)
        figures.append(('%d ticks with the trace, page load included' % LONG_RUN_TICKS,
                        '%.2f s' % (time.monotonic() - began)))
    finally:
        driver.quit()
        server.terminate()
        server.wait(10)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--site', action='append', default=[])
    parser.add_argument('--rebote', default='build/rebote')
    parser.add_argument('--seconds', type=float, default=10.0)
    parser.add_argument('--throttled-seconds', type=float, default=40.0)
    parser.add_argument('--throttle', type=float, default=10.0)
    args = parser.parse_args()
    sites = args.site or ['build-web/site']
    folder = tempfile.mkdtemp(prefix='rebote-web-bench-')
    try:
        columns = [dict(bench_site(args, site, folder)) for site in sites]
        order = []
        for column in columns:
            order += [what for what in column if what not in order]
        print('%-70s' % 'web figure' + ''.join('  %-23s' % site for site in sites))
        for what in order:
            print('%-70s' % what + ''.join('  %-23s' % column.get(what, '-') for column in columns))
        with open(args.rebote, 'rb') as file:
            print('native size gzip rebote (unstripped)  %d bytes' % len(gzip.compress(file.read(), 9)))
        began = time.monotonic()
        subprocess.run([os.path.abspath(args.rebote), '--headless', '--script',
                        os.path.join(folder, 'site', 'long.script'), '--ticks', str(LONG_RUN_TICKS), '--trace',
                        os.path.join(folder, 'native.jsonl')], cwd=folder, check=True)
        print('native %d ticks with the trace  %.2f s' % (LONG_RUN_TICKS, time.monotonic() - began))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
