#!/usr/bin/env bash
# The Debian package, as `make deb` makes it: the programs built on their own
# in build-deb, stripped as they are linked, and packed by CPack. Prints the
# package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DK2_STRIP=ON -DK2_TESTS=OFF -DK2_BENCH=OFF >/dev/null
cmake --build build-deb -j "$(nproc)" >&2
rm -f build-deb/kestel2_*.deb
(cd build-deb && cpack -G DEB >/dev/null 2>&1) || { echo "deb: cpack failed; run (cd build-deb && cpack -G DEB) to see why" >&2; exit 1; }
ls "$PWD"/build-deb/kestel2_*.deb
