#!/usr/bin/env bash
# cmake --install from the door's build directory into a staging root (DESTDIR) under a
# prefix of its own: the program, the manual page (rendered without warnings, naming every
# option of --help), the sample board and the documentation land where they belong, and
# the installed door checks the installed sample board.
# Usage: install_layout.sh KELVARO_BINARY SOURCE_DIR
set -u
# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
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
# The copyright file (machine-readable) carries the licence of LICENSE, word for word.
SRC=${2:?usage: install_layout.sh KELVARO_BINARY SOURCE_DIR}
copyright="$ROOT/share/doc/kelvaro/copyright"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" "$copyright" &&
  grep -q "^License: Expat$" "$copyright" && grep -q "^Copyright: 2026 the Kelvaro developers$" "$copyright" ||
  { echo "FAIL: the copyright file does not give the Expat (MIT) licence"; exit 1; }
# (The stand-alone License paragraph: the one that follows an empty line.)
licence_text=$(awk 'text { print } prev == "" && /^License: Expat$/ { text = 1 } { prev = $0 }' \
  "$copyright" | sed 's/^ //; s/^\.$//')
[ "$licence_text" = "$(tail -n +5 "$SRC/LICENSE")" ] ||
  { echo "FAIL: the licence text of the copyright file is not that of LICENSE"; exit 1; }
grep -q "^Copyright (c) 2026 the Kelvaro developers$" "$SRC/LICENSE" ||
  { echo "FAIL: LICENSE does not name the Kelvaro developers"; exit 1; }

# This build's program keeps its symbols; a Release install strips it, as --strip does.
readelf -S "$ROOT/bin/kelvaro" | grep -q '\.symtab' ||
  { echo "FAIL: a $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt") install stripped the program"; exit 1; }
for how in "--config Release" "--strip"; do
  rm -rf "$STAGE/stripped"
  # shellcheck disable=SC2086
  DESTDIR="$STAGE/stripped" cmake --install "$BUILD" --prefix "$PREFIX" $how >/dev/null ||
    { echo "FAIL: cmake --install $how"; exit 1; }
  if readelf -S "$STAGE/stripped$PREFIX/bin/kelvaro" | grep -q '\.symtab'; then
    echo "FAIL: cmake --install $how left the program unstripped"
    exit 1
  fi
done
rm -rf "$STAGE/stripped"

if command -v man >/dev/null 2>&1; then
  page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$ROOT/share/man/man1/kelvaro.1.gz" 2>"$STAGE/warnings")
  [ -s "$STAGE/warnings" ] && { echo "FAIL: the manual page has warnings:"; cat "$STAGE/warnings"; exit 1; }
  for section in NAME SYNOPSIS OPTIONS LINES KEYS FILES "EXIT STATUS" EXAMPLES "BBS RECIPES" COPYRIGHT; do
    grep -q "^$section" <<<"$page" || { echo "FAIL: no $section section"; exit 1; }
  done
  # Every option the help names, and those of the door's other commands.
  options=$("$ROOT/bin/kelvaro" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
  for o in $options --caller --end-on-hangup --drop --log --monitor --watch --check --level; do
    grep -q -- "$o" <<<"$page" || { echo "FAIL: the manual page does not name $o"; exit 1; }
  done
  grep -q "DOOR32" <<<"$page" || { echo "FAIL: the manual page does not name DOOR32"; exit 1; }
else
  man_unchecked="the manual page was not checked: man is not installed (install the Debian package man-db, or run scripts/deps.sh test)"
fi

out=$(cd "$ROOT/share/kelvaro/examples" && "$ROOT/bin/kelvaro" --check door.cfg)
status=$?
[ "$status" = 1 ] || { echo "FAIL: --check status $status on the installed board"; exit 1; }
[ "$(grep -c 'ART\\LOST.ANS not found' <<<"$out")" = 3 ] && [ "$(grep -vc ': note: ' <<<"$out")" = 3 ] ||
  { echo "FAIL: --check on the installed board said: $out"; exit 1; }
[ -z "${man_unchecked:-}" ] || skip_test "$man_unchecked"
echo "PASS"
