#!/bin/sh
# Builds the three targets (Linux, and the 32-bit and 64-bit Windows DLLs
# through the Linux build) and runs every suite: GoogleTest on Linux and under
# 32-bit and 64-bit Wine, the Windows DLLs' export and version checks, the Java
# tests on the JVM, and the release packages written, unpacked and tried.
# Then the native suites once more in a Linux build under AddressSanitizer and
# UBSan.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# The sanitizer build has a folder of its own and no Windows or Java part
# (neither Wine nor the JVM runs under the sanitizers). Debug: on two cores
# it builds in about a third of the time of an optimised build, and the
# tests are short either way.
cmake -S . -B "$build-sanitize" -G Ninja -DVZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build-sanitize"
ctest --test-dir "$build-sanitize" --output-on-failure -j "$(nproc)"
