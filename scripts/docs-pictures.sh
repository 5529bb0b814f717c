#!/usr/bin/env bash
# Makes every picture in docs/ again from the current build: the asset
# previews, frames of the unattended run (two with the tracker overlay), and
# two of them as the window paints them; with --page also the browser page's screenshots (page-*.png), which
# scripts/page-screenshots.mjs takes in headless Chromium from a run at real
# time (after `make web`). dosbox-*.png are screenshots DOSBox took of
# KESTEL2.EXE in the DOSBox tests (build/tests/dos/*/dosbox/captures),
# each the same pixels as a frame of the emulated run. tests/docs checks that
# the committed pictures are these, the page's and DOSBox's aside, whose frames
# follow the wall clock; after a change
# that moves a picture, run this and commit what it wrote.
# Usage: scripts/docs-pictures.sh [--page] [OUT-DIR [BUILD-DIR]]   (docs and build by default)
set -euo pipefail
cd "$(dirname "$0")/.."
page=
if [ "${1:-}" = --page ]; then page=yes; shift; fi
out=${1:-docs}
build=${2:-build}
for p in kestel2 tools/make-assets/make-assets front-ends/window/paint-frame tools/append-module/append-module; do
  [ -x "$build/$p" ] || { echo "docs-pictures: $build/$p is missing: build it first (make build)" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The presentation with the project's own module, whatever build/kestel2 carries.
"$build/tools/append-module/append-module" "$build/kestel2" assets/kestel2.mod -o "$work/kestel2" >/dev/null

# The assets as make-assets previews them: twice the size, in the monitor's shape.
"$build/tools/make-assets/make-assets" --preview "$work/assets" --scale 2 --aspect
# The unattended run, every 20th frame (70 frames to the second).
(cd "$work" && ./kestel2 --headless --autoplay --png frames --png-every 20 >/dev/null)
frame() { printf '%s/frames/frame-%06d.png' "$work" "$1"; }
# The same with the tracker overlay, as F12 and --overlay --png make them.
(cd "$work" && ./kestel2 --headless --autoplay --overlay --png overlay --png-every 20 >/dev/null)

# picture in docs/           made from
while read -r name how what; do
  case $how in
    asset) cp "$work/assets/$what" "$out/$name" ;;
    frame) cp "$(frame "$what")" "$out/$name" ;;
    overlay) cp "$(printf '%s/overlay/frame-%06d.png' "$work" "$what")" "$out/$name" ;;
    window) "$build/front-ends/window/paint-frame" "$(frame "$what")" "$out/$name" ;;
  esac
done <<'PICTURES'
title.png                    asset  opening.png
pager.png                    asset  pager-page1.png
scroller.png                 asset  scroller.png
scene-opening-wipe.png       frame  360
scene-figure-rise.png        frame  760
scene-text-pager.png         frame  1200
scene-closing-scroller.png   frame  9100
overlay-pager.png            overlay 1300
overlay-scroller.png         overlay 9100
window-startup.png           window 120
window-pager.png             window 1200
PICTURES
if [ -n "$page" ]; then node scripts/page-screenshots.mjs "$out"; fi
echo "docs-pictures: wrote the pictures of $out"
