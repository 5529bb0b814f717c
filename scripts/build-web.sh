#!/usr/bin/env bash
# Builds the browser page into build-web/: page, script, wasm, module, the
# service worker that keeps them for offline use, and beside each file its
# gzip and brotli copies for servers that serve those. The native build
# (build/) makes the generated sources first (the assets and the text font's
# glyphs, by the project's own tools); emscripten compiles the same sources
# as the native program into kestel2.wasm.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
out=${K2_WEB_DIR:-build-web}

# Debian's emscripten runs its JavaScript parts on Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target k2_assets k2_machine
emcmake cmake -S front-ends/web -B build-web-obj -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DK2_NATIVE_BUILD=$PWD/build" "-DK2_PAGE_DIR=$PWD/$out" >/dev/null
cmake --build build-web-obj -j "$jobs"
cp front-ends/web/index.html front-ends/web/page.js front-ends/web/audio-worklet.js front-ends/web/manifest.webmanifest "$out/"
cp assets/kestel2.mod "$out/kestel2.mod"
# The favicon and the manifest's icon, drawn with the desktop's icon by
# make-assets --icons.
cp assets/icons/favicon.ico "$out/"
cp assets/icons/hicolor/256x256/apps/kestel2.png "$out/kestel2-256.png"

# The service worker keeps exactly this build's files, in a cache named for
# their digest: a new build replaces the old copy, an unchanged one keeps it.
rm -f "$out"/*.gz "$out"/*.br
files=()
for f in index.html page.js audio-worklet.js kestel2.js kestel2.wasm kestel2.mod manifest.webmanifest favicon.ico kestel2-256.png; do
  files+=("$f")
done
digest=$( (cd "$out" && sha256sum "${files[@]}") | sha256sum | cut -c1-16)
# The page by the folder's address, as it is opened, so that the copy takes
# it from the browser's cache rather than fetching index.html a second time.
list=$(printf "'%s', " "${files[@]}" | sed "s|'index.html'|'./'|")
sed -e "s/@K2_BUILD@/$digest/" -e "s|@K2_FILES@|[${list%, }]|" front-ends/web/sw.js > "$out/sw.js.part"
mv "$out/sw.js.part" "$out/sw.js"

# Pre-compressed copies, as nginx's gzip_static and brotli_static (or any
# server that looks for FILE.gz and FILE.br) serve them. Each is written
# whole and then renamed, so a server never finds half of one.
for f in "${files[@]}" sw.js; do
  case "$f" in *.png) continue ;; esac
  gzip -9 -n -c "$out/$f" > "$out/$f.gz.part" && mv "$out/$f.gz.part" "$out/$f.gz"
  if command -v brotli >/dev/null 2>&1; then
    brotli -q 11 -c "$out/$f" > "$out/$f.br.part" && mv "$out/$f.br.part" "$out/$f.br"
  fi
done
command -v brotli >/dev/null 2>&1 || echo "No brotli copies: Debian's brotli package is not installed"
echo "The page is in $out/: serve it with  python3 -m http.server --bind 127.0.0.1 -d $out  and open http://127.0.0.1:8000/"
