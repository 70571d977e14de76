// region.h - a caller's region clipped to the frame, for the two measurements
// (display range, white balance) that read a rectangle of the current frame.
#pragma once

#include <algorithm>
#include <cstdint>

#include "session.h"

struct FrameRegion {
  int32_t x, y;           // first column and row, 0-based, inside the frame
  int32_t width, height;  // pixels; 0 when nothing of the request lies in the frame
  bool empty() const { return width <= 0 || height <= 0; }
};

// The part of (x, y, width, height) that lies inside the current image. A
// negative origin or a size past the image's edge is cut off, so nothing
// outside the frame is ever read. Computed in 64 bits: x + width may exceed
// 32 bits.
inline FrameRegion ClipToFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, session.imageWidth);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, session.imageHeight);
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}
