#!/bin/sh
# The main job: builds the library and the simulated camera, then a Java
# program opens the camera through the library and prints its description.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target vz_stage vz_java
exec /usr/lib/jvm/java-17-openjdk-amd64/bin/java -Xcheck:jni -cp "$build/java/classes" DescribeCamera "$build/stage"
