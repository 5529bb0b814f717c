#!/usr/bin/env bash
# The Debian package as Debian and a desktop take it: built twice from the
# same commit, byte for byte the same; lintian clean; its desktop entries and
# AppStream metadata valid; installed (by dpkg as root, where kestel2 is not
# installed already, or else unpacked into a folder of its own), its programs
# run from there and their outputs those of the build's programs (which
# tests/golden pins); the licence of the glyphs in its copyright file; .mod
# files opening with kestel2; and, purged, nothing of it left.
# Usage: scripts/check-deb.sh BUILD-DIR PACKAGE.deb [THE-SAME-BUILT-AGAIN.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "$1")
deb=$(realpath "$2")
again=${3:+$(realpath "$3")}
work=$(mktemp -d)
installed=
cleanup() {
  [ -n "$installed" ] && dpkg --purge kestel2 >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "check-deb: $*" >&2; exit 1; }
say() { echo "check-deb: $*"; }

# Two builds from one commit: the same bytes, the debug symbols too.
if [ -n "$again" ]; then
  for f in "$deb" "${deb/kestel2_/kestel2-dbgsym_}"; do
    g=$(dirname "$again")/$(basename "$f")
    if ! cmp -s "$f" "$g"; then
      mkdir -p "$work/a" "$work/b"
      dpkg-deb -R "$f" "$work/a" && dpkg-deb -R "$g" "$work/b"
      diff -r "$work/a" "$work/b" >&2 || true
      fail "$(basename "$f") is not the same when built again from the same source ($f, $g)"
    fi
  done
  say "built twice from the same commit (SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)), in two folders: byte for byte the same ($(sha256sum "$deb" | cut -c1-16)...)"
fi

# lintian on the package, its debug symbols and the .changes, every tag shown;
# any but the overridden fails (a tag of the pedantic or info level too).
changes=${deb%.deb}.changes
lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 "$changes" \
  >"$work/lintian.txt" 2>&1 || { grep -v "^running with root privileges" "$work/lintian.txt" >&2; fail "lintian is not clean"; }
grep -v "^running with root privileges" "$work/lintian.txt" || true
say "lintian $(lintian --version | cut -d' ' -f2) --pedantic --display-info: no tag on $(basename "$changes")"

