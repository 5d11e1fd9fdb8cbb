#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs all of them at once for SECONDS each (default 600).
#
#   tests/fuzz/run-fuzzers.sh [SECONDS]
#
# The build goes to build-fuzz beside the sources (REBOTE_FUZZ_BUILD overrides).
# Each target grows its own corpus in BUILD/fuzz-corpus/TARGET, seeded from
# tests/fuzz/corpus/TARGET, which stays as it is; a failing input lands in
# BUILD/fuzz-artifacts/TARGET and the log in BUILD/fuzz-logs/TARGET.log.
# The status is non-zero when a target fails to build, crashes, hangs or runs out of memory.
set -u

seconds=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${REBOTE_SOURCE_DIR:-$(cd "$here/../.." && pwd)}
build_dir=${REBOTE_FUZZ_BUILD:-$source_dir/build-fuzz}
targets=(fuzz_load_block fuzz_play_music fuzz_script fuzz_input_line)
targets+=(fuzz_records)
targets+=(fuzz_command_line)
targets+=(fuzz_settings fuzz_kept_keys)

# The largest input each target takes: a graphics file and a little more for
# the block loader, a few KiB of text or keys for the others.
max_len() {
  case $1 in
    fuzz_load_block) echo 8192 ;;
    fuzz_command_line) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DREBOTE_FUZZ=ON \
  -DREBOTE_SDL=OFF -DREBOTE_TESTS=OFF -DREBOTE_BENCH=OFF >/dev/null || exit 1
cmake --build "$build_dir" --target fuzz -j"$(nproc)" >/dev/null || exit 1

mkdir -p "$build_dir/fuzz-logs"
declare -A pids
for target in "${targets[@]}"; do
  corpus=$build_dir/fuzz-corpus/$target
  artifacts=$build_dir/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  "$build_dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$here/corpus/$target" >"$build_dir/fuzz-logs/$target.log" 2>&1 &
  pids[$target]=$!
done

# One line per target: its outcome and the figures of its last status line and final statistics.
report() {
  local target=$1 status=$2 log=$build_dir/fuzz-logs/$1.log
  local last stat_runs stat_speed
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  stat_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  stat_speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  local outcome=clean
  if [ "$status" -ne 0 ]; then
    outcome="FAILED (status $status), see $log and $build_dir/fuzz-artifacts/$target/"
  fi
  printf '%-16s %s\n  execs %s, %s/s; %s\n' "$target" "$outcome" "${stat_runs:-?}" "${stat_speed:-?}" \
    "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last")"
}

failed=0
for target in "${targets[@]}"; do
  wait "${pids[$target]}"
  status=$?
  report "$target" "$status"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
