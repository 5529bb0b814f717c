#!/usr/bin/env bash
# Builds the module loader's fuzz target in build-fuzz (clang, libFuzzer, the
# program under AddressSanitizer and UndefinedBehaviorSanitizer), for the test
# command's minute and for long sessions.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2_FUZZ=ON -DK2_TESTS=OFF \
  -DK2_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS" \
  >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz-loader
