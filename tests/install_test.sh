#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed program from
# another folder: it must find its data files, and the desktop files must be in place.
set -euo pipefail
exe=$1
build=$(dirname "$exe")
prefix=$(mktemp -d /tmp/rebote_install_XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" > /dev/null
for f in bin/rebote share/rebote/PINCHA.BIN share/rebote/TECLAINT.BIN share/man/man6/rebote.6 \
         share/applications/io.github.rebote.Rebote.desktop share/metainfo/io.github.rebote.Rebote.metainfo.xml \
         share/icons/hicolor/64x64/apps/io.github.rebote.Rebote.png; do
  [ -f "$prefix/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
cd /
"$prefix/usr/bin/rebote" --version | grep -q '^rebote [0-9]'
"$prefix/usr/bin/rebote" --help | grep -q -- '--records FILE'
text=$("$prefix/usr/bin/rebote" --headless --ticks 130 --text 120)
echo "$text" | grep -q '^     1-JUGAR$' || { echo "the installed program did not show its menu:"; echo "$text"; exit 1; }
echo "installed program runs from / and finds its data"
