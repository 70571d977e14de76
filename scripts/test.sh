#!/bin/sh
# Builds the three targets (Linux, and the 32-bit and 64-bit Windows DLLs
# through the Linux build) and runs every suite: GoogleTest on Linux and under
# 32-bit and 64-bit Wine, the Windows DLLs' export and version checks, the Java
# tests on the JVM, and the release packages written, unpacked and tried.
# Then the native suites once more in a Linux build under AddressSanitizer and
# UBSan, and the fuzzer (clang, libFuzzer) for about a minute.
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
# The fuzzer's build (cmake/Fuzz.cmake): clang with libFuzzer, ASan and UBSan.
# Its tests replay the kept inputs once, then fuzz for about a minute.
cmake -S . -B "$build-fuzz" -G Ninja -DVZ_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build-fuzz"
ctest --test-dir "$build-fuzz" --output-on-failure
