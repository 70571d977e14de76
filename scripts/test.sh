#!/bin/sh
# Builds both targets (Linux, and the 32-bit Windows DLL through the Linux
# build) and runs every suite: GoogleTest on Linux and under Wine, the Windows
# DLL's export and version check, and the Java tests on the JVM.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
