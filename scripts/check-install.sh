#!/usr/bin/env bash
# The programs as a user gets them, run from where they were put: installed by
# `cmake --install` into a fresh prefix, and unpacked from the Debian package.
# Usage: scripts/check-install.sh BUILD-DIR [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$1
deb=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

# The installed programs in BIN and their man pages in MAN, run from a folder
# of their own, far from the source and the build.
check() {
  local bin=$1 man=$2 run
  run=$(mktemp -d "$work/run.XXXXXX")
  for p in kestel2 modrender append-module; do
    [ -x "$bin/$p" ] || fail "$bin/$p is not there"
    "$bin/$p" --version | grep -q "^$p .*0\." || fail "$p --version says: $("$bin/$p" --version)"
    page="$man/man1/$p.1.gz"
    [ -f "$page" ] || fail "no manual page $page"
    gzip -dc "$page" | grep -qi "^\.TH \"*$p" || fail "$page is not $p's manual page"
    gzip -dc "$page" | grep -qF -- '\-\-help' || fail "$page does not list the options"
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

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "$work/prefix/bin" "$work/prefix/share/man"
echo "check-install: cmake --install into a fresh prefix: kestel2, modrender, append-module and their manual pages run from there"

if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
    case ", $depends," in *", $d "*|*", $d,"*) ;; *) fail "$deb does not depend on $d: Depends: $depends" ;; esac
  done
  [ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "$deb does not recommend ffmpeg"
  dpkg-deb -x "$deb" "$work/deb"
  check "$work/deb/usr/bin" "$work/deb/usr/share/man"
  if readelf -S "$work/deb/usr/bin/kestel2" | grep -q "\.symtab"; then fail "the package's kestel2 is not stripped"; fi
  echo "check-install: $(basename "$deb"): Depends: $depends; its programs run from where it unpacks"
fi
