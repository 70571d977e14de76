// exports.cpp - the 12 entry points of kavricnv.dll, each a thin call into the
// core (converter.h).
//
// Every entry point is first declared from its KAVRI_CONVERTER_ENTRY_POINTS
// entry in contract/vendor_api.h (a definition that differs from it does not
// compile: C linkage allows no overloads), and a static_assert compares every
// function with its <name>_fn type, so neither the arguments nor the calling
// convention can drift from what the library binds.
//
// Which names the file exports is decided by the linker input, not here: on
// Windows a .def from vendor_exports() maps each plain name to its stdcall
// symbol (so no dllexport attribute, which would add decorated names); on
// Linux the functions are made visible and a version script keeps the listed
// ones global. A variant that omits a name simply leaves it out of that list.
#include <type_traits>

#include "control.h"
#include "converter.h"
#include "vendor_api.h"

#if defined(_WIN32)
#define KCNV_EXPORT
#else
#define KCNV_EXPORT __attribute__((visibility("default")))
#endif

#define KCNV_DECLARE(name, bytes, params, args) extern "C" KCNV_EXPORT int32_t KAVRI_CALL name params;
#define KCNV_DECLARE_LUT(name, bytes, params, args) extern "C" KCNV_EXPORT KavriLut KAVRI_CALL name params;
KAVRI_CONVERTER_ENTRY_POINTS(KCNV_DECLARE, KCNV_DECLARE_LUT)

#define KCNV_CHECK(name, bytes, params, args) \
  static_assert(std::is_same<decltype(&name), name##_fn>::value, #name " differs from vendor_api.h");
KAVRI_CONVERTER_ENTRY_POINTS(KCNV_CHECK, KCNV_CHECK)

using kcnv::LutKind;

namespace {

// Every entry point runs through one of these: a scripted fault answers in
// its place, and the trace gets a line, both only while the test control has
// set them (one relaxed load otherwise).
template <typename Body>
int32_t Call(const char *name, Body body) {
  if (!kcnv::control::active.load(std::memory_order_relaxed)) return body();
  std::optional<int32_t> fault = kcnv::control::TakeFault(name);
  const int32_t result = fault ? *fault : body();
  kcnv::control::Trace(name, result);
  return result;
}

// A creation's fault gives no table; its trace line says 1 for a table.
template <typename Body>
KavriLut Create(const char *name, Body body) {
  if (!kcnv::control::active.load(std::memory_order_relaxed)) return body();
  KavriLut table = kcnv::control::TakeFault(name) ? nullptr : body();
  kcnv::control::Trace(name, table != nullptr ? 1 : 0);
  return table;
}

}  // namespace

extern "C" {

int32_t KAVRI_CALL CONV_BUF_12TOCOL_EX(int32_t phase, int32_t width, int32_t height,
                                       const uint16_t *source, void *destination, KavriLut lut) {
  return Call("CONV_BUF_12TOCOL_EX",
              [&] { return kcnv::ConvertToColor(phase, width, height, source, destination, lut); });
}

int32_t KAVRI_CALL CONV_BUF_12TO8_EX(int32_t mode, int32_t width, int32_t height,
                                     const uint16_t *source, void *destination, KavriLut lut) {
  return Call("CONV_BUF_12TO8_EX", [&] { return kcnv::ConvertToGrey(mode, width, height, source, destination, lut); });
}

int32_t KAVRI_CALL CONV_BUF_12TOPSEUDO_EX(int32_t mode, int32_t width, int32_t height,
                                          const uint16_t *source, void *destination, KavriLut lut) {
  return Call("CONV_BUF_12TOPSEUDO_EX",
              [&] { return kcnv::ConvertToPseudo(mode, width, height, source, destination, lut); });
}

// outMin and outMax bound the output levels (the caller passes 0 and 255);
// flags is reserved.
KavriLut KAVRI_CALL CREATE_COLORLUT_EX(int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags) {
  (void)flags;
  return Create("CREATE_COLORLUT_EX", [&] { return kcnv::CreateLut(LutKind::Color, bitDepth, outMin, outMax); });
}

KavriLut KAVRI_CALL CREATE_BWLUT_EX(int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags) {
  (void)flags;
  return Create("CREATE_BWLUT_EX", [&] { return kcnv::CreateLut(LutKind::Bw, bitDepth, outMin, outMax); });
}

KavriLut KAVRI_CALL CREATE_PSEUDOLUT_EX(int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags) {
  (void)flags;
  return Create("CREATE_PSEUDOLUT_EX", [&] { return kcnv::CreateLut(LutKind::Pseudo, bitDepth, outMin, outMax); });
}

int32_t KAVRI_CALL DELETE_COLORLUT_EX(KavriLut lut) {
  return Call("DELETE_COLORLUT_EX", [&] { return kcnv::DeleteLut(LutKind::Color, lut); });
}

int32_t KAVRI_CALL DELETE_BWLUT_EX(KavriLut lut) {
  return Call("DELETE_BWLUT_EX", [&] { return kcnv::DeleteLut(LutKind::Bw, lut); });
}

int32_t KAVRI_CALL DELETE_PSEUDOLUT_EX(KavriLut lut) {
  return Call("DELETE_PSEUDOLUT_EX", [&] { return kcnv::DeleteLut(LutKind::Pseudo, lut); });
}

// flags is reserved.
int32_t KAVRI_CALL CONVERT_SET_EX(KavriLut lut, int32_t low, int32_t high, int32_t flags, double gamma) {
  (void)flags;
  return Call("CONVERT_SET_EX", [&] { return kcnv::SetBwRange(lut, low, high, gamma); });
}

// Each channel ramps from 0 to its upper limit; the three lower limits and
// flags are reserved (the caller passes 50, 50, 50 and 0).
int32_t KAVRI_CALL CONVERT_SET_COL_EX(KavriLut lut, int32_t redLow, int32_t greenLow, int32_t blueLow,
                                      int32_t redHigh, int32_t greenHigh, int32_t blueHigh,
                                      int32_t flags, double gamma, double colorParam) {
  (void)redLow, (void)greenLow, (void)blueLow, (void)flags;
  return Call("CONVERT_SET_COL_EX",
              [&] { return kcnv::SetColorRange(lut, redHigh, greenHigh, blueHigh, gamma, colorParam); });
}

int32_t KAVRI_CALL AUTOBALANCE(int32_t phase, int32_t width, int32_t height, const uint16_t *pixels,
                               KavriLut lut, int32_t mode, int32_t lowPercent, int32_t highPercent,
                               int32_t limit, int16_t *red, int16_t *green, int16_t *blue) {
  return Call("AUTOBALANCE", [&] {
    return kcnv::AutoBalance(phase, width, height, pixels, lut, mode, lowPercent, highPercent, limit, red, green, blue);
  });
}

}  // extern "C"
