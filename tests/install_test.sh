#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed program from
# other folders: it finds its own data whatever lies in the current folder. Then
# builds the Debian package and checks it with lintian and appstreamcli.
# Exits 77 (skipped) for the package part when the build's prefix is not /usr.
set -euo pipefail
exe=$1
build=$(dirname "$exe")
app_id=io.github.rebote.Rebote
scratch=$(mktemp -d /tmp/rebote_install_XXXXXX)
trap 'rm -rf "$scratch"' EXIT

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

# ---- The Debian package ----
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$configured" != /usr ]; then
  echo "skipped the Debian package: this build's prefix is $configured; configure with -DCMAKE_INSTALL_PREFIX=/usr"
  exit 77
fi
cpack -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/rebote_*.deb)
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian: $(cat "$scratch/lintian.log")"
grep -E '^[EW]:' "$scratch/lintian.log" && fail "lintian has errors or warnings"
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
dpkg-deb -x "$deb" "$scratch/root"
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
echo "the Debian package is lintian-clean"
