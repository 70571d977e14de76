// lookup_tables.cpp - the converter's three lookup tables and the colour-filter
// phase code.
//
// The tables are created on first need with the bit depth of the camera
// described at that moment, and kept until a camera of another bit depth is
// set up in the same process: then they are deleted and made anew for it, so
// that its grey and colour frames span its own range. Nothing here logs or
// reports; a table the converter does not create is simply tried again at the
// next update.
#include <cmath>
#include <limits>

#include "session.h"

namespace {

// Arguments the converter's table creation takes: output range 0..255 and
// its flag 1.
constexpr int32_t LUT_OUT_MIN = 0;
constexpr int32_t LUT_OUT_MAX = 255;
constexpr int32_t LUT_FLAGS = 1;
// The low limit of every colour channel; the converter's colour table takes
// it in its own unit.
constexpr int32_t COLOR_LOW_LIMIT = 50;

// The largest count of the sensor, 2^bitDepth - 1, as a 32-bit integer; a
// description claiming 31 bits or more saturates rather than shifting out.
int32_t maxCount() {
  uint16_t bits = session.cameraDescription.bitDepth;
  if (bits >= 31) return std::numeric_limits<int32_t>::max();
  return (int32_t{1} << bits) - 1;
}

// high x (green / other): the limit of the red or blue channel. A balance
// value of 0 or below would divide by zero or turn the channel negative, so
// it counts as equal to green.
double channelLimit(int32_t high, int32_t green, int32_t other) {
  if (other <= 0) return static_cast<double>(high);
  return static_cast<double>(high) * (static_cast<double>(green) / static_cast<double>(other));
}

// Truncation toward zero, as a 32-bit integer; values beyond its range
// saturate instead of being undefined.
int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

KavriLut createTable(CREATE_COLORLUT_EX_fn create) {
  return create(session.cameraDescription.bitDepth, LUT_OUT_MIN, LUT_OUT_MAX, LUT_FLAGS);
}

void deleteTable(KavriLut &table, DELETE_COLORLUT_EX_fn remove) {
  if (table != nullptr) remove(table);
  table = nullptr;
}

// Tables made for another bit depth than the current camera's go, so that the
// update that follows makes them for this one.
void retireTablesOfAnotherBitDepth() {
  const uint16_t bits = session.cameraDescription.bitDepth;
  if (session.lutBitDepth == bits) return;
  deleteTable(session.colorLut, converter.DELETE_COLORLUT_EX);
  deleteTable(session.bwLut, converter.DELETE_BWLUT_EX);
  deleteTable(session.pseudoLut, converter.DELETE_PSEUDOLUT_EX);
  session.lutBitDepth = bits;
}

}  // namespace

// The colour table's channel limits follow the balance: green's limit is the
// upper display limit, red's and blue's are scaled by green over their own
// value. When red or blue then exceeds the sensor's range, all three are
// scaled down together so that the larger one lands on it. Every step is a
// double operation rounded to double (the Windows build computes in SSE, not
// x87, for this), so 87/100/100 at 4095 gives 4094, not 4095.
void UpdateColorLut(int32_t red, int32_t green, int32_t blue, int32_t low, int32_t high) {
  (void)low;  // the colour table has a fixed low limit
  if (!session.converterBound) return;
  const double count = static_cast<double>(maxCount());
  double r = channelLimit(high, green, red);
  double g = static_cast<double>(high);
  double b = channelLimit(high, green, blue);
  double scale = 1.0;
  // Strict comparisons: red equal to blue keeps the scale at 1.
  if (count < r && b < r) scale = count / r;
  if (count < b && r < b) scale = count / b;
  r *= scale;
  g *= scale;
  b *= scale;

  retireTablesOfAnotherBitDepth();
  if (session.colorLut == nullptr) session.colorLut = createTable(converter.CREATE_COLORLUT_EX);
  if (session.colorLut == nullptr) return;
  converter.CONVERT_SET_COL_EX(session.colorLut, COLOR_LOW_LIMIT, COLOR_LOW_LIMIT, COLOR_LOW_LIMIT, truncateToInt32(r),
                               truncateToInt32(g), truncateToInt32(b), 0, session.gamma, session.colorLutParam);
}

// The pseudo-colour table carries a black-and-white table 8 bytes into it,
// which sets its display range and gamma: the converter's contract.
void UpdateBwLuts(int32_t low, int32_t high) {
  if (!session.converterBound) return;
  retireTablesOfAnotherBitDepth();
  if (session.bwLut == nullptr) session.bwLut = createTable(converter.CREATE_BWLUT_EX);
  if (session.bwLut == nullptr) return;
  if (session.pseudoLut == nullptr) session.pseudoLut = createTable(converter.CREATE_PSEUDOLUT_EX);
  if (session.pseudoLut == nullptr) return;
  converter.CONVERT_SET_EX(session.bwLut, low, high, 0, session.gamma);
  KavriLut pseudoBw = static_cast<char *>(session.pseudoLut) + 8;
  converter.CONVERT_SET_EX(pseudoBw, low, high, 0, session.gamma);
}

// The phase code of an image origin: which of the four positions of the
// colour-filter cell its first pixel takes, by pattern code (1-4, anything
// else counting as 1) and the parity of the origin's column and row. The
// index sits in bits 24-25; bit 1 is always set.
int32_t GetBayerPattern(int32_t x, int32_t y) {
  static constexpr int32_t phaseIndex[4][4] = {
      // x even/y even, x odd/y even, x even/y odd, x odd/y odd
      {3, 2, 1, 0},  // pattern 1
      {2, 3, 0, 1},  // pattern 2
      {1, 0, 3, 2},  // pattern 3
      {0, 1, 2, 3},  // pattern 4
  };
  int32_t code = session.cameraDescription.colorPattern & 0xF;
  if (code < 1 || code > 4) code = 1;
  int32_t index = phaseIndex[code - 1][(y & 1) * 2 + (x & 1)];
  return (index << 24) | 0x2;
}
