// recording.cpp - starting and stopping recording, releasing the camera.
//
// Not built yet: each entry point answers as it does when no camera SDK is
// bound, and never calls into a vendor library.
#include "session.h"

int32_t RunCOCAsVIDEO() {
  writeLog(0, "RunCOCAsVIDEO");
  return refuseWithoutSdk("---RunCOCAsVIDEO CameraSdkNotBound");
}

int32_t StopCOC() {
  writeLog(0, "StopCOC");
  return refuseWithoutSdk("---StopCOC / CameraSdkNotBound");
}

int32_t ReleaseCamera() {
  writeLog(0, "ReleaseCamera");
  if (session.cameraHandle == nullptr) return 0;
  return refuseWithoutSdk("---ReleaseCamera / CameraSdkNotBound");
}
