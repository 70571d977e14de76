#!/bin/sh
# The soak: 100,000 frames from a real JVM through VedivuduZuduro_'s native
# methods, in SetUpCamera / RunCOCAsVIDEO / StopCOC cycles of 1,000 frames,
# releasing and opening the camera every 10,000, while the process's resident
# memory, open descriptors and threads are sampled (java/soak/SoakSession.java
# states the rule). Not part of scripts/test.sh: it takes minutes. Options go
# to SoakSession (--frames N, --reopen-every N, --cycle-every N).
#
# The simulated camera is the 512 x 512 model, set up for a 64 x 16 ROI with
# 100 us exposures at its fastest pixel rate: a frame takes about 0.5 ms, so
# the run's length is the library's and the JVM's, not the camera's.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target vz_stage vz_client vz_soak
# The JVM of the JDK the build found (cmake/Jdk.cmake writes its path).
java=$(cat "$build/java-program")
stage="$(pwd)/$build/soak-stage"
rm -rf "$stage"
mkdir -p "$stage"
cp "$build/stage/VizodozuCameraNative.dll" "$build/stage/Ymra_cam.dll" "$build/stage/kavricnv.dll" "$stage/"
echo '{ "model": "mono16-512" }' > "$stage/Ymra_cam.json"
log="$build/soak.log"
# A fixed, touched heap, the serial collector and a fixed number of compiler
# threads: the JVM's own growth stays out of the figures. -Xcheck:jni prints
# its warnings on standard output; any of them fails the soak.
status=0
"$java" -Xcheck:jni -XX:-UsePerfData -Xms64m -Xmx64m -XX:+AlwaysPreTouch \
  -XX:+UseSerialGC -XX:-UseDynamicNumberOfCompilerThreads \
  -cp "$build/java/VizodozuCamera.jar:$build/java/soak/VizodozuSoak.jar" SoakSession --stage "$stage" "$@" > "$log" 2>&1 || status=$?
cat "$log"
if grep -q "in native method" "$log"; then
  echo "soak: JNI warnings (see above)" >&2
  status=1
fi
exit $status
