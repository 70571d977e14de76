// white_balance.cpp - colour balance of a region through the converter.
//
// The region, rounded to even numbers so that it covers whole colour-filter
// cells, is copied into a temporary block and measured by the converter's
// AUTOBALANCE; the result becomes the session's balance and sets the colour
// table. A measurement that fails gives the neutral balance 100/100/100.
#include <cstdlib>
#include <cstring>

#include "region.h"
#include "session.h"

namespace {

constexpr int16_t NEUTRAL_BALANCE = 100;
// The first value of every row of the measured block: the converter's
// reference value for the row.
constexpr uint16_t ROW_MARKER = 4078;
// AUTOBALANCE's own arguments: mode, lower and upper percentile, limit.
constexpr int32_t BALANCE_MODE = 0;
constexpr int32_t BALANCE_LOW_PERCENT = 2;
constexpr int32_t BALANCE_HIGH_PERCENT = 98;
constexpr int32_t BALANCE_LIMIT = 30;

// Toward zero to an even number: 7 to 6, -3 to -2.
int32_t roundToEven(int32_t value) { return value / 2 * 2; }

// Measures the region; false leaves the balance as it was (the block could
// not be had). A failing AUTOBALANCE is a measurement, of 100/100/100.
// The converter takes the region as one block with its own row markers, so
// it is copied; the block is allocated for this call only, as large as the
// region: a frame-sized block kept for the session would hold as much memory
// again as the frame buffer, for a call made now and then.
bool measure(std::span<const uint16_t> frame, const FrameRegion &area, int16_t &red, int16_t &green, int16_t &blue) {
  red = green = blue = NEUTRAL_BALANCE;
  const size_t width = static_cast<size_t>(area.width);
  const size_t height = static_cast<size_t>(area.height);
  if (width > SIZE_MAX / sizeof(uint16_t) / height) return false;
  auto *block = static_cast<uint16_t *>(std::malloc(width * height * sizeof(uint16_t)));
  if (block == nullptr) return false;
  const size_t stride = session.imageWidth;
  for (size_t row = 0; row < height; row++) {
    const uint16_t *source = frame.data() + (size_t(area.y) + row) * stride + size_t(area.x);
    uint16_t *target = block + row * width;
    target[0] = ROW_MARKER;
    std::memcpy(target + 1, source + 1, (width - 1) * sizeof(uint16_t));
  }
  int16_t r = 0, g = 0, b = 0;
  int32_t result = converter.AUTOBALANCE(GetBayerPattern(area.x, area.y), area.width, area.height, block,
                                         session.colorLut, BALANCE_MODE, BALANCE_LOW_PERCENT, BALANCE_HIGH_PERCENT,
                                         BALANCE_LIMIT, &r, &g, &b);
  std::free(block);
  if (result == 0) red = r, green = g, blue = b;
  return true;
}

}  // namespace

// Without a region of four elements, a frame, the converter, or a region that
// keeps a whole colour cell inside the frame, the balance is answered
// unchanged and the region is left as it was. The region is rounded, then clipped to the frame
// (and rounded again where the frame's edge cut it), and the width and height
// measured are written back into elements 2 and 3. The phase code handed to
// AUTOBALANCE is that of the region's even origin, as the converter reads it.
void WhiteBalance(std::span<int32_t> region, std::span<int32_t, BALANCE_COUNT> balance) {
  balance[0] = session.gainRed;
  balance[1] = session.gainGreen;
  balance[2] = session.gainBlue;
  std::span<const uint16_t> frame = CurrentFrame();
  if (region.size() < REGION_COUNT || frame.empty() || !session.converterBound) return;

  FrameRegion area = ClipToFrame(roundToEven(region[0]), roundToEven(region[1]), roundToEven(region[2]),
                                 roundToEven(region[3]));
  area.width = roundToEven(area.width);
  area.height = roundToEven(area.height);
  // Nothing of the region in the frame: the balance the user set stays.
  if (area.empty()) return;
  region[2] = area.width;
  region[3] = area.height;

  int16_t red, green, blue;
  if (!measure(frame, area, red, green, blue)) return;
  UpdateColorLut(red, green, blue, session.displayMin, session.displayMax);
  session.gainRed = red;
  session.gainGreen = green;
  session.gainBlue = blue;
  balance[0] = red;
  balance[1] = green;
  balance[2] = blue;
}
