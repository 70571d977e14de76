// display_range.cpp - display limits from a region's histogram.
//
// Not built yet: without a frame there is nothing to measure; the limits
// answer 0, 0.
#include <algorithm>

#include "session.h"

void AutoMinMax(int32_t useAreaThreshold, std::span<const int32_t> region, std::span<int32_t, LIMITS_COUNT> limits) {
  (void)useAreaThreshold;
  (void)region;
  std::fill(limits.begin(), limits.end(), 0);
}
