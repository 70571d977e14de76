// sim_sdk.h - the simulated SDK's entry points, as the C++ core sees them.
//
// Every entry point of contract/vendor_api.h has an implementation of the same
// name and parameters in namespace sim::sdk (one file per group, listed in
// sim_camera.h). The exported C functions (sim_exports.cpp) wrap each with
// fault injection and tracing and forward to it. Both sides are generated
// from the one list, so a parameter
// can't drift.
#pragma once

#include <cstdint>

#include "vendor_api.h"

namespace sim {

// One value per entry point, in binding order.
enum class EntryPoint {
#define SIM_ENTRY_ENUM(name, bytes, params, args) name,
  KAVRI_SDK_ENTRY_POINTS(SIM_ENTRY_ENUM)
#undef SIM_ENTRY_ENUM
  Count
};

constexpr int kEntryPointCount = static_cast<int>(EntryPoint::Count);
static_assert(kEntryPointCount == KAVRI_SDK_ENTRY_POINT_COUNT, "entry point list and count disagree");

const char *EntryPointName(EntryPoint entry);
// The parameter list as written in vendor_api.h, e.g. "(KavriHandle cam, uint16_t mode)".
const char *EntryPointParameters(EntryPoint entry);
bool FindEntryPoint(const char *name, EntryPoint &entry);

namespace sdk {
#define SIM_DECLARE_IMPL(name, bytes, params, args) int32_t name params;
KAVRI_SDK_ENTRY_POINTS(SIM_DECLARE_IMPL)
#undef SIM_DECLARE_IMPL
}  // namespace sdk

}  // namespace sim
