#!/usr/bin/env bash
# The programs as a user gets them, run from where they were put: installed by
# `cmake --install` into a fresh prefix (scripts/check-deb.sh does the same for
# the Debian package, through --programs).
# Usage: scripts/check-install.sh BUILD-DIR
#        scripts/check-install.sh --programs BIN-DIR MAN-DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

# The installed programs in BIN and their man pages in MAN, run from a folder
# of their own, far from the source and the build.
check() {
  local bin=$1 man=$2 run page
  run=$(mktemp -d "$work/run.XXXXXX")
  for p in kestel2 modrender append-module; do
    [ -x "$bin/$p" ] || fail "$bin/$p is not there"
    "$bin/$p" --version | grep -q "^$p .*0\." || fail "$p --version says: $("$bin/$p" --version)"
    # kestel2 is a game, of section 6; its tools are commands, of section 1.
    page=$(ls "$man"/man[16]/"$p".[16].gz 2>/dev/null | head -n 1)
    [ -n "$page" ] || fail "no manual page of $p in $man"
    gzip -dc "$page" | grep -qi "^\.TH \"*$p" || fail "$page is not $p's manual page"
    gzip -dc "$page" | grep -qF -- '\-\-help' || fail "$page does not list the options"
    for section in EXAMPLES '"SEE ALSO"' '"EXIT STATUS"'; do
      gzip -dc "$page" | grep -qx "\.SH $section" || fail "$page has no $section section"
    done
    # The exit status is a table, which man runs through tbl.
    gzip -dc "$page" | head -n 1 | grep -qxF "'\\\" t" || fail "$page does not ask for tbl"
    gzip -dc "$page" | sed -n '/^\.SH "EXIT STATUS"/,/^\.SH/p' | grep -qx '\.TS' || fail "$page's exit status is no table"
  done
  (cd "$run" && "$bin/kestel2" --headless --seconds 3 --wav run.wav >console.txt 2>stderr.txt) ||
    fail "the installed kestel2 failed: $(cat "$run/stderr.txt")"
  grep -q "Gravis UltraSound found at 240h" "$run/console.txt" || fail "kestel2 found no card: $(cat "$run/console.txt")"
  if grep -q "NOT loaded" "$run/console.txt"; then fail "kestel2 loaded no music: $(cat "$run/console.txt")"; fi
  [ "$(stat -c %s "$run/run.wav")" -gt 500000 ] || fail "kestel2 wrote no sound"
  (cd "$run" && "$bin/modrender" "$source/assets/kestel2.mod" --seconds 2 -o song.wav --quiet) || fail "the installed modrender failed"
  [ "$(stat -c %s "$run/song.wav")" -gt 300000 ] || fail "modrender wrote no sound"
  (cd "$run" && "$bin/append-module" "$bin/kestel2" "$source/tools/fuzz-loader/corpus/placeholder.mod" -o mine >/dev/null) ||
    fail "the installed append-module failed"
  (cd "$run" && ./mine --headless --seconds 3 >mine.txt) || fail "the program append-module made failed"
  if grep -q "NOT loaded" "$run/mine.txt"; then fail "the appended module did not load: $(cat "$run/mine.txt")"; fi
}

if [ "${1:-}" = --programs ]; then
  check "$2" "$3"
  exit 0
fi

build=$1
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "$work/prefix/bin" "$work/prefix/share/man"
# What a desktop needs, there too (packaging/CMakeLists.txt names the
# desktop's id of the program, ID below).
for f in applications/ID.desktop applications/ID.module.desktop metainfo/ID.metainfo.xml icons/hicolor/48x48/apps/kestel2.png; do
  compgen -G "$work/prefix/share/${f/ID/*.kestel2}" >/dev/null || fail "cmake --install put no share/$f"
done
echo "check-install: cmake --install into a fresh prefix: kestel2, modrender, append-module, their manual pages, desktop entries, metadata and icons; the programs run from there"
