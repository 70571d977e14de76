// frame.cpp - waiting for a frame and delivering it raw or converted.
//
// Not built yet: the frame wait answers as when no camera SDK is bound, so
// every delivery fails with the acquisition code and leaves the pixels alone.
#include "session.h"

int32_t AcquireImage(bool newFrame) {
  (void)newFrame;
  writeLog(0, "Acquire");
  return refuseWithoutSdk("---Acquire / CameraSdkNotBound");
}

int32_t AcquireRaw(std::span<int16_t> pixels, bool newFrame) {
  (void)pixels;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}

int32_t AcquireGrey(std::span<int8_t> pixels, bool newFrame) {
  (void)pixels;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}

int32_t AcquireColour(std::span<int32_t> pixels, bool newFrame) {
  (void)pixels;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}
