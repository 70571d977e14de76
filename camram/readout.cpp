// readout.cpp - the camera's recorder memory: segments, temperatures, images.
//
// Not built yet: answers as when no camera SDK is bound.
#include <algorithm>

#include "session.h"

void QryCamRam(std::span<int32_t, QRY_RESULT_COUNT> result) {
  std::fill(result.begin(), result.end(), 0);
  writeLog(0, "QryCamRam");
  refuseWithoutSdk("---QryCamRam / CameraSdkNotBound");
}

int32_t LoadCamRam(int32_t segment, int32_t imageNumber, std::span<int16_t> pixels) {
  (void)segment;
  (void)imageNumber;
  (void)pixels;
  writeLog(0, "LoadCamRam");
  return refuseWithoutSdk("---LoadCamRam / CameraSdkNotBound");
}
