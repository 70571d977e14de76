// sim_buffers.cpp - entry points: buffers (allocate, free, queue, status,
// time-outs, reading a stored image into a buffer, device checks).
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "sim_camera.h"

namespace sim {
namespace sdk {

using namespace camera;

// ---- Entry points: buffers -----------------------------------------------------------------

// Number -1 makes a new buffer with its event; an existing number gets memory
// of the new size under the same number and keeps its event.
int32_t Kavri_AllocateBuffer(KavriHandle h, int16_t *bufferNumber, uint32_t size, uint16_t **buffer,
                             KavriEvent *event) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(bufferNumber != nullptr && buffer != nullptr && event != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(size > 0 && size <= kMaxBufferBytes, SIM_ERR_BUFFER_SIZE);
  int16_t number = *bufferNumber;
  if (number == -1) {
    for (int i = 0; i < kBufferCount && number == -1; ++i)
      if (!cam.buffers[i].pixels) number = static_cast<int16_t>(i);
    SIM_REQUIRE(number != -1, SIM_ERR_NO_FREE_BUFFER);
  } else {
    SIM_REQUIRE(number >= 0 && number < kBufferCount && cam.buffers[number].pixels, SIM_ERR_BUFFER_NUMBER);
    SIM_REQUIRE(!cam.buffers[number].queued, SIM_ERR_BUFFER_QUEUED);
  }
  SimBuffer &b = cam.buffers[number];
  if (!b.pixels || b.bytes != size) {
    std::unique_ptr<uint16_t[]> pixels(new (std::nothrow) uint16_t[(size + 1) / 2]());
    SIM_REQUIRE(pixels != nullptr, SIM_ERR_NO_MEMORY);
    if (b.event == nullptr) {
      b.event = CreateEventA(NULL, TRUE, FALSE, NULL);
      SIM_REQUIRE(b.event != nullptr, SIM_ERR_NO_MEMORY);
    }
    b.pixels = std::move(pixels);
    b.bytes = size;
    b.filled = false;
  }
  *bufferNumber = number;
  *buffer = b.pixels.get();
  *event = b.event;
  return 0;
}

int32_t Kavri_FreeBuffer(KavriHandle h, int16_t bufferNumber) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(bufferNumber >= 0 && bufferNumber < kBufferCount && cam.buffers[bufferNumber].pixels,
              SIM_ERR_BUFFER_NUMBER);
  SimBuffer &b = cam.buffers[bufferNumber];
  SIM_REQUIRE(!b.queued, SIM_ERR_BUFFER_QUEUED);
  CloseHandle(b.event);
  b = SimBuffer();
  return 0;
}

// Queues a buffer for the next frame and resets its event. The image numbers
// are for recorder readout in other SDKs; live frames ignore them. A buffer
// that is queued already stays queued once.
int32_t Kavri_AddBuffer(KavriHandle h, uint32_t, uint32_t, int16_t bufferNumber) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(bufferNumber >= 0 && bufferNumber < kBufferCount && cam.buffers[bufferNumber].pixels,
              SIM_ERR_BUFFER_NUMBER);
  SimBuffer &b = cam.buffers[bufferNumber];
  SIM_REQUIRE(b.bytes >= CurrentImageBytes(), SIM_ERR_BUFFER_SIZE);
  ResetEvent(b.event);
  b.filled = false;
  if (!b.queued) {
    b.queued = true;
    cam.queue.push_back(bufferNumber);
  }
  wake.notify_all();  // a held frame goes to it
  return 0;
}

int32_t Kavri_AddBufferEx(KavriHandle h, uint32_t firstImage, uint32_t lastImage, int16_t bufferNumber,
                          uint16_t width, uint16_t height, uint16_t bitDepth) {
  {
    SIM_LOCK;
    SIM_REQUIRE_OPEN(h);
    SIM_REQUIRE(width == cam.imageWidth && height == cam.imageHeight && bitDepth == cam.model->bitDepth,
                SIM_ERR_VALUE_OUT_OF_RANGE);
  }
  return Kavri_AddBuffer(h, firstImage, lastImage, bufferNumber);
}

