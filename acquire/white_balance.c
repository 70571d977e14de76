/* white_balance.c - colour balance of a region through the converter.
 *
 * Not built yet: without a frame there is nothing to measure; the balance
 * answers 0, 0, 0. */
#include <string.h>

#include "session.h"

void WhiteBalance(int32_t *region, int32_t regionCount, int32_t balance[3]) {
  (void)region;
  (void)regionCount;
  memset(balance, 0, 3 * sizeof balance[0]);
}
