#!/usr/bin/env python3
"""Browser benchmarks in a headless Chromium, each build's figures side by side (--site twice: the previous build
first, as in `--site OLD --site NEW`): the page's gzipped size by part; a first visit at 6x CPU over a 400 ms,
400 kbit/s network to the running program and its title, and a second visit (the offline copy); for a desktop
and a 390x844 phone viewport, a game at 1x (the intervals between the pictures drawn, pictures never drawn, the
main thread's time a tick) and a game under CPU throttling (ticks a second, sound underruns, pictures never
drawn, time given up); and a long scripted run against the native headless program. Each game's window opens
at the game's start and every rate is judged by the page's own clock. The page is served gzipped, as
./run-web serves it.

Run:   /usr/bin/python3 bench/web_bench.py [--site OLD_SITE] [--site build-web/site] [--rebote build/rebote]
       [--seconds 10] [--throttled-seconds 40] [--throttle 20]
Prints one line per figure; figures, not a pass/fail test. Writes only inside a temporary folder.
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from browser import start_chromium  # noqa: E402

LONG_RUN_TICKS = 60000
MENU_READY_TICK = 130
VISIT_CPU_THROTTLE = 6
VISIT_NETWORK = {'offline': False, 'latency': 400, 'downloadThroughput': 400000 / 8, 'uploadThroughput': 400000 / 8}
VIEWPORTS = {'desktop': None, 'phone': {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True}}
# What the page says of its pacing, read at one moment of its clock; an earlier page without a figure gives null.
PACING = """
const audio = rebote.audio || {};
const pacing = rebote.pacing ? rebote.pacing() : {lost_ms: null};
const known = (value) => value === undefined ? null : value;
return {now: performance.now(), tick: rebote.tick(), underruns: known(audio.underruns), audio: audio.state,
        never_drawn: known(rebote.pictures_never_drawn), drawn: known(rebote.pictures_drawn), lost_ms: pacing.lost_ms,
        intervals: rebote.picture_intervals_ms ? rebote.picture_intervals_ms.slice() : null};
"""


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit('web_bench: timed out')
        time.sleep(0.02)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def serve(site):
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, 'tools', 'serve_page.py'), '0', site],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    origin = re.search(r'(http://127\.0\.0\.1:\d+/)', server.stdout.readline()).group(1)
    return server, origin


def sizes(site):
    parts = {'wasm': 0, 'scripts': 0}
    figures = []
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), 'rb') as file:
            size = len(gzip.compress(file.read(), 9))
        figures.append(('size gzip ' + name, '%d bytes' % size))
        if name.endswith('.wasm'):
            parts['wasm'] += size
        elif name.endswith('.js') and name != 'service-worker.js':
            parts['scripts'] += size
    figures.append(('size gzip, the scripts (glue and modules)', '%d bytes' % parts['scripts']))
    figures.append(('size gzip, wasm + scripts (goal <= 200000)', '%d bytes' % (parts['wasm'] + parts['scripts'])))
    return figures


def visits(folder, origin):
    """A first visit at 6x CPU over the slow network, then a second one (the offline copy): ms to the running
    program (its first frame) and to the title (its first picture that is not black)."""
    driver = start_chromium(os.path.join(folder, 'profile-visits'))
    try:
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.emulateNetworkConditions', VISIT_NETWORK)
        driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': VISIT_CPU_THROTTLE})
        figures = []
        for visit in ('first', 'second'):
            driver.get(origin + 'index.html')
            wait_for(lambda: driver.execute_script('return !!window.rebote && rebote.first_picture_ms !== null'), 120)
            frame, picture = driver.execute_script('return [rebote.first_frame_ms, rebote.first_picture_ms]')
            what = '%s visit at %dx CPU, 400 ms / 400 kbit/s: ' % (visit, VISIT_CPU_THROTTLE)
            figures.append((what + 'running program (goal <= 5000)', '%.0f ms' % frame))
            figures.append((what + 'title', '%.0f ms' % picture))
            if visit == 'first':  # the offline copy, made once the title is up
                driver.set_script_timeout(120)
                kept = driver.execute_async_script(
                    'const done = arguments[arguments.length - 1];'
                    "if (!navigator.serviceWorker) { done(false); return; }"
                    'navigator.serviceWorker.ready.then(() => done(true));')
                if not kept:
                    break
        return figures
    finally:
        driver.quit()


def started_game(driver, origin, rate, viewport):
    """The page at `origin` under `rate` times CPU throttling in `viewport`, its game started, keys held."""
    if VIEWPORTS[viewport]:
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', VIEWPORTS[viewport])
        driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
    else:
        driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})
    driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': rate})
    driver.get(origin + 'index.html')
    wait_for(lambda: driver.execute_script('return window.rebote && rebote.tick() >= %d' % MENU_READY_TICK),
             60 * rate)
    wait_for(lambda: driver.execute_script("return rebote.input === 'menu'"), 60 * rate)
    ActionChains(driver).send_keys('1').perform()
    wait_for(lambda: driver.execute_script("return rebote.input !== 'menu'"), 60 * rate)
    ActionChains(driver).key_down(Keys.SPACE).key_down(Keys.ARROW_RIGHT).perform()


def played(driver, seconds):
    """What the page says of `seconds` of its game, and the main thread's busy time meanwhile."""
    driver.execute_cdp_cmd('Performance.enable', {})
    busy = lambda: {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
    first, first_busy = driver.execute_script(PACING), busy()
    time.sleep(seconds)
    last, last_busy = driver.execute_script(PACING), busy()
    ActionChains(driver).key_up(Keys.SPACE).key_up(Keys.ARROW_RIGHT).perform()
    ticks = last['tick'] - first['tick']
    grown = lambda name: None if first[name] is None or last[name] is None else last[name] - first[name]
    intervals = None
    if last['intervals'] is not None and last['drawn'] is not None:
        intervals = last['intervals'][-max(1, min(len(last['intervals']), grown('drawn'))):]
    return {'ticks a second': 1000 * ticks / (last['now'] - first['now']),
            'busy ms a tick': 1000 * (last_busy['TaskDuration'] - first_busy['TaskDuration']) / max(1, ticks),
            'underruns': grown('underruns'), 'never drawn': grown('never_drawn'), 'lost ms': grown('lost_ms'),
            'intervals': intervals, 'audio': last['audio']}


def told(value, form='%g'):
    return 'not told' if value is None else form % value


def games(args, folder, origin):
    figures = []
    driver = start_chromium(os.path.join(folder, 'profile-games'))
    try:
        for viewport in VIEWPORTS:
            started_game(driver, origin, 1, viewport)
            game = played(driver, args.seconds)
            what = '%s 1x game, %g s: ' % (viewport, args.seconds)
            shown = game['intervals']
            figures.append((what + 'intervals drawn p10 / median / p90 (goal p10 >= 30, p90 <= 80)',
                            'not told' if not shown else '%.1f / %.1f / %.1f ms' % tuple(
                                percentile(shown, share) for share in (0.1, 0.5, 0.9))))
            figures.append((what + 'pictures never drawn', told(game['never drawn'])))
            figures.append((what + 'main thread a tick (goal <= 1)', '%.2f ms' % game['busy ms a tick']))
            started_game(driver, origin, args.throttle, viewport)
            game = played(driver, args.throttled_seconds)
            driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})
            what = '%s %gx CPU game, %g s: ' % (viewport, args.throttle, args.throttled_seconds)
            figures.append((what + 'ticks a second (goal >= 18.0)', '%.2f' % game['ticks a second']))
            for name in ('underruns', 'never drawn', 'lost ms'):
                figures.append((what + name + ' (goal 0)', told(game[name])))
            figures.append((what + 'sound output', str(game['audio'])))
    finally:
        driver.quit()
    return figures


