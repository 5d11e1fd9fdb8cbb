#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed program from
# other folders: it finds its own data whatever lies in the current folder. Then
# builds the Debian packages and checks them with lintian and appstreamcli. The world table's server, when
# built: its manual, and its systemd unit checked by systemd-analyze (sandboxed to an exposure level of 2.5 at
# most) and run as the unit runs it, from the package, taking a real game.
# Exits 77 (skipped) for the package part when the build's prefix is not /usr.
set -euo pipefail
exe=$1
source_dir=$2
build=$(dirname "$exe")
app_id=io.github.rebote.Rebote
scratch=$(mktemp -d /tmp/rebote_install_XXXXXX)
board_pid=
trap '[ -z "$board_pid" ] || { kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null || true; }; rm -rf "$scratch"' EXIT
MOST_EXPOSURE=2.5      # systemd-analyze security's overall level, 0 (safest) to 10
BOARD_START_SECONDS=60 # the most a board may take to print its address

fail() {
  echo "install_test: FAIL: $*" >&2
  exit 1
}

# run_menu DIR PROGRAM [ENV...]: the program, run from DIR, shows its menu.
shows_menu() {
  local dir=$1 program=$2
  shift 2
  local text
  text=$(cd "$dir" && env "$@" "$program" --headless --ticks 130 --text 120 2>&1) || true
  grep -q '^     1-JUGAR$' <<<"$text"
}

# ---- An install moved to another prefix ----
prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=(games/rebote share/games/rebote/PINCHA.BIN share/games/rebote/TECLAINT.BIN
           share/man/man6/rebote.6.gz share/doc/rebote/copyright share/doc/rebote/changelog.gz
           share/doc/rebote-data/copyright share/doc/rebote-data/changelog.gz
           share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml)
for size in 16 32 48 64 128 256; do installed+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
for f in "${installed[@]}"; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
zcat "$prefix/share/man/man6/rebote.6.gz" | grep -q '^\.TH REBOTE 6' || fail "the man page is not a gzipped rebote(6)"
"$prefix/games/rebote" --version | grep -q '^rebote [0-9]' || fail "--version"
"$prefix/games/rebote" --help | grep -q -- '--records FILE' || fail "--help"

# Stray or broken data files in the current folder are never read while installed ones are there.
mkdir -p "$scratch/broken" "$scratch/stray/PINCHA.BIN" "$scratch/empty"
head -c 300 /dev/zero >"$scratch/broken/PINCHA.BIN"
printf 'not a block file' >"$scratch/broken/TECLAINT.BIN"
for dir in / "$scratch/broken" "$scratch/stray"; do
  shows_menu "$dir" "$prefix/games/rebote" || fail "the installed program, run from $dir, did not show its menu"
done

# REBOTE_DATA_DIR comes before every other folder: broken files there are read, and reported.
text=$(cd "$scratch/empty" && REBOTE_DATA_DIR="$scratch/broken" "$prefix/games/rebote" --headless --ticks 5 2>&1) &&
  fail "broken files in REBOTE_DATA_DIR were not read"
grep -q "$scratch/broken/PINCHA.BIN" <<<"$text" || fail "the error does not name the broken file: $text"
shows_menu "$scratch/empty" "$prefix/games/rebote" REBOTE_DATA_DIR="$scratch/empty" ||
  fail "an empty REBOTE_DATA_DIR hides the installed data"

appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$app_id.metainfo.xml")"
grep -qx "StartupWMClass=$app_id" "$prefix/share/applications/$app_id.desktop" || fail "StartupWMClass"
echo "installed program runs from other folders and finds its data"

