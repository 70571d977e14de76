// sim_camera.cpp - the camera record, the helpers the entry points and the
// frame thread share (records, checks and settings, temperatures, recorder
// memory), and the hooks for SimControl.
//
// The mutex, the condition and the record stay together in this file: they
// are destroyed in reverse order, so the record's destructor, which stops the
// frame thread, still finds the other two.
#include "sim_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "sim_control.h"

namespace sim {
namespace camera {

std::mutex mu;
std::condition_variable wake;
CameraRecord cam;  // the one simulated camera

// ---- Helpers: records ---------------------------------------------------------

void Put16(void *record, size_t offset, uint16_t value) { std::memcpy(static_cast<char *>(record) + offset, &value, 2); }
void Put32(void *record, size_t offset, uint32_t value) { std::memcpy(static_cast<char *>(record) + offset, &value, 4); }
uint16_t Get16(const void *record, size_t offset) {
  uint16_t value;
  std::memcpy(&value, static_cast<const char *>(record) + offset, 2);
  return value;
}
// Clears a record except its structSize.
void ClearRecord(void *record, size_t size) { std::memset(static_cast<char *>(record) + 2, 0, size - 2); }

// ---- Helpers: checks and settings --------------------------------------------------

bool IsOpen(KavriHandle handle) { return cam.open && handle != nullptr && handle == cam.handle; }

Settings DefaultSettings(const Model &m) {
  Settings s{};
  s.roiX1 = 1;
  s.roiY1 = 1;
  s.roiX2 = m.maxWidth;
  s.roiY2 = m.maxHeight;
  s.binHorz = s.binVert = 1;
  s.delay = 0;
  s.exposure = 10;
  s.delayTimebase = 2;
  s.exposureTimebase = 2;
  s.triggerMode = 0;
  s.pixelRate = m.pixelRates.front();
  s.conversionFactor = m.conversionFactors.front();
  s.doubleImage = 0;
  s.adcOperation = 1;
  s.coolingSetpoint = m.defaultCoolingSetpoint;
  s.storageMode = 0;
  s.recorderSubmode = 0;
  return s;
}

double TimebaseSeconds(uint16_t timebase) { return timebase == 0 ? 1e-9 : timebase == 1 ? 1e-6 : 1e-3; }

// Rows are read out one after another; horizontal binning sums in the
// readout register, so fewer values per row are converted; the ADCs in use
// share each row.
double ReadoutSeconds(const Model &m, const Settings &s, uint32_t binnedRows) {
  double valuesPerRow = static_cast<double>(m.maxWidth) / s.binHorz;
  return binnedRows * valuesPerRow / (static_cast<double>(s.pixelRate) * s.adcOperation);
}

uint32_t CurrentImageBytes() { return 2u * cam.imageWidth * cam.imageHeight; }

// Every setting that changes the image needs a new arm before recording.
int32_t BeginImageSetting(KavriHandle handle) {
  if (!IsOpen(handle)) return Code(SIM_ERR_INVALID_HANDLE);
  if (cam.recording) return Code(SIM_ERR_RECORDING);
  return 0;
}

// ---- Helpers: temperatures ---------------------------------------------------------

double SensorTemperature(Clock::time_point now) {
  double seconds = std::chrono::duration<double>(now - cam.sensorRefTime).count();
  double target = cam.settings.coolingSetpoint;
  return target + (cam.sensorRef - target) * std::exp(-seconds / cam.model->coolingTimeConstant);
}

void ChangeCoolingSetpoint(int16_t setpoint) {
  Clock::time_point now = Clock::now();
  cam.sensorRef = SensorTemperature(now);
  cam.sensorRefTime = now;
  cam.settings.coolingSetpoint = setpoint;
}

// ---- Helpers: recorder memory ------------------------------------------------------

uint32_t SegmentCapacity(const Segment &segment) {
  uint32_t imageBytes = segment.format ? segment.format->imageBytes() : CurrentImageBytes();
  if (imageBytes == 0) return 0;
  uint64_t bytes = static_cast<uint64_t>(segment.pages) * cam.model->pageSize;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes / imageBytes, 0xFFFFFFFFu));
}

void ClearSegment(Segment &segment) {
  segment.format.reset();
  segment.valid = 0;
  segment.runs.clear();
}

