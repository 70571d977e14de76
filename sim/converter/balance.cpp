// balance.cpp - AUTOBALANCE: the colour balance of a Bayer region, as three
// balance values with green 100.
//
// Grey world with robust means. The region is read as 2x2 cells of one red,
// two green and one blue pixel; a cell with a saturated pixel is skipped, as
// its colour is clipped. The first value of every row is the library's row
// marker, not a pixel, and is left out: in a region a few cells wide the
// markers would otherwise be half of one colour's values. Each colour's mean then takes only the values that lie
// between its lowPercent and highPercent percentile and (limit > 0) within
// limit percent of its median. Both cuts are relative to the colour's own
// distribution, so a tinted grey (every colour the same scene scaled by its
// tint) keeps exactly its tint ratios whatever its texture, while a few
// foreign values, e.g. a column of constants, fall outside the window.
//
// Balance values follow from the means: red = 100 * G / R, blue = 100 * G / B.
// A caller that sets red's upper display limit to high * green / red (and blue
// likewise) then shows the region's mean colour as grey.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter.h"

namespace kcnv {

namespace {

// Balance values are kept within a tenfold correction either way: beyond that
// the region is not a tinted grey but a coloured object.
constexpr int32_t kMinBalance = 10;
constexpr int32_t kMaxBalance = 1000;

// Raw values in bins of 16 (one count of a 12-bit sensor): 4096 bins a colour,
// 48 KiB on the stack for the three.
constexpr int kBinShift = 4;
constexpr int kBins = 65536 >> kBinShift;

// How often the median window is centred on the values it holds.
constexpr int kCentringPasses = 3;

// The phase code comes with the region's origin counted from 0 (the caller's
// region offset inside the frame), whereas the frame conversion receives it for
// an origin counted from 1 (the camera's first ROI column and row). The two
// counts differ by one in both directions, so the same index names the
// diagonally opposite site here.
int RegionArrangement(int32_t phase) {
  const int arrangement = PhaseArrangement(phase);
  return arrangement < 0 ? -1 : arrangement ^ 3;
}

int32_t ClampBalance(double value) {
  if (!(value >= kMinBalance)) return kMinBalance;  // also NaN
  if (value >= kMaxBalance) return kMaxBalance;
  return static_cast<int32_t>(std::lround(value));
}

}  // namespace

int32_t AutoBalance(int32_t phase, int32_t width, int32_t height, const uint16_t *pixels,
                    const void *lut, int32_t mode, int32_t lowPercent, int32_t highPercent,
                    int32_t limit, int16_t *red, int16_t *green, int16_t *blue) {
  TableAccess table(lut, LutKind::Color, false);
  if (!table.ok()) return KCNV_E_HANDLE;
  if (pixels == nullptr || red == nullptr || green == nullptr || blue == nullptr)
    return KCNV_E_POINTER;
  // Fewer than 2x2 cells cannot tell a tint from a detail.
  if (width < 4 || height < 4 || !FrameSizeOk(width, height)) return KCNV_E_SIZE;
  const int origin = RegionArrangement(phase);
  if (origin < 0 || mode != 0 || lowPercent < 0 || highPercent > 100 || lowPercent >= highPercent ||
      limit < 0 || limit > 100)
    return KCNV_E_ARGUMENT;

  // Offsets of each colour inside a cell: the site at offset k (bit 0 right,
  // bit 1 down) is origin ^ k, so colour s sits at k = origin ^ s.
  const ptrdiff_t w = width;
  auto offset = [&](int site) { return ((origin ^ site) >> 1) * w + ((origin ^ site) & 1); };
  const ptrdiff_t atRed = offset(0), atGreen1 = offset(1), atGreen2 = offset(2), atBlue = offset(3);

  const int bitDepth = table.color()->bitDepth;
  const uint32_t saturated = static_cast<uint32_t>((1 << bitDepth) - 1) << (16 - bitDepth);
  const ptrdiff_t cellsAcross = width / 2, cellsDown = height / 2;
  // The sites in a cell's left column: in the first cell of a row, the markers.
  auto leftColumn = [&](int site) { return ((origin ^ site) & 1) == 0; };
  const bool markerAt[4] = {leftColumn(0), leftColumn(1), leftColumn(2), leftColumn(3)};
  constexpr int kColourAt[4] = {0, 1, 1, 2};  // red, green, green, blue

  // Both passes see the same values: those of the cells without a saturated
  // pixel, less the markers, each with its colour.
  auto forEachValue = [&](auto visit) {
    for (ptrdiff_t cy = 0; cy < cellsDown; ++cy) {
      const uint16_t *row = pixels + 2 * cy * w;
      for (ptrdiff_t cx = 0; cx < cellsAcross; ++cx) {
        const uint16_t *cell = row + 2 * cx;
        const uint32_t v[4] = {cell[atRed], cell[atGreen1], cell[atGreen2], cell[atBlue]};
        auto pixel = [&](int site) { return cx != 0 || !markerAt[site]; };
        bool clipped = false;
        for (int site = 0; site < 4; ++site) clipped = clipped || (pixel(site) && v[site] >= saturated);
        if (clipped) continue;
        for (int site = 0; site < 4; ++site)
          if (pixel(site)) visit(kColourAt[site], v[site]);
      }
    }
  };

  // Pass 1: a histogram of each colour over the unsaturated cells.
  uint32_t histogram[3][kBins];
  std::memset(histogram, 0, sizeof histogram);
  uint64_t values[3] = {0, 0, 0};
  forEachValue([&](int c, uint32_t value) {
    ++histogram[c][value >> kBinShift];
    ++values[c];
  });
  for (int c = 0; c < 3; ++c)
    if (values[c] == 0) return KCNV_E_UNMEASURABLE;

  // Each colour's accepted raw range: its percentile bins, narrowed to the
  // window around its median. The window is centred again on the median of
  // the values inside it, so that a cluster of foreign values that pulled the
  // first median aside no longer moves it.
  uint32_t accept[3][2];
  for (int c = 0; c < 3; ++c) {
    const uint32_t *bins = histogram[c];
    int lowBin = -1, highBin = -1;
    uint64_t sum = 0;
    for (int bin = 0; bin < kBins && highBin < 0; ++bin) {
      sum += bins[bin];
      if (lowBin < 0 && sum * 100 > values[c] * static_cast<uint64_t>(lowPercent)) lowBin = bin;
      if (sum * 100 >= values[c] * static_cast<uint64_t>(highPercent)) highBin = bin;
    }
    int from = lowBin, to = highBin;
    for (int pass = 0; limit > 0 && pass < kCentringPasses; ++pass) {
      uint64_t inside = 0;
      for (int bin = from; bin <= to; ++bin) inside += bins[bin];
      if (inside == 0) break;
      int medianBin = from;
      for (uint64_t below = bins[from]; below * 2 < inside;) below += bins[++medianBin];
      const double median = medianBin + 0.5;
      from = std::max(lowBin, static_cast<int>(std::ceil(median * (1.0 - limit / 100.0) - 0.5)));
      to = std::min(highBin, static_cast<int>(std::floor(median * (1.0 + limit / 100.0) - 0.5)));
    }
    accept[c][0] = static_cast<uint32_t>(from) << kBinShift;
    accept[c][1] = (static_cast<uint32_t>(to + 1) << kBinShift) - 1;
  }

  // Pass 2: each colour's sum and number of accepted values.
  uint64_t total[3] = {0, 0, 0}, taken[3] = {0, 0, 0};
  forEachValue([&](int c, uint32_t value) {
    if (value >= accept[c][0] && value <= accept[c][1]) {
      total[c] += value;
      ++taken[c];
    }
  });
  // A black region has no measurable tint.
  for (int c = 0; c < 3; ++c)
    if (total[c] == 0) return KCNV_E_UNMEASURABLE;
  const double mean[3] = {static_cast<double>(total[0]) / taken[0], static_cast<double>(total[1]) / taken[1],
                          static_cast<double>(total[2]) / taken[2]};

  *red = static_cast<int16_t>(ClampBalance(100.0 * mean[1] / mean[0]));
  *green = 100;
  *blue = static_cast<int16_t>(ClampBalance(100.0 * mean[1] / mean[2]));
  return KCNV_OK;
}

}  // namespace kcnv
