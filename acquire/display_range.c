/* display_range.c - display limits from a region's histogram.
 *
 * Not built yet: without a frame there is nothing to measure; the limits
 * answer 0, 0. */
#include <string.h>

#include "session.h"

void AutoMinMax(int32_t useAreaThreshold, int32_t *region, int32_t regionCount, int32_t limits[2]) {
  (void)useAreaThreshold;
  (void)region;
  (void)regionCount;
  memset(limits, 0, 2 * sizeof limits[0]);
}
