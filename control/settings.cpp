// settings.cpp - applying the Java settings array to the camera.
//
// Not built yet: answers as when no camera SDK is bound.
#include "session.h"

int32_t SetUpCamera(std::span<int32_t> settings) {
  (void)settings;
  writeLog(0, "SetUpCamera");
  return refuseWithoutSdk("---SetUpCamera / CameraSdkNotBound");
}
