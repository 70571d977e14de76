// frame.cpp - waiting for a frame and delivering it raw or converted.
//
// AcquireImage optionally fires a software trigger and queues the acquisition
// buffer, then waits for the buffer's event. The three deliveries check the
// caller's array against the image size before anything is triggered or
// queued, so a short array is refused, never written past; on any failure
// the array keeps its content.
#include <algorithm>
#include <cstring>

#include "session.h"

namespace {

constexpr DWORD TRIGGER_SETTLE_MS = 20;     // pause before a software trigger
constexpr uint32_t WAIT_MARGIN_MS = 5000;   // added to the exposure time for readout and transfer
// The longest frame wait: far below INFINITE (0xFFFFFFFF), so every wait ends.
constexpr uint32_t MAX_WAIT_MS = 0x7FFFFFFF;
// Exposure timebase codes, as the camera takes them.
constexpr uint16_t TIMEBASE_NS = 0;
constexpr uint16_t TIMEBASE_US = 1;
constexpr uint16_t SOFTWARE_TRIGGER = 1;
constexpr int32_t GREY_MODE = 0;            // converter mode of the 8-bit grey conversion
constexpr int32_t PSEUDO_COLOUR_MODE = 18;  // converter mode of the pseudo-colour conversion

size_t pixelCount() { return size_t{session.imageWidth} * session.imageHeight; }

// The checks every delivery makes before the camera is touched: an SDK to
// call and an array that holds the image. Answers the method's result when
// the call is refused, 0 when it may go on.
int32_t refuseDelivery(size_t arrayLength) {
  if (!session.sdkBound) {
    writeLog(0, "Acquire");
    refuseWithoutSdk("---Acquire / CameraSdkNotBound");
    return RESULT_ACQUIRE_FAILED;
  }
  if (arrayLength < pixelCount()) {
    writeLog(0, "Acquire");
    session.lastResult = RESULT_ARRAY_TOO_SHORT;
    writeLog(session.lastResult, "---Acquire / ArrayTooShort");
    return RESULT_ARRAY_TOO_SHORT;
  }
  return 0;
}

// After a frame arrived: the buffer must hold the image size (an allocation
// that failed in SetUpCamera leaves a smaller one behind).
bool frameAvailable() {
  if (!CurrentFrame().empty() || pixelCount() == 0) return true;
  session.lastResult = RESULT_NO_FRAME_BUFFER;
  writeLog(session.lastResult, "---Acquire / NoFrameBuffer");
  return false;
}

}  // namespace

// The exposure in milliseconds by its timebase, rounded up, plus the margin.
// A negative exposure counts as 0, and a timebase code the camera does not
// know as milliseconds (the longest reading); the timebase is taken as the
// 16 bits the camera is sent.
uint32_t FrameWaitTimeout(int32_t exposureTime, int32_t exposureTimebase) {
  const uint64_t exposure = exposureTime > 0 ? static_cast<uint64_t>(exposureTime) : 0;
  uint64_t milliseconds = exposure;
  switch (static_cast<uint16_t>(exposureTimebase)) {
    case TIMEBASE_NS: milliseconds = (exposure + 999999) / 1000000; break;
    case TIMEBASE_US: milliseconds = (exposure + 999) / 1000; break;
    default: break;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(milliseconds + WAIT_MARGIN_MS, MAX_WAIT_MS));
}

std::span<const uint16_t> CurrentFrame() {
  const size_t count = pixelCount();
  if (session.imageBuffer == nullptr || count == 0) return {};
  if (count * sizeof(uint16_t) > static_cast<uint32_t>(session.imageBufferSize)) return {};
  return {session.imageBuffer, count};
}