# What the package declares and holds.
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  case ", $depends," in *", $d "*|*", $d,"*) ;; *) fail "the package does not depend on $d: Depends: $depends" ;; esac
done
[ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "the package does not recommend ffmpeg"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package is not in section games"
dpkg-deb -x "$deb" "$work/unpacked"
files=$(cd "$work/unpacked" && find . -type f -o -type l | sed 's|^\.||' | sort)
if echo "$files" | grep -qE '^/(usr/)?s?bin/'; then fail "a game's programs belong in /usr/games: $files"; fi
id=$(basename "$(compgen -G "$work/unpacked/usr/share/metainfo/*.metainfo.xml")" .metainfo.xml)

# The desktop entries and the metadata, as the desktop's own tools read them
# (AppStream without the network: its screenshot is not fetched).
desktop-file-validate "$work/unpacked/usr/share/applications/"*.desktop || fail "desktop-file-validate finds fault with the entries"
appstreamcli validate-tree --no-net --pedantic "$work/unpacked" >"$work/appstream.txt" ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate-tree finds fault with the metadata"; }
grep -q "<release version=\"$version\"" "$work/unpacked/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata's release is not the package's version $version"
say "desktop-file-validate: $(cd "$work/unpacked/usr/share/applications" && echo *.desktop) clean; appstreamcli validate-tree --no-net: $(tail -n 1 "$work/appstream.txt")"

# The glyphs' licence, where the installed system keeps it.
copyright() {
  local c=$1
  head -n 1 "$c" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "$c is not in the machine-readable format"
  grep -qx "License: GPL-2" "$c" || fail "$c has no GPL-2 licence paragraph"
  grep -q "/usr/share/common-licenses/GPL-2" "$c" || fail "$c does not point at the GPL-2 text"
  grep -q "default8x16.psf.gz" "$c" && grep -q "H. Peter Anvin" "$c" || fail "$c does not name the glyphs and their author"
}

# Installed: by dpkg as root on a system without kestel2 (a developer's own
# kestel2 is not touched), otherwise unpacked.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' kestel2 2>/dev/null | grep -q "ok installed"; then
  installed=yes
  dpkg -i "$deb" >"$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt" >&2; fail "dpkg -i failed"; }
  root=/
else
  root=$work/unpacked
fi
how=$([ -n "$installed" ] && echo "installed by dpkg -i" || echo "unpacked into $root (not root, or kestel2 is installed already)")
games=${root%/}/usr/games
share=${root%/}/usr/share
copyright "$share/doc/kestel2/copyright"
[ "$(dpkg-deb -f "$deb" Version)" = "$("$games/kestel2" --version | head -n 1 | awk '{print $NF}')" ] ||
  fail "the package's version $version is not the one kestel2 --version says"

# The programs, from where they are, as a user runs them: HOME is a folder
# of their own, which they leave as it was.
mkdir -p "$work/home"
HOME=$work/home scripts/check-install.sh --programs "$games" "$share/man"
# The package's kestel2 is built with Debian's flags, stripped and its module
# appended again: the unattended run sounds and shows what the build's does,
# which tests/golden pins, and modrender plays the same.
run() { (cd "$1" && shift && HOME="$work/home" "$@"); }
mkdir -p "$work/pkg" "$work/build"
for w in pkg build; do
  program=$([ $w = pkg ] && echo "$games/kestel2" || echo "$build/kestel2")
  run "$work/$w" "$program" --headless --autoplay --wav run.wav --png frames --png-every 175 >"$work/$w/console.txt" ||
    fail "$program --headless --autoplay failed"
  render=$([ $w = pkg ] && echo "$games/modrender" || echo "$build/tools/modrender/modrender")
  run "$work/$w" "$render" "$source/assets/kestel2.mod" --rate card --wav song.wav --quiet
  run "$work/$w" "$render" "$source/assets/kestel2.mod" --trace >"$work/$w/trace.txt"
done
diff -r "$work/pkg" "$work/build" >/dev/null ||
  fail "the package's programs sound or show otherwise than the build's: $(diff -rq "$work/pkg" "$work/build" | head -n 3)"
[ -z "$(ls -A "$work/home")" ] || fail "the programs left files in HOME: $(ls -A "$work/home")"
say "$how: kestel2, modrender, append-module run from $games; the unattended run and modrender's outputs are the build's, byte for byte"

# A .mod file is a ProTracker module (shared-mime-info's audio/x-mod), and
# the desktop opens it with kestel2's entry for modules. The user's own
# settings are left out of it; unpacked, the desktop database is made as the
# package's trigger makes it.
cp "$source/assets/kestel2.mod" "$work/song.mod"
mime() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_DATA_DIRS="$1" xdg-mime query "${@:2}"
}
if [ -z "$installed" ]; then
  update-desktop-database "$share/applications"
fi
type=$(mime "$share:/usr/share" filetype "$work/song.mod")
[ "$type" = audio/x-mod ] || fail "xdg-mime takes song.mod for '$type', not audio/x-mod"
grep -q "^audio/x-mod=.*$id.module.desktop" "$share/applications/mimeinfo.cache" ||
  fail "the desktop database does not list $id.module.desktop for audio/x-mod"
first=$(sed -n 's/^audio\/x-mod=\([^;]*\);.*/\1/p' "$share/applications/mimeinfo.cache")
default=$(mime "$share:/usr/share" default audio/x-mod)
if [ "$first" = "$id.module.desktop" ]; then
  [ "$default" = "$id.module.desktop" ] || fail "xdg-mime opens audio/x-mod with '$default', not $id.module.desktop"
  say ".mod is $type, which xdg-mime opens with $default (Exec=$(sed -n 's/^Exec=//p' "$share/applications/$default"))"
else
  say ".mod is $type; kestel2's entry is listed for it, after $first, which this system's desktop opens it with"
fi

# Purged, nothing of the package is left, and the desktop forgets it.
if [ -n "$installed" ]; then
  dpkg --purge kestel2 >"$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt" >&2; fail "dpkg --purge failed"; }
  installed=
  ! dpkg-query -W -f='${Status}' kestel2 2>/dev/null | grep -q "installed" || fail "kestel2 is still installed"
  for f in $files; do [ ! -e "$f" ] || fail "$f is left after the purge"; done
  for d in /usr/share/doc/kestel2 /var/lib/dpkg/info/kestel2.list; do [ ! -e "$d" ] || fail "$d is left after the purge"; done
  if grep -q "$id" /usr/share/applications/mimeinfo.cache 2>/dev/null; then fail "the desktop database still lists kestel2"; fi
  say "purged: none of its $(echo "$files" | wc -l) files left, and the desktop database no longer lists it"
fi
