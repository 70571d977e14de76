// display_range.cpp - display limits from a region's histogram.
//
// The limits cut off a fixed number of pixels (50), or a tenth of the region,
// at each end of the histogram of the region of the current frame, and are
// kept as bin indices. The histogram is a static table of the library's own
// (256 KiB would not fit a Java thread's stack: a 32-bit JVM gives a thread
// 320 KiB in all); the entry points never overlap, so one table serves every
// call. Only the bins the sensor's bit depth uses are cleared.
#include <algorithm>

#include "region.h"
#include "session.h"

namespace {

constexpr int64_t FIXED_THRESHOLD = 50;  // pixels cut off at each end unless asked for a tenth of the region
constexpr size_t HISTOGRAM_BINS = 65536;
// Counting into several interleaved histograms and adding them up afterwards
// keeps successive equal pixels from waiting on each other's increment; the
// one table has room for four copies of up to 14 bits.
constexpr size_t SPLIT_COUNTERS = 4;

uint32_t histogramTable[HISTOGRAM_BINS];  // bins of the latest AutoMinMax

// Counts the region's pixels into bins 0..maxCount of histogram, each pixel
// in bin pixel >> shift (the division by the power-of-two divisor).
void countRegion(std::span<const uint16_t> frame, const FrameRegion &region, int shift, uint32_t maxCount,
                 uint32_t *histogram) {
  const size_t bins = size_t{maxCount} + 1;
  const size_t stride = session.imageWidth;
  const size_t width = static_cast<size_t>(region.width);
  if (bins * SPLIT_COUNTERS <= HISTOGRAM_BINS) {
    std::fill(histogram, histogram + bins * SPLIT_COUNTERS, 0u);
    uint32_t *h0 = histogram, *h1 = h0 + bins, *h2 = h1 + bins, *h3 = h2 + bins;
    for (int32_t row = 0; row < region.height; row++) {
      const uint16_t *pixel = frame.data() + (size_t(region.y) + size_t(row)) * stride + size_t(region.x);
      size_t i = 0;
      for (; i + 4 <= width; i += 4) {
        h0[pixel[i] >> shift]++;
        h1[pixel[i + 1] >> shift]++;
        h2[pixel[i + 2] >> shift]++;
        h3[pixel[i + 3] >> shift]++;
      }
      for (; i < width; i++) h0[pixel[i] >> shift]++;
    }
    for (size_t bin = 0; bin < bins; bin++) h0[bin] += h1[bin] + h2[bin] + h3[bin];
  } else {
    std::fill(histogram, histogram + bins, 0u);
    for (int32_t row = 0; row < region.height; row++) {
      const uint16_t *pixel = frame.data() + (size_t(region.y) + size_t(row)) * stride + size_t(region.x);
      for (size_t i = 0; i < width; i++) histogram[pixel[i] >> shift]++;
    }
  }
}

}  // namespace

// Without a region of four elements, a frame, or any pixel of the region in
// the frame, the limits are answered unchanged and nothing is set. A region
// reaching past the frame is clipped to it; the tenth is taken of the pixels
// counted.
void AutoMinMax(int32_t useAreaThreshold, std::span<const int32_t> region, std::span<int32_t, LIMITS_COUNT> limits) {
  limits[0] = session.displayMin;
  limits[1] = session.displayMax;
  std::span<const uint16_t> frame = CurrentFrame();
  if (region.size() < REGION_COUNT || frame.empty()) return;

  // Pixels are 16 bits: a description claiming more counts as 16.
  const int bits = std::min<int>(session.cameraDescription.bitDepth, 16);
  const uint32_t maxCount = (uint32_t{1} << bits) - 1;
  const int shift = 16 - bits;
  const FrameRegion area = ClipToFrame(region[0], region[1], region[2], region[3]);
  // Nothing to measure: the limits the user set stay.
  if (area.empty()) return;

  uint32_t *histogram = histogramTable;
  countRegion(frame, area, shift, maxCount, histogram);

  const int64_t threshold =
      useAreaThreshold != 0 ? int64_t{area.width} * int64_t{area.height} / 10 : FIXED_THRESHOLD;
  // Strictly more than the threshold; the top bin is never a lower limit.
  int32_t low = 0;
  int64_t sum = 0;
  for (uint32_t bin = 0; bin < maxCount; bin++) {
    sum += histogram[bin];
    if (sum > threshold) {
      low = static_cast<int32_t>(bin);
      break;
    }
  }
  int32_t high = static_cast<int32_t>(maxCount);
  sum = 0;
  for (int64_t bin = maxCount; bin >= 0; bin--) {
    sum += histogram[bin];
    if (sum > threshold) {
      high = static_cast<int32_t>(bin);
      break;
    }
  }
  session.displayMin = low;
  session.displayMax = high;
  UpdateColorLut(session.gainRed, session.gainGreen, session.gainBlue, low, high);
  UpdateBwLuts(low, high);
  limits[0] = low;
  limits[1] = high;
}
