#!/usr/bin/env python3
"""Browser benchmarks in a headless Chromium, with the native figures beside them: the page's gzipped size, the
time from navigation to the title's first picture, the main thread's busy share in the menu and while a game is
played, and the speed of a long scripted run against the native headless program.

Run:   /usr/bin/python3 bench/web_bench.py [--site build-web/site] [--rebote build/rebote] [--seconds 10]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--site', default='build-web/site')
    parser.add_argument('--rebote', default='build/rebote')
    parser.add_argument('--seconds', type=float, default=10.0)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix='rebote-web-bench-')
    site = os.path.join(folder, 'site')
    shutil.copytree(args.site, site)
    with open(os.path.join(site, 'long.script'), 'w') as script:
        script.write('110 tap 1\n130 down space\n130 down right\n')

    total = 0
    for name in sorted(os.listdir(args.site)):
        with open(os.path.join(args.site, name), 'rb') as file:
            size = len(gzip.compress(file.read(), 9))
        total += size
        print('web size gzip %-16s %7d bytes' % (name, size))
    print('web size gzip total            %7d bytes (goal <= 307200)' % total)
    with open(args.rebote, 'rb') as file:
        print('native size gzip rebote        %7d bytes (unstripped)' % len(gzip.compress(file.read(), 9)))

    port = free_port()
    server = subprocess.Popen(['/usr/bin/python3', '-m', 'http.server', '--bind', '127.0.0.1', str(port)], cwd=site,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = start_chromium(os.path.join(folder, 'profile'))
    origin = 'http://127.0.0.1:%d/index.html' % port
    try:
        time.sleep(0.5)
        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        starts = []
        for _ in range(START_LOADS):
            driver.get(origin)
            wait_for(lambda: driver.execute_script('return window.rebote && rebote.first_picture_ms !== null'), 10)
            starts.append(driver.execute_script('return rebote.first_picture_ms'))
        print('web title start, median of %d uncached loads  %6.0f ms (goal <= 1000; all: %s)'
              % (START_LOADS, statistics.median(starts), ', '.join('%.0f' % s for s in starts)))

        wait_for(lambda: driver.execute_script('return rebote.tick()') >= 130, 20)
        print('web main thread busy, menu with its tune   %5.1f %%' % (100 * busy_share(driver, args.seconds)))
        ActionChains(driver).send_keys('1').perform()
        ActionChains(driver).key_down(Keys.SPACE).key_down(Keys.ARROW_RIGHT).perform()
        time.sleep(1)
        print('web main thread busy, a game played        %5.1f %% (goal <= 10)' % (100 * busy_share(driver, args.seconds)))
        ActionChains(driver).key_up(Keys.SPACE).key_up(Keys.ARROW_RIGHT).perform()

        query = '?script=long.script&ticks=%d&fast=1' % LONG_RUN_TICKS
        began = time.monotonic()
        driver.get(origin + query)
        wait_for(lambda: driver.execute_script('return window.rebote && rebote.done'), 120)
        page_seconds = time.monotonic() - began
        began = time.monotonic()
        subprocess.run([os.path.abspath(args.rebote), '--headless', '--script', os.path.join(site, 'long.script'),
                        '--ticks', str(LONG_RUN_TICKS), '--trace', os.path.join(folder, 'native.jsonl')],
                       cwd=folder, check=True)
        native_seconds = time.monotonic() - began
        print('%d ticks with the trace: web (page load included) %.2f s, native %.2f s'
              % (LONG_RUN_TICKS, page_seconds, native_seconds))
    finally:
        driver.quit()
        server.terminate()
        server.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
