#!/bin/sh
# The main job: builds the library, the simulated camera, the Java client and
# the demo session, then runs the session on the simulated cameras (under
# -Xcheck:jni). Options go to the demo (--models a,b  --out DIR); by default a
# monochrome and a colour model, written to $BUILD_DIR/demo-output.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target vz_stage vz_client vz_demo
# The JVM of the JDK the build found (cmake/Jdk.cmake writes its path) and
# the demo's class path (java/demo/CMakeLists.txt). The demo runs its camera
# sessions in a JVM of its own under -Xcheck:jni and draws the overview here.
java=$(cat "$build/java-program")
exec "$java" -Djava.awt.headless=true -cp "$(cat "$build/demo-classpath")" DemoSession \
  --stage "$build/stage" --out "$build/demo-output" "$@"
