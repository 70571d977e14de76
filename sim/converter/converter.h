// converter.h - the converter library's core: lookup-table objects, their
// registry, and the conversions. exports.cpp wraps these as the 12 entry
// points of contract/vendor_api.h; nothing here knows about calling conventions.
//
// Divisions: table objects; registry (tables.cpp); ramps (tables.cpp);
// conversions (convert.cpp); white balance (balance.cpp).
#ifndef KAVRICNV_CONVERTER_H
#define KAVRICNV_CONVERTER_H

#include <cstddef>
#include <cstdint>

#include "kavricnv_errors.h"
#include "kernels.h"

namespace kcnv {

// ---- Table objects ---------------------------------------------------------

// Sources are left-aligned 16-bit pixels; tables are indexed by the sensor's
// count (pixel >> (16 - bitDepth)), so a 12-bit table is 4 KiB and stays in
// the first-level cache however the pixels jump about. Room for 16 bits.
constexpr std::size_t kCounts = 65536;
// A vector lookup (AVX2 gather) reads four bytes at an entry's address, so a
// byte table has three more behind its last entry.
constexpr std::size_t kGatherSlack = 3;

enum class LutKind : uint32_t { Bw = 1, Color = 2, Pseudo = 3 };

// A display ramp from sensor counts to output levels.
struct Ramp {
  int32_t low;    // count at which the ramp starts (output outMin)
  int32_t high;   // count at which it ends (output outMax); low > high inverts
  double gamma;   // exponent applied to the ramp fraction; 1 = linear
};

// Black-and-white table; also embedded in a pseudo-colour table (see below).
struct BwLut {
  int32_t bitDepth;              // sensor bits, 1..16; count = raw >> (16 - bitDepth)
  int32_t outMin, outMax;        // output level range, 0 <= outMin <= outMax <= 255
  Ramp ramp;                     // as last set by CONVERT_SET_EX
  uint8_t level[kCounts + kGatherSlack];  // count -> output level
  LevelSteps steps;              // the same levels as steps, kept with them
};

// Colour table: one ramp per channel (lower limit 0), a shared gamma, and the
// saturation applied to the demosaiced display values.
struct ColorLut {
  int32_t bitDepth, outMin, outMax;
  Ramp ramp[3];                  // red, green, blue
  double colorParam;             // as passed: 100 neutral, 0 grey, 200 doubled
  int32_t saturation;            // colorParam as fixed point, 256 = neutral
  uint8_t level[3][kCounts + kGatherSlack];  // per channel: count -> output level
  LevelSteps steps[3];           // the same levels as steps, kept with them
};

// Pseudo-colour table. The caller sets its range and gamma by passing the
// handle plus 8 to CONVERT_SET_EX, so a complete black-and-white table must
// sit exactly 8 bytes into the object.
struct PseudoLut {
  uint32_t kind;                 // LutKind::Pseudo, for a reader of a dump
  uint32_t reserved;             // pads the header to the 8 bytes callers skip
  BwLut levels;                  // brightness -> palette index
  uint32_t palette[256];         // palette index -> 0x00RRGGBB
  uint32_t colour[kCounts];      // count -> palette[levels.level[count]], kept with the levels
};
static_assert(offsetof(PseudoLut, levels) == 8,
              "callers address the pseudo-colour table's levels at handle + 8");

// ---- Registry (tables.cpp) ---------------------------------------------------
// Every handle is checked against the set of live tables before it is touched;
// a handle is never dereferenced to find out what it is.

void *CreateLut(LutKind kind, int32_t bitDepth, int32_t outMin, int32_t outMax);
int32_t DeleteLut(LutKind kind, void *handle);

// Looks up a table for reading (conversions) or changing (SET calls). The
// returned guard holds the registry lock so that no DELETE or SET can run
// while the table is in use; check ok() first.
class TableAccess {
 public:
  TableAccess(const void *handle, LutKind kind, bool exclusive);
  ~TableAccess();
  TableAccess(const TableAccess &) = delete;
  TableAccess &operator=(const TableAccess &) = delete;
  bool ok() const { return table_ != nullptr; }
  BwLut *bw() const { return static_cast<BwLut *>(table_); }
  ColorLut *color() const { return static_cast<ColorLut *>(table_); }
  PseudoLut *pseudo() const { return static_cast<PseudoLut *>(table_); }
  // The pseudo-colour table whose part at handle + 8 was named, or null.
  PseudoLut *pseudoOwner() const { return owner_; }

 private:
  void *table_ = nullptr;
  PseudoLut *owner_ = nullptr;
  bool exclusive_;
};

// ---- Ramps (tables.cpp) ------------------------------------------------------
void FillRamp(uint8_t *level, int32_t bitDepth, int32_t outMin, int32_t outMax, const Ramp &ramp);
void FillPseudoColours(PseudoLut &pseudo);
int32_t SetBwRange(void *handle, int32_t low, int32_t high, double gamma);
int32_t SetColorRange(void *handle, int32_t redHigh, int32_t greenHigh, int32_t blueHigh,
                      double gamma, double colorParam);

// ---- Conversions (convert.cpp) -------------------------------------------------
int32_t ConvertToGrey(int32_t mode, int32_t width, int32_t height, const uint16_t *source,
                      void *destination, const void *lut);
int32_t ConvertToColor(int32_t phase, int32_t width, int32_t height, const uint16_t *source,
                       void *destination, const void *lut);
int32_t ConvertToPseudo(int32_t mode, int32_t width, int32_t height, const uint16_t *source,
                        void *destination, const void *lut);

// Checks a phase code (phase index in bits 24-25, bit 1 set, nothing else) and
// gives the Bayer arrangement at the image's (0,0): 0 R, 1 G in a red row,
// 2 G in a blue row, 3 B. Returns -1 for an unknown code.
int PhaseArrangement(int32_t phase);

// Width and height both 1..65535 and the frame addressable as 32-bit pixels.
bool FrameSizeOk(int32_t width, int32_t height);

// ---- White balance (balance.cpp) ------------------------------------------------
int32_t AutoBalance(int32_t phase, int32_t width, int32_t height, const uint16_t *pixels,
                    const void *lut, int32_t mode, int32_t lowPercent, int32_t highPercent,
                    int32_t limit, int16_t *red, int16_t *green, int16_t *blue);

}  // namespace kcnv

#endif