# The command itself loads no SDL: a window run hands over to the window part in the program's private folder.
if grep -q '^REBOTE_SDL:BOOL=ON' "$build/CMakeCache.txt"; then
  part=$prefix/libexec/rebote/rebote-window
  [ -x "$part" ] || fail "not installed: libexec/rebote/rebote-window"
  readelf -d "$prefix/games/rebote" | grep -q 'NEEDED.*SDL' && fail "the rebote command needs SDL"
  readelf -d "$part" | grep -q 'NEEDED.*SDL' || fail "the window part does not use SDL"
  text=$(cd "$scratch/empty" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/empty" XDG_CONFIG_HOME="$scratch/empty" \
    XDG_DATA_HOME="$scratch/empty" "$prefix/games/rebote" 2>&1) && fail "a window run without a display went on"
  grep -q 'cannot start the window part' <<<"$text" && fail "the installed command does not find its window part: $text"
  grep -q '^rebote:.*--headless' <<<"$text" || fail "the window part did not report the missing display: $text"
  echo "the command loads no SDL and starts the installed window part"
fi

# ---- The world table's server ----
board=no
grep -q '^REBOTE_BOARD:BOOL=ON' "$build/CMakeCache.txt" && board=yes
unit=lib/systemd/system/rebote-board.service

# check_unit UNIT PROGRAM: the unit is one systemd reads without a word, and its sandbox keeps the exposure
# level at MOST_EXPOSURE or below (checked on a copy that starts PROGRAM, as verify wants an existing program).
check_unit() {
  local copy=$scratch/unit/rebote-board.service text level
  if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is not installed: the unit is not checked"
    return
  fi
  mkdir -p "$scratch/unit"
  sed "s|^ExecStart=[^ ]*|ExecStart=$2|" "$1" >"$copy"
  text=$(systemd-analyze verify --man=no "$copy" 2>&1) || fail "systemd-analyze verify: $text"
  [ -z "$text" ] || fail "systemd-analyze verify has words for the unit: $text"
  text=$(systemd-analyze security --offline=yes "$copy" 2>&1) || fail "systemd-analyze security: $text"
  level=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$text")
  [ -n "$level" ] || fail "systemd-analyze security gave no exposure level: $text"
  awk -v level="$level" -v most="$MOST_EXPOSURE" 'BEGIN { exit !(level <= most) }' ||
    fail "the unit's exposure level is $level, above $MOST_EXPOSURE: $(grep '✗' <<<"$text")"
  echo "the unit's exposure level is $level"
}

# serve_as_unit UNIT PROGRAM DATA: PROGRAM started with the arguments the unit gives it, from its defaults,
# with the database and the data in this test's folder and any free port; sets board_pid and board_url.
serve_as_unit() {
  local line command
  local -a words
  while IFS= read -r line; do export "${line#Environment=}"; done < <(grep '^Environment=' "$1")
  export REBOTE_BOARD_DB=$scratch/state/board.sqlite REBOTE_BOARD_PORT=0 REBOTE_BOARD_DATA_DIR=$3
  mkdir -p "$scratch/state"
  command=$(sed -n 's/^ExecStart=[^ ]* //p' "$1")
  # ${NAME} stays one word and $NAME splits into words, as systemd expands them; no value here holds a space.
  eval "words=($command)"
  : >"$scratch/board.out"  # there before it is read below, however late the board starts
  (cd "$scratch/state" && exec "$2" "${words[@]}" >"$scratch/board.out" 2>&1) &
  board_pid=$!
  for ((waited = 0; waited < BOARD_START_SECONDS * 10; waited++)); do
    board_url=$(sed -n 's|.*\(http://[^ ]*/\).*|\1|p' "$scratch/board.out")
    [ -n "$board_url" ] && return
    kill -0 "$board_pid" 2>/dev/null || fail "the board the unit starts ended: $(cat "$scratch/board.out")"
    sleep 0.1
  done
  fail "the board the unit starts printed no address in $BOARD_START_SECONDS s"
}

# takes_game URL: a real game sent to the board at URL is verified and kept (200).
takes_game() {
  local status
  "$build/rebote_replay_maker" "$source_dir/tests/replays/unassisted_game.keys" 1 7 "$scratch/games" >/dev/null
  status=$(curl -s -o "$scratch/answer" -w '%{http_code}' --max-time 60 -H 'Content-Type: text/plain' \
    --data-binary @"$(ls "$scratch"/games/* | head -n 1)" "${1}api/submit") || fail "curl could not reach the board"
  [ "$status" = 200 ] || fail "the board answered $status to a real game: $(cat "$scratch/answer")"
}

if [ $board = yes ]; then
  for f in bin/rebote-board share/man/man8/rebote-board.8.gz "$unit" share/doc/rebote-board/copyright \
           share/doc/rebote-board/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  zcat "$prefix/share/man/man8/rebote-board.8.gz" | grep -q '^\.TH REBOTE\\-BOARD 8' ||
    fail "the board's man page is not a gzipped rebote-board(8)"
  "$prefix/bin/rebote-board" --help | grep -q -- '--db FILE|URL' || fail "rebote-board --help"
  check_unit "$prefix/$unit" "$prefix/bin/rebote-board"
fi

# ---- The Debian packages ----
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$configured" != /usr ]; then
  echo "skipped the Debian package: this build's prefix is $configured; configure with -DCMAKE_INSTALL_PREFIX=/usr"
  exit 77
fi
cpack -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/rebote_*_*.deb)
debs=("$deb" "$(ls "$scratch"/package/rebote-data_*_all.deb)")
[ $board = no ] || debs+=("$(ls "$scratch"/package/rebote-board_*.deb)")
for package in "${debs[@]}"; do
  lintian --fail-on error,warning "$package" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian $(basename "$package"): $(cat "$scratch/lintian.log")"
  grep -E '^[EW]:' "$scratch/lintian.log" && fail "lintian has errors or warnings for $(basename "$package")"
  dpkg-deb -x "$package" "$scratch/root"
