/* readout.c - the camera's recorder memory: segments, temperatures, images.
 *
 * Not built yet: answers as when no camera SDK is bound. */
#include <string.h>

#include "session.h"

void QryCamRam(int32_t result[QRY_RESULT_COUNT]) {
  memset(result, 0, QRY_RESULT_COUNT * sizeof result[0]);
  writeLog(0, "QryCamRam");
  refuseWithoutSdk("---QryCamRam / CameraSdkNotBound");
}

int32_t LoadCamRam(int32_t segment, int32_t imageNumber, int16_t *pixels, int32_t pixelCount) {
  (void)segment;
  (void)imageNumber;
  (void)pixels;
  (void)pixelCount;
  writeLog(0, "LoadCamRam");
  return refuseWithoutSdk("---LoadCamRam / CameraSdkNotBound");
}
