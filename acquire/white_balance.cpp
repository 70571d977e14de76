// white_balance.cpp - colour balance of a region through the converter.
//
// Not built yet: without a frame there is nothing to measure; the balance
// answers 0, 0, 0.
#include <algorithm>

#include "session.h"

void WhiteBalance(std::span<const int32_t> region, std::span<int32_t, BALANCE_COUNT> balance) {
  (void)region;
  std::fill(balance.begin(), balance.end(), 0);
}
