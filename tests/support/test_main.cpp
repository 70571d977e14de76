// The tests' main: GoogleTest's, ended as every test program here ends
// (process_end.h).
#include <gtest/gtest.h>

#include "process_end.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return vz::endProcess(RUN_ALL_TESTS());
}
