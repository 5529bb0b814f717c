#!/usr/bin/env bash
# Installs the Debian packages that `make run` or `make test` needs and are
# missing, saying what it installs. Usage: scripts/setup.sh run|test|deb|web
set -euo pipefail

# help2man makes the manual pages that installing the programs takes.
build=(cmake ninja-build g++ pkg-config libsdl2-dev libx11-dev libpng-dev zlib1g-dev libsndfile1-dev libncurses-dev libgtest-dev libbenchmark-dev console-data help2man)
run=(ffmpeg)
test=(xvfb xauth tmux ffmpeg sox libxmp-dev xmp openmpt123 circuslinux-data bugsquish freedroid-data clang libclang-rt-14-dev)
# The Debian package: dpkg-buildpackage over debian/ with debhelper; the
# tests check it with lintian and the desktop's own validators and resolvers.
package=(dpkg-dev debhelper)
packagetest=(lintian appstream desktop-file-utils xdg-utils libfile-mimeinfo-perl shared-mime-info)
# The browser page: emscripten builds it, brotli writes its pre-compressed
# copies beside gzip's, its tests drive Chromium from node.
web=(emscripten brotli)
webtest=(chromium)
# The DOS program: the host's g++ compiles for real mode with the 32-bit
# headers of g++-multilib; its tests run it in DOSBox and type into its window.
dos=(g++-multilib)
dostest=(dosbox xdotool)

case "${1:-}" in
  run) wanted=("${build[@]}" "${run[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}" "${package[@]}" "${packagetest[@]}" "${web[@]}" "${webtest[@]}" "${dos[@]}" "${dostest[@]}") ;;
  deb) wanted=("${build[@]}" "${package[@]}") ;;
  web) wanted=("${build[@]}" "${web[@]}") ;;
  dos) wanted=("${build[@]}" "${dos[@]}" "${dostest[@]}") ;;
  *) echo "usage: $0 run|test|deb|web|dos" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The page's tests need npm for puppeteer-core; a node from elsewhere may
# bring its own npm, which Debian's package would clash with.
if [ "$1" = test ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing the Debian packages that are missing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These packages are needed and this user cannot install them (no root, no sudo):" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
