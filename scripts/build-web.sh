#!/usr/bin/env bash
# Builds the browser page into build-web/: page, script, wasm, module. The
# native build (build/) makes the generated sources first (the assets and the
# text font's glyphs, by the project's own tools); emscripten compiles the
# same sources as the native program into kestel2.wasm.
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
cp front-ends/web/index.html front-ends/web/page.js front-ends/web/audio-worklet.js "$out/"
cp assets/kestel2.mod "$out/kestel2.mod"
echo "The page is in $out/: serve it with  python3 -m http.server -d $out  and open http://127.0.0.1:8000/"
