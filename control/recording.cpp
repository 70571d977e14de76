// recording.cpp - starting and stopping recording, releasing the camera.
//
// StopCamera is shared by SetUpCamera, StopCOC and ReleaseCamera: it stops a
// recording camera and empties the SDK's buffer queue. Every entry point here
// refuses while no camera SDK is bound (before InitCamera has bound it, after
// a failed binding, after ReleaseCamera unloaded it), so nothing is ever
// called through an unbound or unloaded table.
#include "session.h"

namespace {

// The time the camera takes to start delivering after it is told to record.
constexpr DWORD START_SETTLE_MS = 50;

// Frees one SDK buffer and marks it absent; false after a reported failure.
bool freeBuffer(int16_t &number) {
  session.lastResult = sdk.Kavri_FreeBuffer(session.cameraHandle, number);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---ReleaseCamera / FreeBuffer", "Error", "Kavri_FreeBuffer Error: %lx\n",
               session.lastResult);
    return false;
  }
  number = -1;
  return true;
}

}  // namespace

// Keeps its result to itself: the caller stores and reports it.
int32_t StopCamera() {
  int32_t result = sdk.Kavri_GetRecordingState(session.cameraHandle, &session.recordingState);
  if (result != 0) {
    writeLog(result, "---StopCamera / GetRecordingState");
    return result;
  }
  if (session.recordingState != 0) {
    result = sdk.Kavri_SetRecordingState(session.cameraHandle, 0);
    if (result != 0) {
      writeLog(result, "---StopCamera / SetRecordingState");
      return result;
    }
  }
  // Also when the camera was not recording: buffers may still be queued.
  result = sdk.Kavri_RemoveBuffer(session.cameraHandle);
  if (result != 0) writeLog(result, "---StopCamera / RemoveBuffer");
  else writeLog(0, "StopCamera successful\r\n");
  return result;
}

int32_t RunCOCAsVIDEO() {
  writeLog(0, "RunCOCAsVIDEO");
  if (!session.sdkBound) return refuseWithoutSdk("---RunCOCAsVIDEO CameraSdkNotBound");
  session.lastResult = sdk.Kavri_GetRecordingState(session.cameraHandle, &session.recordingState);
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---RunCOCAsVIDEO GetRecordingState");
    return session.lastResult;
  }
  if (session.recordingState == 0) {
    session.lastResult = sdk.Kavri_SetRecordingState(session.cameraHandle, 1);
    if (session.lastResult != 0) {
      writeLog(session.lastResult, "---RunCOCAsVIDEO SetRecordingState");
      return session.lastResult;
    }
    Sleep(START_SETTLE_MS);
  }
  writeLog(session.lastResult, "RunCOCAsVIDEO successful\r\n");
  return session.lastResult;
}

int32_t StopCOC() {
  writeLog(0, "StopCOC");
  if (!session.sdkBound) return refuseWithoutSdk("---StopCOC / CameraSdkNotBound");
  session.lastResult = StopCamera();
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---StopCOC / StopCamera");
    return session.lastResult;
  }
  writeLog(0, "StopCOC successful\r\n");
  return session.lastResult;
}

// A release that fails before the camera is closed leaves it open and the SDK
// loaded, so that a second release can try again; a buffer already freed is
// skipped then. Once the buffers are freed the camera is closed and the SDK
// unloaded whatever the close answers (its code is the release's answer): the
// handle belonged to that SDK, and a camera the SDK could not close is not
// made closable by keeping it. A completed release forgets the handle, so a
// second release answers 0 as if no camera had been opened. Without a camera,
// a release still unloads an SDK that a failed InitCamera left loaded.
int32_t ReleaseCamera() {
  writeLog(0, "ReleaseCamera");
  if (session.cameraHandle == nullptr) {
    UnloadCameraSdk();
    return 0;
  }
  if (!session.sdkBound) return refuseWithoutSdk("---ReleaseCamera / CameraSdkNotBound");

  session.lastResult = StopCamera();
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---ReleaseCamera / StopCamera");
    return session.lastResult;
  }
  if (session.bufferNumber >= 0) {
    if (!freeBuffer(session.bufferNumber)) return session.lastResult;
    session.imageBuffer = nullptr;
    session.bufferEvent = nullptr;
    session.imageBufferSize = 0;
  }
  if (session.ramBufferNumber >= 0) {
    if (!freeBuffer(session.ramBufferNumber)) return session.lastResult;
    session.ramBuffer = nullptr;
    session.ramBufferEvent = nullptr;
    session.ramBufferBytes = 0;
  }
  session.lastResult = sdk.Kavri_CloseCamera(session.cameraHandle);
  const int32_t closed = session.lastResult;
  if (closed != 0) {
    reportStep(closed, "---ReleaseCamera / CloseCamera", "Error", "Kavri_CloseCamera Error: %lx\n", closed);
  }
  // The converter stays loaded: its lookup tables outlive the camera.
  UnloadCameraSdk();
  session.cameraHandle = nullptr;
  if (closed == 0) writeLog(0, "ReleaseCamera successful");
  return closed;
}
