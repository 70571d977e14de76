// vendor.cpp - loading the camera SDK and the converter library and binding
// their entry points into the two tables, in the order of their lists.
//
// The camera SDK binding stops at the first missing required name; the
// converter binding looks every name up and then fails as a whole. The
// session's sdkBound/converterBound flags say whether a table may be called.
#include <cstring>

#include "session.h"

namespace {

struct EntryPointSlot {
  const char *name;  // exported name, looked up exactly as written
  size_t offset;     // member of the table that receives it
};

#define SDK_SLOT(name, bytes, params, args) {#name, offsetof(CameraSdkTable, name)},
#define CONVERTER_SLOT(name, bytes, params, args) {#name, offsetof(ConverterTable, name)},
constexpr EntryPointSlot sdkSlots[] = {KAVRI_SDK_ENTRY_POINTS(SDK_SLOT)};
constexpr EntryPointSlot converterSlots[] = {KAVRI_CONVERTER_ENTRY_POINTS(CONVERTER_SLOT, CONVERTER_SLOT)};
#undef SDK_SLOT
#undef CONVERTER_SLOT

static_assert(std::size(sdkSlots) == KAVRI_SDK_ENTRY_POINT_COUNT, "87 camera SDK names");
static_assert(std::size(converterSlots) == KAVRI_CONVERTER_ENTRY_POINT_COUNT, "12 converter names");

// Stores a looked-up address into its table member. Every member is a
// function pointer of its own type, all of one size and representation, so
// the address is copied in as it came from GetProcAddress.
FARPROC bindSlot(HMODULE module, void *table, const EntryPointSlot &slot) {
  FARPROC address = GetProcAddress(module, slot.name);
  std::memcpy(static_cast<char *>(table) + slot.offset, &address, sizeof address);
  return address;
}

}  // namespace

uint32_t LoadCameraSdk(const char *path) {
  session.sdkBound = false;
  session.sdkModule = LoadLibraryA(path);
  if (session.sdkModule == nullptr) return GetLastError();
  for (size_t i = 0; i < KAVRI_SDK_ENTRY_POINT_COUNT; i++) {
    // The last name, Kavri_CamLinkSetImageParameters, is optional.
    if (bindSlot(session.sdkModule, &sdk, sdkSlots[i]) == nullptr && i + 1 < KAVRI_SDK_ENTRY_POINT_COUNT)
      return RESULT_SDK_ENTRY_MISSING;
  }
  session.sdkBound = true;
  return 0;
}

// Drops the one reference the library holds on the camera SDK, and every
// entry point bound from it.
void UnloadCameraSdk() {
  if (session.sdkModule != nullptr) FreeLibrary(session.sdkModule);
  session.sdkModule = nullptr;
  session.sdkBound = false;
  sdk = {};
}

uint32_t LoadConvertDll(const char *path) {
  session.converterBound = false;
  session.converterModule = LoadLibraryA(path);
  if (session.converterModule == nullptr) return GetLastError();
  bool missing = false;
  for (const EntryPointSlot &slot : converterSlots) {
    if (bindSlot(session.converterModule, &converter, slot) == nullptr) missing = true;
  }
  if (missing) {
    FreeLibrary(session.converterModule);
    session.converterModule = nullptr;
    return RESULT_CONVERTER_MISSING;
  }
  session.converterBound = true;
  return 0;
}

// The answer of an entry point that needs the camera SDK while none is bound:
// log the refusal under the entry point's step label and return its code.
int32_t refuseWithoutSdk(const char *label) {
  session.lastResult = RESULT_SDK_NOT_BOUND;
  writeLog(session.lastResult, label);
  return session.lastResult;
}
