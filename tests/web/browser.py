"""The headless Chromium that the web tests and the web benchmark drive.

Chromium and chromedriver are found on PATH (or named by CHROMIUM and CHROMEDRIVER). Each start has a fresh
profile, asks nothing of the network, and turns the sandbox off only when run as root, where Chromium will
not start with it. Every command to the browser is answered within COMMAND_SECONDS or fails saying which one
was left unanswered: a browser that stops answering fails the test instead of holding it for ever.
"""
import os
import shutil

import urllib3
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.remote.remote_connection import RemoteConnection

QUIET_FLAGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--no-first-run', '--disable-quic']
# Far above what any one command takes on a busy machine (a page load and a script are bounded at 30 s).
COMMAND_SECONDS = 120


class BrowserStalled(AssertionError):
    pass


class BoundedChrome(webdriver.Chrome):
    def execute(self, driver_command, params=None):
        try:
            return super().execute(driver_command, params)
        except (urllib3.exceptions.ReadTimeoutError, urllib3.exceptions.MaxRetryError) as stalled:
            if not isinstance(getattr(stalled, 'reason', stalled), urllib3.exceptions.ReadTimeoutError):
                raise
            what = driver_command
            if params and 'cmd' in params:
                what += ' ' + str(params['cmd'])
            raise BrowserStalled('the browser left "%s" unanswered for %d s' % (what, COMMAND_SECONDS)) from stalled


def start_chromium(profile, languages='es-ES,es'):
    """A Chromium whose languages (navigator.languages) are `languages`, the first one first."""
    options = webdriver.ChromeOptions()
    flags = ['--headless=new', '--autoplay-policy=no-user-gesture-required', '--window-size=1024,768',
             '--user-data-dir=' + profile, '--lang=' + languages.split(',')[0]] + QUIET_FLAGS
    options.add_experimental_option('prefs', {'intl.accept_languages': languages})
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        flags.append('--no-sandbox')
    for flag in flags:
        options.add_argument(flag)
    binary = os.environ.get('CHROMIUM') or shutil.which('chromium')
    if binary:
        options.binary_location = binary
    driver = os.environ.get('CHROMEDRIVER') or shutil.which('chromedriver') or '/usr/bin/chromedriver'
    RemoteConnection.set_timeout(COMMAND_SECONDS)
    return BoundedChrome(service=Service(driver), options=options)
