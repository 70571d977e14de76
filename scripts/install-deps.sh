#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine, as root:
# the mingw-w64 i686 and x86-64 cross compilers (posix threads), Wine with its
# 32-bit and 64-bit parts, OpenJDK 17, JUnit 5, GoogleTest, Google Benchmark, OpenCV
# (the converter benchmark's comparison) and nlohmann/json; for the ImageJ plugin
# ImageJ's ij.jar (libij-java), and for its live window test Xvfb and the JRE's X11 part
# (openjdk-17-jre; the headless JDK cannot open windows); for the fuzzer clang 14 with its
# libFuzzer and sanitizer runtimes (libclang-rt-14-dev); Gson (libgoogle-gson-java), the
# JSON library of the Java client. Does nothing when all is there, and finds that out
# with one dpkg query.
# The sanitizer runtimes of g++ (libasan8, libubsan1, liblsan0) come with g++.
set -eu
packages="cmake ninja-build g++ gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
mingw-w64-i686-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
mingw-w64-x86-64-dev wine wine32:i386 wine64 openjdk-17-jdk-headless junit5 googletest libgtest-dev libbenchmark-dev
libopencv-dev nlohmann-json3-dev libij-java xvfb openjdk-17-jre clang-14 libclang-rt-14-dev
libgoogle-gson-java"
# The usual case, everything installed: one query for all the packages. It fails
# for a name dpkg has never seen and prints another state for one removed or
# half installed; only then is each package looked at on its own.
if states=$(dpkg-query -W -f '${db:Status-Status}\n' $packages 2>/dev/null) &&
   ! printf '%s\n' "$states" | grep -qvx installed; then
  exit 0
fi
missing=""
for package in $packages; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "run as root (or install these packages yourself):$missing" >&2
  exit 1
fi
# Wine's 32-bit part lives in the i386 architecture.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $missing
