"""The headless Chromium that the web tests and the web benchmark drive.

Chromium and chromedriver are found on PATH (or named by CHROMIUM and CHROMEDRIVER). Each start has a fresh
profile, asks nothing of the network, and turns the sandbox off only when run as root, where Chromium will
not start with it.
"""
import os
import shutil

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

QUIET_FLAGS = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--no-first-run', '--disable-quic']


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
    return webdriver.Chrome(service=Service(driver), options=options)