// Recording into a segment that holds images of another size starts it anew.
void PrepareActiveSegment() {
  Segment &segment = cam.segments[cam.activeSegment - 1];
  const RenderSetup &setup = *cam.armedSetup;
  if (segment.format && (segment.format->width() != setup.width() || segment.format->height() != setup.height()))
    ClearSegment(segment);
  if (segment.valid == 0) segment.runs.clear();
  segment.format = cam.armedSetup;
}

void StoreFrame(uint32_t frame) {
  if (cam.settings.storageMode != 0) return;
  Segment &segment = cam.segments[cam.activeSegment - 1];
  uint32_t capacity = SegmentCapacity(segment);
  if (capacity == 0) return;
  if (segment.valid >= capacity && cam.settings.recorderSubmode == 0) return;  // sequence: full
  StoredRun *last = segment.runs.empty() ? nullptr : &segment.runs.back();
  if (last != nullptr && last->setup == cam.armedSetup && last->firstFrame + last->count == frame)
    ++last->count;
  else
    segment.runs.push_back(StoredRun{frame, 1, cam.armedSetup});
  if (++segment.valid > capacity) {  // ring: the oldest image gives way
    StoredRun &oldest = segment.runs.front();
    ++oldest.firstFrame;
    if (--oldest.count == 0) segment.runs.pop_front();
    segment.valid = capacity;
  }
}

bool FindStoredImage(const Segment &segment, uint32_t number, uint32_t &frame,
                     std::shared_ptr<const RenderSetup> &setup) {
  if (number < 1 || number > segment.valid) return false;
  uint32_t index = number - 1;
  for (const StoredRun &run : segment.runs) {
    if (index < run.count) {
      frame = run.firstFrame + index;
      setup = run.setup;
      return true;
    }
    index -= run.count;
  }
  return false;
}

void FillSegmentInfo(void *info, const Segment &segment) {
  ClearRecord(info, KAVRI_SEGMENT_INFO_SIZE);
  if (segment.format) {
    const RenderSetup &f = *segment.format;
    Put16(info, 2, f.width());
    Put16(info, 4, f.height());
    Put16(info, 6, f.binH);
    Put16(info, 8, f.binV);
    Put16(info, 10, f.x1);
    Put16(info, 12, f.y1);
    Put16(info, 14, f.x2);
    Put16(info, 16, f.y2);
  }
  Put32(info, 20, segment.valid);
  Put32(info, 24, SegmentCapacity(segment));
  Put32(info, 28, segment.pages);
}

}  // namespace camera

using namespace camera;

// ---- Hooks for SimControl -------------------------------------------------------------------

std::string CameraStatus() {
  SIM_LOCK;
  std::ostringstream out;
  out << "open=" << (cam.open ? 1 : 0) << "\n";
  out << "model=" << (cam.model ? cam.model->name : std::string()) << "\n";
  out << "recording=" << (cam.recording ? 1 : 0) << "\n";
  out << "armed=" << (cam.armed ? 1 : 0) << "\n";
  out << "width=" << cam.imageWidth << "\nheight=" << cam.imageHeight << "\n";
  out << "frameMicroseconds=" << std::llround(cam.frameSeconds * 1e6) << "\n";
  out << "triggerMode=" << cam.settings.triggerMode << "\n";
  out << "frames=" << cam.frameCounter << "\n";
  out << "delivered=" << cam.framesDelivered << "\n";
  out << "dropped=" << cam.framesDropped << "\n";
  out << "queued=" << cam.queue.size() << "\n";
  out << "activeSegment=" << cam.activeSegment << "\n";
  if (cam.open) out << "sensorTemperature=" << std::lround(SensorTemperature(Clock::now()) * 10) << "\n";
  return out.str();
}

bool ExternalTriggerPulse() {
  SIM_LOCK;
  bool accepted = cam.open && cam.recording && cam.settings.triggerMode == 2 && !cam.busy && !cam.triggerPending;
  if (accepted) {
    cam.triggerPending = true;
    cam.triggerTime = Clock::now();
    wake.notify_all();
  }
  return accepted;
}

void WakeCamera() {
  SIM_LOCK;
  wake.notify_all();
}

}  // namespace sim