def long_run(folder, origin):
    driver = start_chromium(os.path.join(folder, 'profile-long'))
    try:
        began = time.monotonic()
        driver.get(origin + 'index.html?script=long.script&ticks=%d&fast=1' % LONG_RUN_TICKS)
        wait_for(lambda: driver.execute_script('return window.rebote && rebote.done'), 180)
        return [('%d ticks with the trace, page load included' % LONG_RUN_TICKS, '%.2f s' % (time.monotonic() - began))]
    finally:
        driver.quit()


def bench_site(args, source, folder):
    """Every figure of one build, in order: (what, text)."""
    site = os.path.join(folder, 'site')
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(source, site)
    with open(os.path.join(site, 'long.script'), 'w') as script:
        script.write('110 tap 1\n130 down space\n130 down right\n')
    figures = sizes(source)
    server, origin = serve(site)
    try:
        figures += visits(folder, origin) + games(args, folder, origin) + long_run(folder, origin)
    finally:
        server.terminate()
        server.wait(10)
        server.stdout.close()
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--site', action='append', default=[])
    parser.add_argument('--rebote', default='build/rebote')
    parser.add_argument('--seconds', type=float, default=10.0)
    parser.add_argument('--throttled-seconds', type=float, default=40.0)
    parser.add_argument('--throttle', type=float, default=20.0)
    args = parser.parse_args()
    sites = args.site or ['build-web/site']
    folder = tempfile.mkdtemp(prefix='rebote-web-bench-')
    try:
        columns = [dict(bench_site(args, site, folder)) for site in sites]
        order = []
        for column in columns:
            order += [what for what in column if what not in order]
        print('%-92s' % 'web figure' + ''.join('  %-24s' % site[-24:] for site in sites))
        for what in order:
            print('%-92s' % what + ''.join('  %-24s' % column.get(what, '-') for column in columns))
        began = time.monotonic()
        subprocess.run([os.path.abspath(args.rebote), '--headless', '--script',
                        os.path.join(folder, 'site', 'long.script'), '--ticks', str(LONG_RUN_TICKS), '--trace',
                        os.path.join(folder, 'native.jsonl')], cwd=folder, check=True)
        print('native %d ticks with the trace  %.2f s' % (LONG_RUN_TICKS, time.monotonic() - began))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
