/* settings.c - applying the Java settings array to the camera.
 *
 * Not built yet: answers as when no camera SDK is bound. */
#include "session.h"

int32_t SetUpCamera(int32_t *settings, int32_t count) {
  (void)settings;
  (void)count;
  writeLog(0, "SetUpCamera");
  return refuseWithoutSdk("---SetUpCamera / CameraSdkNotBound");
}
