// control.h - the converter stand-in's test control: scripted faults and a
// call trace, like the simulated camera's, so that tests can fail any
// converter call the library makes and see which calls it made.
//
// ConverterControl(command, reply, replySize) takes:
//   fault <EntryPoint> <code> [nth <n> | from <n>]   the call returns code
//       (a table creation returns no table) without doing anything: every
//       call, only the n-th from now, or the n-th and every later one
//   clear-faults
//   trace on | off | clear | get                     one line per call:
//       "<EntryPoint> -> 0x%08X" (a creation: its result 1 for a table, 0
//       for none)
// It answers 0, or KCNV_E_ARGUMENT for a command it does not know.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace kcnv {
namespace control {

// True while a fault is set or the trace is on: the entry points look no
// further otherwise, so a conversion pays one relaxed load.
extern std::atomic<bool> active;

// The fault due for this call of the entry point, if any (counts the call).
std::optional<int32_t> TakeFault(const char *entryPoint);
void Trace(const char *entryPoint, int32_t result);

}  // namespace control
}  // namespace kcnv
