// sim_open_close.cpp - entry points: open and close.
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "sim_camera.h"
#include "sim_control.h"

namespace sim {
namespace sdk {

using namespace camera;

// ---- Entry points: open and close -------------------------------------------------------

// A second open while the camera is open, with the handle of the first still
// in *cam, is the same session and succeeds; any other handle finds the
// camera busy.
int32_t Kavri_OpenCamera(KavriHandle *handle, uint16_t cameraNumber) {
  std::shared_ptr<const Model> model = SelectedModel();  // before our lock: control's lock comes second
  SIM_LOCK;
  SIM_REQUIRE(handle != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(cameraNumber == 0, SIM_ERR_NO_CAMERA);
  if (cam.open) {
    SIM_REQUIRE(*handle == cam.handle, SIM_ERR_CAMERA_BUSY);
    return 0;
  }
  cam.model = model;
  cam.settings = DefaultSettings(*model);
  cam.armed = false;
  cam.armedSetup.reset();
  cam.imageWidth = model->maxWidth;
  cam.imageHeight = model->maxHeight;
  cam.frameSeconds = 0;
  cam.recording = false;
  cam.triggerPending = false;
  cam.busy = false;
  cam.rendering = false;
  cam.frameCounter = cam.framesDelivered = cam.framesDropped = 0;
  cam.heldFrame = 0;
  cam.powerDownMode = 0;
  cam.userPowerDownTime = 0;
  for (Segment &segment : cam.segments) {
    ClearSegment(segment);
    segment.pages = 0;
  }
  cam.segments[0].pages = model->ramPages;  // the whole memory in segment 1
  cam.activeSegment = 1;
  cam.sensorRef = model->ambientTemperature;
  cam.sensorRefTime = Clock::now();

  cam.quit = false;
  cam.threadDone = false;
  try {
    cam.thread.reset(new std::thread(FrameLoop));
  } catch (...) {
    cam.threadDone = true;
    return Code(SIM_ERR_NO_MEMORY);
  }
  ++cam.openCount;
  cam.handle = reinterpret_cast<KavriHandle>(static_cast<uintptr_t>(0x4B430000u + 0x10u * (cam.openCount & 0xFFFu)));
  cam.open = true;
  *handle = cam.handle;
  return 0;
}

namespace {

// Ends everything: recording, the frame thread, the buffers and their events.
void Close(std::unique_lock<std::mutex> &lock) {
  cam.recording = false;
  ++cam.generation;
  StopThread(lock, std::chrono::milliseconds(10000));
  FreeAllBuffers();
  cam.open = false;
  cam.handle = nullptr;
  cam.armed = false;
}

}  // namespace

int32_t Kavri_CloseCamera(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  Close(lock);
  return 0;
}

}  // namespace sdk

// SimControl("close"): a test's way back to a closed camera after its host
// lost the handle, which would otherwise find the camera busy at every open.
bool CloseCamera() {
  using namespace camera;
  SIM_LOCK;
  if (!cam.open) return false;
  sdk::Close(lock);
  return true;
}
}  // namespace sim
