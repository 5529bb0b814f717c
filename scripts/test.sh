#!/usr/bin/env bash
# The whole test suite: a normal build with warnings as errors and its tests;
# the DOS program built and run in DOSBox against the emulated PC; the
# programs installed and packaged (the package built twice, lintian, the
# desktop's validators), and run as installed; the same suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer; the module
# loader fuzzed for a minute, while CMake's default generator builds the
# programs beside it; and the browser page built and tested in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== build (warnings are errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== the DOS program as make dos builds it, build-dos/KESTEL2.EXE (the tests build their own, build/dos)"
scripts/build-dos.sh build build-dos
# What make dos gives a user is what the DOSBox tests run.
cmp build-dos/KESTEL2.EXE build/dos/KESTEL2.EXE ||
  { echo "make dos built another KESTEL2.EXE than the tests' (build/dos)" >&2; exit 1; }
echo "== tests"
# DOSBox runs the DOS program at the wall clock's pace; it goes on its own
# below, so that the other tests do not take its processor time (without
# K2_DOSBOX_TESTS its tests skip). Each asks for three processors
# (tests/dos/CMakeLists.txt): two at a time.
ctest --test-dir build -j "$jobs" --output-on-failure -E '^DosBox\.'
echo "== KESTEL2.EXE in DOSBox under Xvfb, against the emulated PC"
started=$(date +%s)
K2_DOSBOX_TESTS=1 ctest --test-dir build -j 6 --output-on-failure -R '^DosBox\.'
echo "(DOSBox's runs took $(( $(date +%s) - started )) s)"

echo "== installed into a temporary prefix, and run from there"
scripts/check-install.sh build
echo "== the Debian package, built twice from nothing (to see it come out the same), checked, installed and purged"
scripts/deb.sh build-deb-again >/dev/null &
again=$!
deb=$(scripts/deb.sh)
wait "$again"
scripts/check-deb.sh build "$deb" build-deb-again/$(basename "$deb")

echo "== build under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK2_WERROR=ON -DK2_SANITIZE=ON -DK2_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -E '^Dos(Box|Guards)\.'

echo "== the module loader fuzzed with libFuzzer (clang) over its corpus"
# The program is instrumented (the emulated PC's devices are not, for speed:
# tools/fuzz-loader/CMakeLists.txt says why); the corpus folder in build-fuzz
# takes what the run finds, the committed one stays as it is. Any report fails
# the run, and so does a file left in the temporary folder.
scripts/fuzz-build.sh
# Meanwhile, on the cores the fuzzer leaves: CMake's default generator (Unix
# Makefiles, as a packager or an IDE runs it) configures a fresh folder and
# builds the programs there, without optimisation, since only the build's
# rules are in question.
rm -rf build-make && mkdir -p build-make
( cmake -S . -B build-make -DCMAKE_BUILD_TYPE=None -DK2_TESTS=OFF -DK2_BENCH=OFF &&
  cmake --build build-make -j "$jobs" ) >build-make/build.log 2>&1 &
maker=$!
rm -rf build-fuzz/corpus build-fuzz/tmp && mkdir -p build-fuzz/corpus build-fuzz/tmp
fuzzed=0
TMPDIR="$PWD/build-fuzz/tmp" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/tools/fuzz-loader/fuzz-loader build-fuzz/corpus \
  tools/fuzz-loader/corpus -max_total_time="${K2_FUZZ_SECONDS:-60}" -timeout=60 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ || fuzzed=$?
# The build beside it ends either way before anything is said.
made=0
wait $maker || made=$?
[ $fuzzed -eq 0 ] || exit $fuzzed
if [ $made -ne 0 ]; then
  echo "the build with CMake's default generator failed (build-make/build.log):" >&2
  tail -n 30 build-make/build.log >&2
  exit 1
fi
echo "== CMake's default generator built the programs (build-make)"
# A run leaves nothing behind: its temporary folder is as empty as it was given.
if [ -n "$(ls -A build-fuzz/tmp)" ]; then
  echo "the fuzz target left files in its temporary folder build-fuzz/tmp:" >&2
  ls -l build-fuzz/tmp >&2
  exit 1
fi

echo "== the browser page, built by emscripten, in headless Chromium"
scripts/build-web.sh
# puppeteer-core drives the system's Chromium; it downloads no browser of its own.
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/front-ends/web --no-audit --no-fund --loglevel=error
node --test tests/front-ends/web/

echo "== all tests passed"
