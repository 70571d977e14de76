// platform_win.cpp - on Windows the services of platform.h are the system's
// own; only the helpers without a Windows name live here.
#include "platform.h"

#include <share.h>

FILE *OpenExclusiveAppend(const char *path) {
  // Deny both reading and writing to others while a record is written.
  return _fsopen(path, "a+b", _SH_DENYRW);
}
