// sim_exports.cpp - the exported C functions of the simulated SDK.
//
// Each of the 87 entry points is generated from KAVRI_SDK_ENTRY_POINTS: it
// asks the control part whether this call is scripted to fail, writes the
// trace line when tracing is on, and otherwise runs the implementation in
// sim::sdk. The static check under each definition stops the build when the
// exported signature (calling convention included) no longer matches the
// <name>_fn type the library calls it through.
//
// Export rules: on Linux the build hides every symbol, so these are marked
// visible; on Windows nothing is marked, because the export table comes from
// the .def that vendor_exports() generates (plain names mapped to the stdcall
// decorated symbols).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform.h"
#include "sim_control.h"
#include "sim_sdk.h"

#ifdef _WIN32
#define SIM_EXPORT
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace sim {
namespace {

// ---- Trace lines -------------------------------------------------------------------

// Parameter names of each entry point, taken from its parameter list text:
// the last identifier of each comma-separated declaration.
const std::vector<std::string> &ParameterNames(EntryPoint entry) {
  static std::vector<std::string> names[kEntryPointCount];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kEntryPointCount; ++i) {
      std::string text = EntryPointParameters(static_cast<EntryPoint>(i));
      std::string declaration;
      for (char ch : text.substr(1)) {  // skip '('
        if (ch == ',' || ch == ')') {
          size_t end = declaration.find_last_not_of(" ");
          size_t start = declaration.find_last_of(" *", end);
          names[i].push_back(declaration.substr(start + 1, end - start));
          declaration.clear();
        } else {
          declaration += ch;
        }
      }
    }
  });
  return names[static_cast<int>(entry)];
}

// By-value integers: decimal, signed types signed.
template <typename T>
typename std::enable_if<std::is_integral<T>::value, std::string>::type Value(T value) {
  return std::to_string(value);
}
// Pointers to integers: the value pointed to on entry.
template <typename T>
typename std::enable_if<std::is_integral<T>::value, std::string>::type Value(T *pointer) {
  return pointer == nullptr ? "null" : std::to_string(*pointer);
}
// Pointers to pointers (buffer address, event handle): the pointer held, in decimal.
template <typename T>
std::string Value(T **pointer) {
  return pointer == nullptr ? "null" : std::to_string(reinterpret_cast<uintptr_t>(*pointer));
}

template <typename T>
void AppendArgument(std::string &line, const std::string &name, T value) {
  line += " " + name + "=" + Value(value);
}
// Records: their leading structSize.
void AppendArgument(std::string &line, const std::string &, void *record) {
  uint16_t size = 0;
  if (record != nullptr) std::memcpy(&size, record, sizeof size);
  line += " structSize=" + (record == nullptr ? std::string("null") : std::to_string(size));
}

std::string List(const uint32_t *values, uint32_t count) {
  if (values == nullptr) return "null";
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

template <typename... A>
std::string TraceLine(EntryPoint entry, A... args) {
  std::string line = EntryPointName(entry);
  const std::vector<std::string> &names = ParameterNames(entry);
  size_t index = 0;
  // Every parameter after the camera handle, by its type.
  auto append = [&](auto value) {
    if (index > 0) AppendArgument(line, names[index], value);
    ++index;
  };
  (append(args), ...);
  return line;
}

// Entry points whose arguments say more than their types.
std::string OpenCameraLine(KavriHandle *cam, uint16_t cameraNumber) {
  char cwd[MAX_PATH + 1] = "";
  DWORD length = GetCurrentDirectoryA(sizeof cwd, cwd);
  if (length == 0 || length >= sizeof cwd) cwd[0] = '\0';
  std::string state = cam == nullptr ? "null" : *cam != nullptr ? "1" : "0";
  return "Kavri_OpenCamera cam=" + state + " cameraNumber=" + std::to_string(cameraNumber) + " cwd=" + cwd;
}

std::string TimeoutsLine(KavriHandle, void *timeouts, uint32_t size) {
  uint32_t values[3] = {0, 0, 0};
  uint32_t count = size / 4 < 3 ? size / 4 : 3;  // as many values as the size covers
  if (timeouts != nullptr) std::memcpy(values, timeouts, count * 4);
  return std::string("Kavri_SetTimeouts timeouts=") + (timeouts ? List(values, count) : "null") +
         " size=" + std::to_string(size);
}

template <typename... A>
std::string FormatCall(EntryPoint entry, A... args) {
  using Shape = std::tuple<A...>;
  if constexpr (std::is_same<Shape, std::tuple<KavriHandle *, uint16_t>>::value) {
    return OpenCameraLine(args...);  // the only entry point of this shape
  } else if constexpr (std::is_same<Shape, std::tuple<KavriHandle, void *, uint32_t>>::value) {
    return TimeoutsLine(args...);  // Kavri_SetTimeouts, likewise
  } else if constexpr (std::is_same<Shape, std::tuple<KavriHandle, uint32_t *>>::value) {
    // The segment size calls pass all four sizes, not one value.
    if (entry == EntryPoint::Kavri_GetCameraRamSegmentSize || entry == EntryPoint::Kavri_SetCameraRamSegmentSize)
      return std::string(EntryPointName(entry)) + " segmentSizes=" + List(std::get<1>(Shape(args...)), 4);
    return TraceLine(entry, args...);
  } else {
    return TraceLine(entry, args...);
  }
}

// ---- The guard around every entry point ----------------------------------------------

template <typename Body>
struct Guarded {
  EntryPoint entry;
  Body body;

  template <typename... A>
  int32_t operator()(A... args) {
    CallPolicy policy = BeginCall(entry);
    std::string line;
    if (policy.trace) line = FormatCall(entry, args...);  // values on entry, before the call writes
    int32_t result = policy.faulted ? policy.code : body();
    if (policy.trace) {
      char tail[24];
      std::snprintf(tail, sizeof tail, " -> 0x%08X", static_cast<unsigned>(result));
      AppendTrace(line + tail);
    }
    return result;
  }
};

template <typename Body>
Guarded<Body> Guard(EntryPoint entry, Body body) {
  return Guarded<Body>{entry, body};
}

}  // namespace
}  // namespace sim

#define SIM_DEFINE_EXPORT(name, bytes, params, args)                                          \
  extern "C" SIM_EXPORT int32_t KAVRI_CALL name params {                                      \
    return sim::Guard(sim::EntryPoint::name, [&]() { return sim::sdk::name args; }) args;    \
  }                                                                                           \
  [[maybe_unused]] static constexpr name##_fn name##_matches_vendor_api = &name;

KAVRI_SDK_ENTRY_POINTS(SIM_DEFINE_EXPORT)

#ifdef _WIN32
// The runtime calls this before it runs the static destructors. A detach
// with `reserved` set means the process is ending rather than the DLL being
// freed: the other threads are gone by then, and the camera must not wait
// for its frame thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) sim::SetProcessEnding();
  return TRUE;
}
#endif

// Test control, see README.md. Not an SDK entry point: neither traced nor faulted.
extern "C" SIM_EXPORT int32_t KAVRI_CALL SimControl(const char *command, char *reply, uint32_t replySize) {
  std::string text;
  int32_t result = command == nullptr ? -1 : sim::RunCommand(command, text);
  if (command == nullptr) text = "error: no command";
  if (reply != nullptr && replySize > 0) {
    size_t length = text.size() < replySize - 1 ? text.size() : replySize - 1;
    std::memcpy(reply, text.data(), length);
    reply[length] = '\0';
  }
  return result;
}
