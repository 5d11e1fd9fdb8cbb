#!/usr/bin/env bash
# The headless speed table of two builds side by side in one run (see headless_speed.py).
# Usage: bench/headless_speed.sh OLD_BUILD NEW_BUILD [--cpu N] [--rounds N] [--no-callgrind]
set -euo pipefail
exec python3 "$(dirname "$0")/headless_speed.py" "$@"
