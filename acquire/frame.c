/* frame.c - waiting for a frame and delivering it raw or converted.
 *
 * Not built yet: the frame wait answers as when no camera SDK is bound, so
 * every delivery fails with the acquisition code and leaves the pixels alone. */
#include "session.h"

int32_t AcquireImage(uint8_t newFrame) {
  (void)newFrame;
  writeLog(0, "Acquire");
  return refuseWithoutSdk("---Acquire / CameraSdkNotBound");
}

int32_t AcquireRaw(int16_t *pixels, int32_t pixelCount, uint8_t newFrame) {
  (void)pixels;
  (void)pixelCount;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}

int32_t AcquireGrey(int8_t *pixels, int32_t pixelCount, uint8_t newFrame) {
  (void)pixels;
  (void)pixelCount;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}

int32_t AcquireColour(int32_t *pixels, int32_t pixelCount, uint8_t newFrame) {
  (void)pixels;
  (void)pixelCount;
  return AcquireImage(newFrame) != 0 ? RESULT_ACQUIRE_FAILED : 0;
}
