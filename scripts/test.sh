#!/usr/bin/env bash
# Installs what is missing, checks that the C++ is laid out as .clang-format
# says, builds everything, runs clang-tidy on the project's own code
# (.clang-tidy) and runs every test: the whole
# suite (with the fuzzers' corpus replays) in a debug build and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests of every
# program that runs threads (label "threads") under ThreadSanitizer; it builds the fuzzers, so that their preset keeps
# building; it packs the release build (Debian package, tarball) and checks
# what they hold; and it cross-compiles the Windows build, runs its tests
# under Wine and packs its zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/format.sh

# The release build is what the demo and the benchmarks run: it must build
# too (the optimiser warns where the debug build does not).
for preset in debug release asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

scripts/tidy.sh
ctest --preset debug
# The release build's Debian package and tarball, and the corvane-check
# they hold run against the tests' receivers.
tests/package_check.sh build/release .
ctest --preset asan
ctest --preset tsan -L threads

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The Windows build, cross-compiled with mingw-w64; its tests run under Wine.
echo "== windows"
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
# Its zip: the two DLLs, corvane-check.exe and the example configuration.
cpack --preset windows >/dev/null
zip_listing=$(cmake -E tar tf build/windows/corvane-*.zip)
for file in corvane.dll halyard.dll corvane-check.exe halyard.yaml.example; do
  echo "$zip_listing" | grep -q "/$file\$" || { echo "the zip lacks $file"; exit 1; }
done
