#!/usr/bin/env bash
# The presentation as a DOS program: build-dos/KESTEL2.EXE. The host build
# (build/) makes the tools the DOS build runs (make-assets, append-module);
# then dos/ is built for real mode into build-dos/ with the host build's
# banner, and reports its code segment's use of its budget.
# Usage: scripts/build-dos.sh [HOST-BUILD-DIR [DOS-BUILD-DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
out=${2:-build-dos}
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" --target make-assets append-module
cmake -S dos -B "$out" -G Ninja -DK2_HOST_BUILD="$(cd "$host" && pwd)" >/dev/null
cmake --build "$out"
echo "$out/KESTEL2.EXE: $(stat -c %s "$out/KESTEL2.EXE") bytes"