// sdkStatus bits: 0 allocated, 1 queued, 15 filled (its event is set).
int32_t Kavri_GetBufferStatus(KavriHandle h, int16_t bufferNumber, uint32_t *sdkStatus, uint32_t *driverStatus) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(sdkStatus != nullptr && driverStatus != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(bufferNumber >= 0 && bufferNumber < kBufferCount && cam.buffers[bufferNumber].pixels,
              SIM_ERR_BUFFER_NUMBER);
  const SimBuffer &b = cam.buffers[bufferNumber];
  *sdkStatus = 1u | (b.queued ? 2u : 0u) | (b.filled ? 0x8000u : 0u);
  *driverStatus = 0;
  return 0;
}

int32_t Kavri_RemoveBuffer(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  for (int16_t number : cam.queue) cam.buffers[number].queued = false;
  cam.queue.clear();
  return 0;
}

// Time-outs of a hardware transport; stored, they have nothing to time here.
int32_t Kavri_SetTimeouts(KavriHandle h, void *timeouts, uint32_t size) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(timeouts != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(size >= 4 && size <= KAVRI_TIMEOUTS_SIZE && size % 4 == 0, SIM_ERR_WRONG_STRUCT_SIZE);
  std::memcpy(cam.timeouts, timeouts, size);
  return 0;
}

// Forms stored image `firstImage` (1 = the oldest valid one) of a segment
// into a buffer and sets the buffer's event, before returning.
int32_t Kavri_GetImage(KavriHandle h, uint16_t segment, uint32_t firstImage, uint32_t lastImage,
                       int16_t bufferNumber) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(!(cam.recording && segment == cam.activeSegment), SIM_ERR_RECORDING);
  SIM_REQUIRE(firstImage == lastImage, SIM_ERR_VALUE_OUT_OF_RANGE);  // one image per call
  SIM_REQUIRE(bufferNumber >= 0 && bufferNumber < kBufferCount && cam.buffers[bufferNumber].pixels,
              SIM_ERR_BUFFER_NUMBER);
  SimBuffer &b = cam.buffers[bufferNumber];
  SIM_REQUIRE(!b.queued, SIM_ERR_BUFFER_QUEUED);
  uint32_t frame = 0;
  std::shared_ptr<const RenderSetup> setup;
  SIM_REQUIRE(FindStoredImage(cam.segments[segment - 1], firstImage, frame, setup), SIM_ERR_IMAGE_NUMBER);
  SIM_REQUIRE(b.bytes >= setup->imageBytes(), SIM_ERR_BUFFER_SIZE);
  if (cam.ramRenderer.setup() != setup) cam.ramRenderer.Configure(setup);
  cam.ramRenderer.Render(frame, b.pixels.get());
  b.filled = true;
  SetEvent(b.event);
  return 0;
}

int32_t Kavri_GetPendingBuffer(KavriHandle h, int32_t *count) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(count != nullptr, SIM_ERR_INVALID_PARAMETER);
  *count = static_cast<int32_t>(cam.queue.size());
  return 0;
}

int32_t Kavri_CancelImages(KavriHandle h) { return Kavri_RemoveBuffer(h); }

int32_t Kavri_CheckDeviceAvailability(KavriHandle h, uint16_t cameraNumber) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(cameraNumber == 0, SIM_ERR_NO_CAMERA);
  return 0;
}

// The grabber of a camera-link camera needs the image size; this camera
// has none, so the call only confirms that the size is the armed one.
int32_t Kavri_CamLinkSetImageParameters(KavriHandle h, uint16_t width, uint16_t height) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(width == cam.imageWidth && height == cam.imageHeight, SIM_ERR_VALUE_OUT_OF_RANGE);
  return 0;
}

}  // namespace sdk
}  // namespace sim
