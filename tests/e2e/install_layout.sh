#!/usr/bin/env bash
# cmake --install from the door's build directory into a staging root (DESTDIR) under a
# prefix of its own: the program, the manual page (rendered without warnings, naming every
# option of --help), the sample board and the documentation land where they belong, and
# the installed door checks the installed sample board.
# Usage: install_layout.sh KELVARO_BINARY SOURCE_DIR
set -u
BIN=${1:?usage: install_layout.sh KELVARO_BINARY SOURCE_DIR}
BUILD=$(dirname "$(realpath "$BIN")")
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
PREFIX=/opt/kelvaro-test

DESTDIR="$STAGE" cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null ||
  { echo "FAIL: cmake --install"; exit 1; }
ROOT="$STAGE$PREFIX"
for f in bin/kelvaro share/man/man1/kelvaro.1.gz share/kelvaro/examples/door.cfg \
    share/kelvaro/examples/CATEGORY.DAT share/kelvaro/examples/art/welcome.ans \
    share/kelvaro/examples/drops/pcb/USERS share/doc/kelvaro/README.md \
    share/doc/kelvaro/ARCHITECTURE.md share/doc/kelvaro/copyright; do
  [ -f "$ROOT/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
[ -x "$ROOT/bin/kelvaro" ] || { echo "FAIL: the program is not executable"; exit 1; }
# Nothing outside the prefix.
outside=$(cd "$STAGE" && find . -type f | grep -v "^.$PREFIX/")
[ -z "$outside" ] || { echo "FAIL: installed outside the prefix: $outside"; exit 1; }
grep -qi "not been chosen" "$ROOT/share/doc/kelvaro/copyright" ||
  { echo "FAIL: the copyright file does not say the licence is not chosen yet"; exit 1; }

if command -v man >/dev/null 2>&1; then
  page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$ROOT/share/man/man1/kelvaro.1.gz" 2>"$STAGE/warnings")
  [ -s "$STAGE/warnings" ] && { echo "FAIL: the manual page has warnings:"; cat "$STAGE/warnings"; exit 1; }
  for section in NAME SYNOPSIS OPTIONS LINES KEYS FILES "EXIT STATUS" EXAMPLES "BBS RECIPES"; do
    grep -q "^$section" <<<"$page" || { echo "FAIL: no $section section"; exit 1; }
  done
  # Every option the help names, and those of the door's other commands.
  options=$("$ROOT/bin/kelvaro" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
  for o in $options --caller --end-on-hangup --drop --log --monitor --watch --check --level; do
    grep -q -- "$o" <<<"$page" || { echo "FAIL: the manual page does not name $o"; exit 1; }
  done
  grep -q "DOOR32" <<<"$page" || { echo "FAIL: the manual page does not name DOOR32"; exit 1; }
fi

out=$(cd "$ROOT/share/kelvaro/examples" && "$ROOT/bin/kelvaro" --check door.cfg)
status=$?
[ "$status" = 1 ] || { echo "FAIL: --check status $status on the installed board"; exit 1; }
[ "$(grep -c 'ART\\LOST.ANS not found' <<<"$out")" = 3 ] && [ "$(wc -l <<<"$out")" = 3 ] ||
  { echo "FAIL: --check on the installed board said: $out"; exit 1; }
echo "PASS"
