#!/bin/sh
# Runs a JVM command with DISPLAY set to an Xvfb server of its own, which this
# script starts on a free display and stops afterwards. Exits 77 (a skip for
# ctest) only when Xvfb is not installed.
#
# Under -Xcheck:jni the JDK's own font code (sun.font, in java.desktop) prints
# "WARNING in native method" blocks as soon as a window draws text. Those
# blocks are dropped from the output, each replaced by one line naming its
# native method; every other warning, e.g. from the camera library's native
# methods, is passed on and fails the test.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb is not installed (Debian package xvfb, installed by scripts/install-deps.sh);" \
       "this test needs an X display for the live window"
  exit 77
fi
work=$(mktemp -d)
# -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
filter() {
  awk '
    function flush(   method) {
      if (held == "") return
      if (first ~ /\(java\.desktop@/) {
        method = first; sub(/^[ \t]*at /, "", method); sub(/\(.*/, "", method)
        if (!(method in dropped)) order[++methods] = method
        dropped[method]++
      } else printf "%s", held
      held = ""; first = ""
    }
    /^WARNING in native method/ { flush(); held = $0 "\n"; next }
    held != "" && /^[ \t]+(at |- )/ { if (first == "" && $0 ~ /^[ \t]+at /) first = $0; held = held $0 "\n"; next }
    { flush(); print }
    END {
      flush()
      for (i = 1; i <= methods; i++)
        printf "dropped %d JNI check notices of the JDK'"'"'s own native method %s\n", dropped[order[i]], order[i]
    }
  ' "$work/out"
}
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap '[ -f "$work/out" ] && filter; exit 143' TERM INT
tries=0
while [ ! -s "$work/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "Xvfb gave no display within 20 s"; exit 1
  fi
  sleep 0.1
done
display=":$(head -n 1 "$work/display")"
echo "Xvfb on display $display"
DISPLAY=$display "$@" >"$work/out" 2>&1
status=$?
filter
exit $status
