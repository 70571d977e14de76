// The tests' main. On Windows the process ends with TerminateProcess once the
// results are out: under Wine an ordinary exit, with its DLL detach calls,
// now and then never returns on a loaded machine, which would turn a finished
// run into a time-out. Elsewhere the process ends normally, so that unloading
// the libraries at exit is exercised too.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#ifdef _WIN32
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
  return result;
}
