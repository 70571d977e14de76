// readout.cpp - the camera's recorder memory: segments, temperatures, images.
//
// QryCamRam reads the four segments' image sizes and counts into the
// session's imageInfo, and the camera's temperatures. LoadCamRam reads one
// stored image through a readout buffer of its own, which is allocated again
// only when the image size changes. Segments are counted from 1, as the SDK
// and QryCamRam's answer count them.
#include <algorithm>
#include <cstring>

#include "session.h"

namespace {

constexpr const char *QRY_TITLE = "Java_VedivuduZuduro_1_QryCamRam";
constexpr const char *LOAD_TITLE = "JNI LoadCamRam error";
constexpr size_t SEGMENT_COUNT = 4;
constexpr size_t TEMPERATURE_ELEMENT = 13;  // then 14, 15

}  // namespace

void QryCamRam(std::span<int32_t, QRY_RESULT_COUNT> result) {
  std::fill(result.begin(), result.end(), 0);
  writeLog(0, "QryCamRam");
  if (!session.sdkBound) {
    refuseWithoutSdk("---QryCamRam / CameraSdkNotBound");
    return;
  }
  session.imageInfo.structSize = KAVRI_IMAGE_INFO_SIZE;
  for (SegmentInfo &segment : session.imageInfo.segments) segment.structSize = KAVRI_SEGMENT_INFO_SIZE;
  session.lastResult = sdk.Kavri_GetImageStruct(session.cameraHandle, &session.imageInfo);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---QryCamRam / GetImageStruct", QRY_TITLE, "Kavri_GetImageStruct: %lx\n",
               session.lastResult);
  } else {
    for (size_t n = 0; n < SEGMENT_COUNT; n++) {
      const SegmentInfo &segment = session.imageInfo.segments[n];
      result[3 * n + 1] = static_cast<int32_t>(segment.validImageCount);
      result[3 * n + 2] = segment.width;
      result[3 * n + 3] = segment.height;
    }
  }
  int16_t sensor = 0, camera = 0, power = 0;
  session.lastResult = sdk.Kavri_GetTemperature(session.cameraHandle, &sensor, &camera, &power);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---QryCamRam / GetTemperature", QRY_TITLE, "Kavri_GetTemperature: %lx\n",
               session.lastResult);
  } else {
    result[TEMPERATURE_ELEMENT] = sensor / 10;  // tenths of a degree
    result[TEMPERATURE_ELEMENT + 1] = camera;
    result[TEMPERATURE_ELEMENT + 2] = power;
  }
  writeLog(0, "QryCamRam successful\r\n");
}

// The image size comes from the latest QryCamRam. A segment other than 1-4,
// or an array too short for the image, is refused before anything is
// allocated or read. A failed readout is reported and returned, and the array
// still receives the readout buffer: the caller judges it by the code.
int32_t LoadCamRam(int32_t segment, int32_t imageNumber, std::span<int16_t> pixels) {
  writeLog(0, "LoadCamRam");
  if (!session.sdkBound) return refuseWithoutSdk("---LoadCamRam / CameraSdkNotBound");
  // Checked whole: a segment cut to 16 bits would read another one.
  if (segment < 1 || segment > static_cast<int32_t>(SEGMENT_COUNT)) {
    session.lastResult = RESULT_NO_SEGMENT;
    writeLog(session.lastResult, "---LoadCamRam / Segment");
    return session.lastResult;
  }
  const auto number = static_cast<uint16_t>(segment);
  const SegmentInfo &info = session.imageInfo.segments[number - 1];
  const uint64_t bytes = uint64_t{info.width} * info.height * sizeof(uint16_t);
  if (bytes > INT32_MAX) {
    session.lastResult = RESULT_IMAGE_TOO_LARGE;
    writeLog(session.lastResult, "---LoadCamRam / AllocateBuffer");
    return session.lastResult;
  }
  if (pixels.size_bytes() < bytes) {
    session.lastResult = RESULT_ARRAY_TOO_SHORT;
    writeLog(session.lastResult, "---LoadCamRam / ArrayTooShort");
    return session.lastResult;
  }
  const auto readoutBytes = static_cast<int32_t>(bytes);
  if (readoutBytes != session.ramBufferBytes) {
    int16_t bufferNumber = session.ramBufferNumber;  // -1: a new buffer; else this one with the new size
    uint16_t *buffer = session.ramBuffer;
    HANDLE event = session.ramBufferEvent;
    session.lastResult =
        sdk.Kavri_AllocateBuffer(session.cameraHandle, &bufferNumber, static_cast<uint32_t>(readoutBytes), &buffer, &event);
    if (session.lastResult != 0) {
      reportStep(session.lastResult, "---LoadCamRam / AllocateBuffer", LOAD_TITLE,
                 "Kavri_AllocateBuffer error: %lx\nrequested size :%d loadsize", session.lastResult, readoutBytes);
      return session.lastResult;
    }
    session.ramBufferNumber = bufferNumber;
    session.ramBuffer = buffer;
    session.ramBufferEvent = event;
    session.ramBufferBytes = readoutBytes;
  }
  // The acquisition buffer's event: an acquisition that only waits after a
  // readout waits for a fresh frame.
  ResetEvent(session.bufferEvent);
  session.lastResult = sdk.Kavri_GetImage(session.cameraHandle, number, static_cast<uint32_t>(imageNumber),
                                          static_cast<uint32_t>(imageNumber), session.ramBufferNumber);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---LoadCamRam / GetImage", LOAD_TITLE,
               "GetImage error:%d\nSegment: %d\nFirst/last Image number: %d", session.lastResult, number, imageNumber);
  }
  if (readoutBytes > 0 && session.ramBuffer != nullptr && readoutBytes <= session.ramBufferBytes)
    std::memcpy(pixels.data(), session.ramBuffer, static_cast<size_t>(readoutBytes));
  writeLog(0, "LoadCamRam successful\r\n");
  return session.lastResult;
}
