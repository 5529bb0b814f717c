#!/usr/bin/env bash
# The Debian package, as `make deb` makes it: dpkg-buildpackage over debian/,
# in a copy of the source's files in OUT/src (nothing of build/ or any other
# build goes in), so that what it leaves beside the source (the package, its
# debug symbols, .buildinfo and .changes) lands in OUT. The dates in the
# package are the last commit's (SOURCE_DATE_EPOCH): the same commit gives
# the same bytes. Prints the package's path last.
# Usage: scripts/deb.sh [OUT]     (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=$(realpath -m "${1:-build-deb}")

if ! git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  echo "deb: $source is not a git checkout: the package is built from the files git knows" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

rm -rf "$out"
mkdir -p "$out/src"
# Every file git knows (git add makes a new one known), as it is in the
# working tree: changes not yet committed are built, files deleted are not.
git ls-files -z --cached |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -C "$out/src" -xf -

log=$out/build.log
echo "deb: dpkg-buildpackage in $out/src (its log: $log)" >&2
# -J: as many jobs as there are processors, where debian/rules can take them.
if ! (cd "$out/src" && dpkg-buildpackage -us -uc -b -J"$(nproc)") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "deb: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
rm -rf "$out/src"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
deb=$out/kestel2_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || { echo "deb: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "$deb"
