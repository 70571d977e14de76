// fatal.h - ending a test process at a fault it cannot go on from.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vz {

// Says on standard error who stopped and why, then aborts: a GoogleTest suite
// and the fuzzer alike stop at the call that did it, and the fuzzer keeps the
// input that got there.
[[noreturn]] inline void fatal(const char *who, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "%s: ", who);
  std::vfprintf(stderr, format, args);
  std::fputs("\n", stderr);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vz
