#!/usr/bin/env bash
# rebote --verify of the same games by two builds side by side: CPU time (user + system, the best of RUNS runs)
# and the instructions callgrind counts, for each build and as a ratio.
# Usage: bench/verify_compare.sh BEFORE/rebote AFTER/rebote [GAMES] [RUNS]
#   The games are made by AFTER's folder's rebote_replay_maker from tests/replays/unassisted_game.keys; each
#   build finds its data files beside itself. Needs valgrind.
set -euo pipefail
before=$(realpath "$1")
after=$(realpath "$2")
games=${3:-24}
runs=${4:-20}
export RUNS=$runs
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

REBOTE_DATA_DIR=$(dirname "$after") "$(dirname "$after")/rebote_replay_maker" \
  "$source_dir/tests/replays/unassisted_game.keys" "$games" 3000 "$work/games" BENCH >/dev/null
replays=("$work"/games/*.replay)

# cpu_ms EXE: the CPU time (user + system) of one run, in milliseconds: `runs` runs timed together.
cpu_ms() {
  /usr/bin/time -f '%U %S' -o "$work/time" bash -c \
    'exe=$1; shift; for _ in $(seq "$RUNS"); do "$exe" --verify "$@" >/dev/null || true; done' _ "$1" "${replays[@]}"
  awk -v runs="$runs" '{ printf "%.1f", ($1 + $2) * 1000 / runs }' "$work/time"
}

# instructions EXE: what callgrind counts for the whole run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$1" --verify "${replays[@]}" \
    >/dev/null 2>"$work/callgrind.log" || true
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$work/callgrind.out"
}

before_ms=$(cpu_ms "$before")
after_ms=$(cpu_ms "$after")
before_ir=$(instructions "$before")
after_ir=$(instructions "$after")
echo "rebote --verify of ${#replays[@]} games:"
printf '  CPU (mean of %d):  before %.1f ms, after %.1f ms (%.0f%%)\n' "$runs" "$before_ms" "$after_ms" \
  "$(awk -v a="$after_ms" -v b="$before_ms" 'BEGIN { print 100 * a / b }')"
printf '  instructions:      before %d, after %d (%.0f%%)\n' "$before_ir" "$after_ir" \
  "$(awk -v a="$after_ir" -v b="$before_ir" 'BEGIN { print 100 * a / b }')"
