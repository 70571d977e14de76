# VZ_FUZZ=ON: a Linux build of its own (scripts/test.sh uses build-fuzz/) for
# the libFuzzer target in tests/fuzz. It is the sanitizer build (Sanitize.cmake:
# AddressSanitizer, UBSan, libraries that stay mapped) compiled by clang, with
# every target instrumented for libFuzzer's coverage, so that the library, the
# simulated camera and the converter all guide the fuzzer. The GoogleTest
# suites, the Java part and the Windows sub-build are left out: they run in
# the other builds.
#
#   cmake -S . -B build-fuzz -G Ninja -DVZ_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
option(VZ_FUZZ "Build the libFuzzer target with clang, ASan and UBSan (no other tests)" OFF)

if(VZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VZ_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  set(VZ_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