int32_t AcquireImage(bool newFrame) {
  writeLog(0, "Acquire");
  if (newFrame) {
    if (session.triggerMode == SOFTWARE_TRIGGER) {
      Sleep(TRIGGER_SETTLE_MS);
      session.lastResult = sdk.Kavri_ForceTrigger(session.cameraHandle, &session.triggerAccepted);
      if (session.lastResult != 0) {
        reportStep(session.lastResult, "---Acquire / ForceTrigger", "Error", "Kavri_ForceTrigger error(hex): %lx\n",
                   session.lastResult);
        return session.lastResult;
      }
      writeLog(0, "Acquire Triggermode Softwaretrigger");
    }
    session.lastResult = sdk.Kavri_AddBuffer(session.cameraHandle, 0, 0, session.bufferNumber);
    if (session.lastResult != 0) {
      reportStep(session.lastResult, "---Acquire / AddBuffer", "Error", "Kavri_AddBuffer error: %lx\n",
                 session.lastResult);
      return session.lastResult;
    }
  }
  session.waitTimeout = FrameWaitTimeout(session.exposureTime, session.exposureTimebase);
  writeLog(0, "Acquire waiting exp+5000");
  const DWORD waited = WaitForSingleObject(session.bufferEvent, session.waitTimeout);
  session.lastResult = static_cast<int32_t>(waited);
  if (waited == WAIT_FAILED || waited == WAIT_ABANDONED) {
    writeLog(session.lastResult, "---Acquire / failed");
    formatReport("Wait for buffer event failed: %d\n", static_cast<int>(GetLastError()));
    showReport("Error");
  } else if (waited == WAIT_TIMEOUT) {
    writeLog(session.lastResult, "---Acquire / timeout");
  }
  writeLog(0, "Acquire successful");
  return session.lastResult;
}

int32_t AcquireRaw(std::span<int16_t> pixels, bool newFrame) {
  if (int32_t refused = refuseDelivery(pixels.size())) return refused;
  if (AcquireImage(newFrame) != 0) return RESULT_ACQUIRE_FAILED;
  if (!frameAvailable()) return RESULT_ACQUIRE_FAILED;
  std::span<const uint16_t> frame = CurrentFrame();
  if (!frame.empty()) std::memcpy(pixels.data(), frame.data(), frame.size_bytes());
  return 0;
}

// A conversion that did not happen leaves the caller's array as it was: that
// is answered (the converter's code, or the binding's when there is no
// converter), never 0, so an old picture is not taken for the new frame. No
// box: this may repeat at the frame rate.
int32_t conversionAnswer(int32_t result) {
  if (result != 0) writeLog(result, "---Acquire / Convert");
  return result;
}

int32_t AcquireGrey(std::span<int8_t> pixels, bool newFrame) {
  if (int32_t refused = refuseDelivery(pixels.size())) return refused;
  if (AcquireImage(newFrame) != 0) return RESULT_ACQUIRE_FAILED;
  if (!frameAvailable()) return RESULT_ACQUIRE_FAILED;
  if (pixelCount() == 0) return 0;
  session.lastResult = !session.converterBound
                           ? RESULT_CONVERTER_MISSING
                           : converter.CONV_BUF_12TO8_EX(GREY_MODE, session.imageWidth, session.imageHeight,
                                                         session.imageBuffer, pixels.data(), session.bwLut);
  return conversionAnswer(session.lastResult);
}

// Colour through the colour table on a colour sensor, pseudo-colour through
// the pseudo-colour table on a monochrome one.
int32_t AcquireColour(std::span<int32_t> pixels, bool newFrame) {
  if (int32_t refused = refuseDelivery(pixels.size())) return refused;
  if (AcquireImage(newFrame) != 0) return RESULT_ACQUIRE_FAILED;
  if (!frameAvailable()) return RESULT_ACQUIRE_FAILED;
  if (pixelCount() == 0) return 0;
  if (!session.converterBound)
    session.lastResult = RESULT_CONVERTER_MISSING;
  else if (session.cameraDescription.sensorType & 1)
    session.lastResult = converter.CONV_BUF_12TOCOL_EX(session.bayerPattern, session.imageWidth, session.imageHeight,
                                                       session.imageBuffer, pixels.data(), session.colorLut);
  else
    session.lastResult = converter.CONV_BUF_12TOPSEUDO_EX(PSEUDO_COLOUR_MODE, session.imageWidth, session.imageHeight,
                                                          session.imageBuffer, pixels.data(), session.pseudoLut);
  return conversionAnswer(session.lastResult);
}