done
dpkg-deb -f "$deb" Depends | grep -q 'rebote-data (= ' || fail "the game does not depend on its data's version"
# The release build takes Debian's hardening flags, and the package's binaries carry no section it leaves out
# (a sanitizer or debug build takes none, so its package is not held to them).
if grep -q '^REBOTE_HARDENED:INTERNAL=ON' "$build/CMakeCache.txt"; then
  lintian -I --pedantic "$deb" >"$scratch/lintian-pedantic.log" 2>&1 || true
  grep -E 'hardening|unneeded-section' "$scratch/lintian-pedantic.log" &&
    fail "lintian -I --pedantic finds hardening tags: $(cat "$scratch/lintian-pedantic.log")"
else
  echo "not a hardened build: the package's hardening tags are not checked"
fi

# The packaged program looks for its data where the package puts it.
[ -x "$scratch/root/usr/games/rebote" ] || fail "the package has no /usr/games/rebote"
[ -f "$scratch/root/usr/share/games/rebote/PINCHA.BIN" ] || fail "the package has no /usr/share/games/rebote"
file -b "$scratch/root/usr/games/rebote" | grep -q ', stripped' || fail "the packaged program is not stripped"
if grep -q '^REBOTE_SDL:BOOL=ON' "$build/CMakeCache.txt"; then
  file -b "$scratch/root/usr/libexec/rebote/rebote-window" | grep -q ', stripped' ||
    fail "the package has no stripped /usr/libexec/rebote/rebote-window"
fi
cp "$scratch/root/usr/games/rebote" "$scratch/empty/rebote"
if ! shows_menu "$scratch/empty" "$scratch/empty/rebote"; then
  text=$(cd "$scratch/empty" && ./rebote --headless --ticks 5 2>&1) || true
  grep -q '/usr/share/games/rebote' <<<"$text" || fail "the packaged program does not look in /usr/share/games/rebote: $text"
fi
if [ $board = yes ]; then
  board_deb=${debs[2]}
  dpkg-deb -c "$board_deb" | grep -qE '/usr/(games|share/games|share/applications)/' &&
    fail "the board's package holds the game's files"
  dpkg-deb -f "$board_deb" Depends | grep -q 'rebote-data (= ' || fail "the board does not depend on its data's version"
  dpkg-deb -f "$board_deb" Depends | grep -q 'libsdl' && fail "the board's package needs SDL"
  file -b "$scratch/root/usr/bin/rebote-board" | grep -q ', stripped' || fail "the packaged board is not stripped"
  check_unit "$scratch/root/usr/$unit" "$scratch/root/usr/bin/rebote-board"
  serve_as_unit "$scratch/root/usr/$unit" "$scratch/root/usr/bin/rebote-board" "$scratch/root/usr/share/games/rebote"
  takes_game "$board_url"
  kill -TERM "$board_pid"
  wait "$board_pid" || fail "the board did not end cleanly on SIGTERM: $(cat "$scratch/board.out")"
  board_pid=
  echo "the packaged board, started as its unit starts it, takes a real game"
fi
echo "the Debian packages are lintian-clean"
