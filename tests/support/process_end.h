// process_end.h - how a test program ends once its results are out.
#pragma once

#include <cstdio>

#include "platform.h"

namespace vz {

// On Windows the process ends here, with TerminateProcess: under Wine an
// ordinary exit, with its DLL detach calls, now and then never returns on a
// loaded machine, which would turn a finished run into a time-out. Elsewhere
// `result` comes back for main to return, so that the process ends normally
// and unloading the libraries at exit is exercised too.
inline int endProcess(int result) {
#ifdef _WIN32
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
  return result;
}

}  // namespace vz
