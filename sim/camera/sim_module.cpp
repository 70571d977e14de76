// sim_module.cpp - where this DLL lies (to find the data file beside it), and
// whether the process is ending.
#include <string>

#include "sim_control.h"

#ifdef _WIN32
#include "platform.h"
#else
#include <dlfcn.h>
#endif

namespace sim {

namespace {
bool processEnding = false;  // written once, by the loader's detach call
}  // namespace

bool ProcessEnding() { return processEnding; }
void SetProcessEnding() { processEnding = true; }

std::string ModuleDirectory() {
  std::string path;
#ifdef _WIN32
  // The module that holds this very function, not the program.
  HMODULE module = nullptr;
  char buffer[MAX_PATH];
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&ModuleDirectory), &module)) {
    DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) path.assign(buffer, length);
  }
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&ModuleDirectory), &info) != 0 && info.dli_fname != nullptr)
    path = info.dli_fname;
#endif
  // Either separator: Windows accepts both, and paths may be written either way.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace sim
