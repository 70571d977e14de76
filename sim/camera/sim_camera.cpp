// sim_camera.cpp - the simulated camera: its state and the 87 entry points.
//
// Divisions, in this order: the camera record; helpers (records, checks,
// timing, temperatures, recorder memory); the frame thread; the entry points
// grouped as in the binding list (general and records, sensor settings,
// timing and triggers, power, storage and recording, images in the recorder
// memory, open and close, buffers); hooks for SimControl.
//
// One mutex guards the record. Entry points take it for their whole run; the
// frame thread holds it except while it waits or forms a frame, and forms
// frames only into its own memory, so no buffer can vanish under it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "platform.h"
#include "sim_control.h"
#include "sim_errors.h"
#include "sim_render.h"
#include "sim_sdk.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBufferCount = 16;                 // buffer numbers 0..15
constexpr uint32_t kMaxBufferBytes = 512u << 20;  // largest buffer the SDK hands out
constexpr int kSegmentCount = 4;

// Offsets in the records exchanged with the library (little-endian).
constexpr size_t kSegmentInfoOffsets[kSegmentCount] = {4, 112, 220, 328};

// ---- The camera record --------------------------------------------------------

struct SimBuffer {
  std::unique_ptr<uint16_t[]> pixels;  // null: the number is free
  uint32_t bytes = 0;                  // size asked for at allocation
  HANDLE event = nullptr;              // manual-reset; set when filled, reset when queued
  bool queued = false;                 // waiting in the queue for a frame
  bool filled = false;                 // holds a frame since it was last queued
};

// A run of consecutive frames kept in a segment, all formed with one setup.
struct StoredRun {
  uint32_t firstFrame;
  uint32_t count;
  std::shared_ptr<const RenderSetup> setup;
};

// Images are not kept as pixels: a run remembers frame numbers and the setup,
// and Kavri_GetImage forms the image again, which gives the same pixels.
struct Segment {
  uint32_t pages = 0;                          // size in RAM pages; 0 = unused
  std::shared_ptr<const RenderSetup> format;   // setup of the latest images; null = empty
  uint32_t valid = 0;                          // valid images, oldest first
  std::deque<StoredRun> runs;
};

// Settings as sent through Kavri_Set*; Kavri_ResetSettingsToDefault restores
// DefaultSettings(). Units are those of the entry points.
struct Settings {
  uint16_t roiX1, roiY1, roiX2, roiY2;   // binned pixels, 1-based, inclusive
  uint16_t binHorz, binVert;
  uint32_t delay, exposure;              // in their timebase
  uint16_t delayTimebase, exposureTimebase;  // 0 ns, 1 us, 2 ms
  uint16_t triggerMode;                  // 0 free run, 1 software, 2 external
  uint32_t pixelRate;                    // Hz, one of the model's
  uint16_t conversionFactor;             // electrons per count x 100, one of the model's
  uint16_t doubleImage;                  // 0 off, 1 two exposures per frame
  uint16_t adcOperation;                 // ADCs used, 1..adcCount
  uint16_t irSensitivity, offsetMode, sensorFormat;  // 0/1 each; no effect on images
  int16_t coolingSetpoint;               // degrees C
  uint16_t storageMode;                  // 0 recorder (frames kept in RAM), 1 FIFO (not kept)
  uint16_t recorderSubmode;              // 0 sequence (stop keeping when full), 1 ring
  uint16_t acquireMode;                  // 0..2, stored only
  uint16_t timestampMode;                // 0..3, stored only
};

struct CameraRecord {
  // Session
  bool open = false;
  KavriHandle handle = nullptr;          // given out by the open; every call must pass it
  uint32_t openCount = 0;                // opens since load, to make each handle distinct
  std::shared_ptr<const Model> model;    // fixed from open to close

  // Settings
  Settings settings{};
  uint32_t timeouts[3] = {0, 0, 0};      // Kavri_SetTimeouts, stored only
  uint16_t powerDownMode = 0;
  uint32_t userPowerDownTime = 0;        // ms

  // Armed state: what Kavri_ArmCamera fixed
  bool armed = false;                    // armed, and no image setting sent since
  std::shared_ptr<const RenderSetup> armedSetup;
  uint16_t imageWidth = 0, imageHeight = 0;  // what Kavri_GetSizes reports
  double frameSeconds = 0;               // delay + exposure + readout of one frame

  // Recording (written by entry points, read by the frame thread)
  bool recording = false;
  uint32_t generation = 0;               // changes at every start and stop; stale frames are dropped
  Clock::time_point recordStart;
  Clock::time_point nextFreeRun;         // start of the next free-running exposure
  bool triggerPending = false;           // a software or external trigger waits to start an exposure
  Clock::time_point triggerTime;

  // Frame thread
  std::unique_ptr<std::thread> thread;  // a pointer, so that process exit can leave it alone
  bool quit = false;
  bool threadDone = true;
  bool busy = false;                     // exposing or reading out
  bool rendering = false;                // the thread forms a frame outside the lock
  uint32_t frameCounter = 0;             // exposures since open; the frame number
  uint32_t framesDelivered = 0, framesDropped = 0;
  FrameRenderer liveRenderer;            // configured by the arm
  std::vector<uint16_t> liveFrame;       // the thread's own frame memory
  FrameRenderer ramRenderer;             // forms stored images for Kavri_GetImage

  // Buffers
  SimBuffer buffers[kBufferCount];
  std::deque<int16_t> queue;             // queued buffer numbers, first filled first

  // Recorder memory
  Segment segments[kSegmentCount];
  uint16_t activeSegment = 1;            // 1..4

  // Temperatures: the sensor approaches the setpoint exponentially
  double sensorRef = 20;                 // degrees C at sensorRefTime
  Clock::time_point sensorRefTime;

  ~CameraRecord();
};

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

constexpr int32_t Code(uint32_t error) { return static_cast<int32_t>(error); }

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

// ---- The frame thread ------------------------------------------------------------

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Exposes, reads out, keeps each frame in the active segment and, when a
// buffer is queued, forms the frame and fills the first queued buffer.
void FrameLoop() {
  std::unique_lock<std::mutex> lock(mu);
  while (!cam.quit) {
    if (!cam.recording) {
      wake.wait(lock);
      continue;
    }
    const uint32_t generation = cam.generation;
    auto stale = [generation] { return cam.quit || cam.generation != generation; };

    // When the next exposure starts.
    Clock::time_point now = Clock::now(), start;
    if (cam.settings.triggerMode == 0) {
      start = cam.nextFreeRun;
      if (start + Seconds(cam.frameSeconds) < now) start = now;  // fell behind: start afresh
    } else if (cam.triggerPending) {
      start = cam.triggerTime;
      cam.triggerPending = false;
    } else {
      double rate = cam.settings.triggerMode == 2 ? CurrentOptions().externalTriggerHz : 0;
      if (rate <= 0) {
        wake.wait(lock);  // until a trigger, a stop or a change of rate
        continue;
      }
      double elapsed = std::chrono::duration<double>(now - cam.recordStart).count();
      Clock::time_point tick = cam.recordStart + Seconds(std::ceil(elapsed * rate) / rate);
      auto changed = [&] { return stale() || cam.triggerPending || CurrentOptions().externalTriggerHz != rate; };
      if (wake.wait_until(lock, tick, changed)) continue;
      start = tick;
    }

    cam.busy = true;
    const uint32_t frame = ++cam.frameCounter;
    const Clock::time_point end = start + Seconds(cam.frameSeconds);
    bool interrupted = wake.wait_until(lock, end, stale);
    cam.busy = false;
    if (interrupted) continue;
    cam.nextFreeRun = end;

    StoreFrame(frame);
    if (!CurrentOptions().deliverFrames || cam.queue.empty()) {
      ++cam.framesDropped;
      continue;
    }
    cam.rendering = true;
    lock.unlock();
    cam.liveRenderer.Render(frame, cam.liveFrame.data());
    lock.lock();
    cam.rendering = false;
    wake.notify_all();
    if (stale() || cam.queue.empty()) {
      ++cam.framesDropped;
      continue;
    }
    SimBuffer &buffer = cam.buffers[cam.queue.front()];
    cam.queue.pop_front();
    buffer.queued = false;
    std::memcpy(buffer.pixels.get(), cam.liveFrame.data(),
                std::min<size_t>(buffer.bytes, cam.liveFrame.size() * sizeof(uint16_t)));
    buffer.filled = true;
    SetEvent(buffer.event);
    ++cam.framesDelivered;
  }
  cam.threadDone = true;
  wake.notify_all();
}

// Stops the frame thread; the caller holds the lock, which is released while
// the thread ends. `join` false leaves the finished thread to end on its own:
// while a DLL unloads, Windows holds the loader lock that a thread needs to
// end, so joining there would wait forever.
void StopThread(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds patience, bool join = true) {
  if (!cam.thread || !cam.thread->joinable()) return;
  cam.quit = true;
  wake.notify_all();
  // At process exit the thread may already be gone without having said so;
  // waiting for it then would hang, so give up after `patience`.
  bool done = wake.wait_for(lock, patience, [] { return cam.threadDone; });
  lock.unlock();
  if (done && join)
    cam.thread->join();
  else
    cam.thread->detach();
  cam.thread.reset();
  lock.lock();
}

void FreeAllBuffers() {
  cam.queue.clear();
  for (SimBuffer &buffer : cam.buffers) {
    if (buffer.event != nullptr) CloseHandle(buffer.event);
    buffer = SimBuffer();
  }
}

// Runs when the DLL unloads or the process ends with the camera still open.
CameraRecord::~CameraRecord() {
  // At process exit Windows has already ended the frame thread, perhaps in
  // the middle of a wait; its mutex and condition may never be usable again.
  if (ProcessEnding()) {
    (void)thread.release();  // not even the thread object may be touched
    return;
  }
  std::unique_lock<std::mutex> lock(mu);
#ifdef _WIN32
  StopThread(lock, std::chrono::milliseconds(500), false);
#else
  StopThread(lock, std::chrono::milliseconds(500));
#endif
  FreeAllBuffers();
}

// Every setting that changes the image needs a new arm before recording.
int32_t BeginImageSetting(KavriHandle handle) {
  if (!IsOpen(handle)) return Code(SIM_ERR_INVALID_HANDLE);
  if (cam.recording) return Code(SIM_ERR_RECORDING);
  return 0;
}

template <typename T>
bool Contains(const std::vector<T> &list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

#define SIM_LOCK std::unique_lock<std::mutex> lock(mu)
#define SIM_REQUIRE(condition, error) \
  do {                                \
    if (!(condition)) return Code(error); \
  } while (0)
#define SIM_REQUIRE_OPEN(handle) SIM_REQUIRE(IsOpen(handle), SIM_ERR_INVALID_HANDLE)
#define SIM_REQUIRE_IDLE() SIM_REQUIRE(!cam.recording, SIM_ERR_RECORDING)

}  // namespace

// ---- Entry points: general and records ------------------------------------------------
namespace sdk {

// Our general record: 0 structSize (at least 20), 2 cameraType, 4 serialNumber,
// 8 firmwareVersion, 12 hardwareVersion, 16 sensor temperature (0.1 C),
// 18 camera temperature (C).
int32_t Kavri_GetGeneral(KavriHandle h, void *general) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(general != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(general, 0) >= 20, SIM_ERR_WRONG_STRUCT_SIZE);
  ClearRecord(general, 20);
  Put16(general, 2, cam.model->cameraType);
  Put32(general, 4, cam.model->serialNumber);
  Put32(general, 8, cam.model->firmwareVersion);
  Put32(general, 12, cam.model->hardwareVersion);
  double sensor = SensorTemperature(Clock::now());
  Put16(general, 16, static_cast<uint16_t>(static_cast<int16_t>(std::lround(sensor * 10))));
  Put16(general, 18, static_cast<uint16_t>(static_cast<int16_t>(std::lround(cam.model->ambientTemperature + 5))));
  return 0;
}

int32_t Kavri_GetCameraType(KavriHandle h, void *type) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(type != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(type, 0) == KAVRI_CAMERA_TYPE_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  const Model &m = *cam.model;
  ClearRecord(type, KAVRI_CAMERA_TYPE_SIZE);
  Put16(type, 2, m.cameraType);
  Put16(type, 4, 1);  // interface: 1 = simulated
  Put32(type, 8, m.serialNumber);
  Put32(type, 12, m.firmwareVersion);
  Put32(type, 16, m.hardwareVersion);
  std::strncpy(static_cast<char *>(type) + 20, m.name.c_str(), 31);  // model name, NUL-terminated
  return 0;
}

int32_t Kavri_GetCameraHealthStatus(KavriHandle h, uint32_t *warnings, uint32_t *errors, uint32_t *status) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(warnings != nullptr && errors != nullptr && status != nullptr, SIM_ERR_INVALID_PARAMETER);
  *warnings = 0;
  *errors = 0;
  *status = (cam.armed ? 1u : 0u) | (cam.recording ? 2u : 0u);  // bit 0 armed, bit 1 recording
  return 0;
}

int32_t Kavri_ResetSettingsToDefault(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  Settings defaults = DefaultSettings(*cam.model);
  ChangeCoolingSetpoint(defaults.coolingSetpoint);  // the sensor starts from where it is now
  cam.settings = defaults;
  cam.armed = false;
  return 0;
}

int32_t Kavri_InitiateSelftestProcedure(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  return 0;
}

int32_t Kavri_GetTemperature(KavriHandle h, int16_t *sensorTemp, int16_t *cameraTemp, int16_t *powerTemp) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(sensorTemp != nullptr && cameraTemp != nullptr && powerTemp != nullptr, SIM_ERR_INVALID_PARAMETER);
  double sensor = SensorTemperature(Clock::now());
  double ambient = cam.model->ambientTemperature;
  // The body warms with the heat the cooler pumps; the supply with the load.
  *sensorTemp = static_cast<int16_t>(std::lround(sensor * 10));
  *cameraTemp = static_cast<int16_t>(std::lround(ambient + 5 + std::max(0.0, ambient - sensor) * 0.1));
  *powerTemp = static_cast<int16_t>(std::lround(ambient + 12 + (cam.recording ? 3 : 0)));
  return 0;
}

// Our sensor record: 0 structSize (at least 32), 2 sensorFormat, 4-10 ROI x1 y1
// x2 y2, 12 binHorz, 14 binVert, 16 pixelRate (u32), 20 conversionFactor,
// 22 doubleImage, 24 adcOperation, 26 irSensitivity, 28 coolingSetpoint (s16),
// 30 offsetMode.
int32_t Kavri_GetSensorStruct(KavriHandle h, void *sensor) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(sensor != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(sensor, 0) >= 32, SIM_ERR_WRONG_STRUCT_SIZE);
  const Settings &s = cam.settings;
  ClearRecord(sensor, 32);
  Put16(sensor, 2, s.sensorFormat);
  Put16(sensor, 4, s.roiX1);
  Put16(sensor, 6, s.roiY1);
  Put16(sensor, 8, s.roiX2);
  Put16(sensor, 10, s.roiY2);
  Put16(sensor, 12, s.binHorz);
  Put16(sensor, 14, s.binVert);
  Put32(sensor, 16, s.pixelRate);
  Put16(sensor, 20, s.conversionFactor);
  Put16(sensor, 22, s.doubleImage);
  Put16(sensor, 24, s.adcOperation);
  Put16(sensor, 26, s.irSensitivity);
  Put16(sensor, 28, static_cast<uint16_t>(s.coolingSetpoint));
  Put16(sensor, 30, s.offsetMode);
  return 0;
}

int32_t Kavri_SetSensorStruct(KavriHandle h, void *) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  return Code(SIM_ERR_NOT_SUPPORTED);  // settings go through the single Set calls
}

int32_t Kavri_GetCameraDescription(KavriHandle h, void *d) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(d != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(d, 0) == KAVRI_DESCRIPTION_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  const Model &m = *cam.model;
  ClearRecord(d, KAVRI_DESCRIPTION_SIZE);
  Put16(d, 2, m.sensorType);
  Put16(d, 6, m.maxWidth);
  Put16(d, 8, m.maxHeight);
  Put16(d, 14, m.bitDepth);
  Put16(d, 16, m.maxHorzBinning);
  Put16(d, 20, m.maxVertBinning);
  Put16(d, 24, m.roiHorzStep);
  Put16(d, 26, m.roiVertStep);
  Put16(d, 28, m.adcCount);
  for (size_t i = 0; i < m.pixelRates.size(); ++i) Put32(d, 32 + 4 * i, m.pixelRates[i]);
  for (size_t i = 0; i < m.conversionFactors.size(); ++i) Put16(d, 128 + 2 * i, m.conversionFactors[i]);
  Put16(d, 222, m.doubleImageSupport);
  Put16(d, 224, static_cast<uint16_t>(m.minCoolingSetpoint));
  Put16(d, 226, static_cast<uint16_t>(m.maxCoolingSetpoint));
  Put16(d, 228, static_cast<uint16_t>(m.defaultCoolingSetpoint));
  Put16(d, 234, m.colorPattern);
  Put32(d, 236, m.minExposureNs);
  Put32(d, 240, m.maxExposureMs);
  Put32(d, 244, m.maxDelayMs);
  return 0;
}

// ---- Entry points: sensor settings -------------------------------------------------------

int32_t Kavri_GetSensorFormat(KavriHandle h, uint16_t *format) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(format != nullptr, SIM_ERR_INVALID_PARAMETER);
  *format = cam.settings.sensorFormat;
  return 0;
}

int32_t Kavri_SetSensorFormat(KavriHandle h, uint16_t format) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(format <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.sensorFormat = format;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetSizes(KavriHandle h, uint16_t *width, uint16_t *height, uint16_t *maxWidth, uint16_t *maxHeight) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(width != nullptr && height != nullptr, SIM_ERR_INVALID_PARAMETER);
  *width = cam.imageWidth;
  *height = cam.imageHeight;
  if (maxWidth != nullptr) *maxWidth = cam.model->maxWidth;
  if (maxHeight != nullptr) *maxHeight = cam.model->maxHeight;
  return 0;
}

int32_t Kavri_GetROI(KavriHandle h, uint16_t *x1, uint16_t *y1, uint16_t *x2, uint16_t *y2) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(x1 != nullptr && y1 != nullptr && x2 != nullptr && y2 != nullptr, SIM_ERR_INVALID_PARAMETER);
  *x1 = cam.settings.roiX1;
  *y1 = cam.settings.roiY1;
  *x2 = cam.settings.roiX2;
  *y2 = cam.settings.roiY2;
  return 0;
}

// Any ROI is taken; Kavri_ArmCamera judges it together with the binning.
int32_t Kavri_SetROI(KavriHandle h, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  int32_t right = static_cast<int32_t>(x2) + CurrentOptions().roiAdjust;  // "set roi-adjust"
  cam.settings.roiX1 = x1;
  cam.settings.roiY1 = y1;
  cam.settings.roiX2 = static_cast<uint16_t>(std::min(std::max(right, 0), 0xFFFF));
  cam.settings.roiY2 = y2;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetBinning(KavriHandle h, uint16_t *horz, uint16_t *vert) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(horz != nullptr && vert != nullptr, SIM_ERR_INVALID_PARAMETER);
  *horz = cam.settings.binHorz;
  *vert = cam.settings.binVert;
  return 0;
}

int32_t Kavri_SetBinning(KavriHandle h, uint16_t horz, uint16_t vert) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  cam.settings.binHorz = horz;
  cam.settings.binVert = vert;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetPixelRate(KavriHandle h, uint32_t *rate) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(rate != nullptr, SIM_ERR_INVALID_PARAMETER);
  *rate = cam.settings.pixelRate;
  return 0;
}

int32_t Kavri_SetPixelRate(KavriHandle h, uint32_t rate) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(Contains(cam.model->pixelRates, rate), SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.pixelRate = rate;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetConversionFactor(KavriHandle h, uint16_t *factor) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(factor != nullptr, SIM_ERR_INVALID_PARAMETER);
  *factor = cam.settings.conversionFactor;
  return 0;
}

int32_t Kavri_SetConversionFactor(KavriHandle h, uint16_t factor) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(Contains(cam.model->conversionFactors, factor), SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.conversionFactor = factor;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetDoubleImageMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.doubleImage;
  return 0;
}

int32_t Kavri_SetDoubleImageMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  SIM_REQUIRE(mode == 0 || cam.model->doubleImageSupport != 0, SIM_ERR_NOT_SUPPORTED);
  cam.settings.doubleImage = mode;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetADCOperation(KavriHandle h, uint16_t *operation) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(operation != nullptr, SIM_ERR_INVALID_PARAMETER);
  *operation = cam.settings.adcOperation;
  return 0;
}

int32_t Kavri_SetADCOperation(KavriHandle h, uint16_t operation) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(operation >= 1 && operation <= cam.model->adcCount, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.adcOperation = operation;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetIRSensitivity(KavriHandle h, uint16_t *sensitivity) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(sensitivity != nullptr, SIM_ERR_INVALID_PARAMETER);
  *sensitivity = cam.settings.irSensitivity;
  return 0;
}

int32_t Kavri_SetIRSensitivity(KavriHandle h, uint16_t sensitivity) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(sensitivity <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.irSensitivity = sensitivity;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetCoolingSetpointTemperature(KavriHandle h, int16_t *setpoint) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(setpoint != nullptr, SIM_ERR_INVALID_PARAMETER);
  *setpoint = cam.settings.coolingSetpoint;
  return 0;
}

// The cooler can be retargeted at any time, also while recording.
int32_t Kavri_SetCoolingSetpointTemperature(KavriHandle h, int16_t setpoint) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(setpoint >= cam.model->minCoolingSetpoint && setpoint <= cam.model->maxCoolingSetpoint,
              SIM_ERR_VALUE_OUT_OF_RANGE);
  ChangeCoolingSetpoint(setpoint);
  return 0;
}

int32_t Kavri_GetOffsetMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.offsetMode;
  return 0;
}

int32_t Kavri_SetOffsetMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.offsetMode = mode;
  cam.armed = false;
  return 0;
}

// ---- Entry points: timing and triggers --------------------------------------------------

// Our timing record: 0 structSize (at least 24), 4 delay (u32), 8 exposure
// (u32), 12 delayTimebase, 14 exposureTimebase, 16 triggerMode, 20 frame time
// in microseconds (u32, from the last arm).
int32_t Kavri_GetTimingStruct(KavriHandle h, void *timing) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(timing != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(timing, 0) >= 24, SIM_ERR_WRONG_STRUCT_SIZE);
  const Settings &s = cam.settings;
  ClearRecord(timing, 24);
  Put32(timing, 4, s.delay);
  Put32(timing, 8, s.exposure);
  Put16(timing, 12, s.delayTimebase);
  Put16(timing, 14, s.exposureTimebase);
  Put16(timing, 16, s.triggerMode);
  Put32(timing, 20, static_cast<uint32_t>(std::min(cam.frameSeconds * 1e6, 4294967295.0)));
  return 0;
}

int32_t Kavri_SetTimingStruct(KavriHandle h, void *) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  return Code(SIM_ERR_NOT_SUPPORTED);
}

int32_t Kavri_GetDelayExposureTime(KavriHandle h, uint32_t *delay, uint32_t *exposure, uint16_t *delayTimebase,
                                   uint16_t *exposureTimebase) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(delay != nullptr && exposure != nullptr && delayTimebase != nullptr && exposureTimebase != nullptr,
              SIM_ERR_INVALID_PARAMETER);
  *delay = cam.settings.delay;
  *exposure = cam.settings.exposure;
  *delayTimebase = cam.settings.delayTimebase;
  *exposureTimebase = cam.settings.exposureTimebase;
  return 0;
}

// The timebases are checked here, the times at the arm (the range depends on
// the timebase, and a caller may send both in either order).
int32_t Kavri_SetDelayExposureTime(KavriHandle h, uint32_t delay, uint32_t exposure, uint16_t delayTimebase,
                                   uint16_t exposureTimebase) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(delayTimebase <= 2 && exposureTimebase <= 2, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.delay = delay;
  cam.settings.exposure = exposure;
  cam.settings.delayTimebase = delayTimebase;
  cam.settings.exposureTimebase = exposureTimebase;
  cam.armed = false;
  return 0;
}

// Tables of one entry only: the camera has a single delay and exposure.
int32_t Kavri_GetDelayExposureTimeTable(KavriHandle h, uint32_t *delays, uint32_t *exposures,
                                        uint16_t *delayTimebase, uint16_t *exposureTimebase, uint16_t count) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(delays != nullptr && exposures != nullptr && delayTimebase != nullptr && exposureTimebase != nullptr &&
                  count >= 1,
              SIM_ERR_INVALID_PARAMETER);
  for (uint16_t i = 0; i < count; ++i) delays[i] = exposures[i] = 0;
  delays[0] = cam.settings.delay;
  exposures[0] = cam.settings.exposure;
  *delayTimebase = cam.settings.delayTimebase;
  *exposureTimebase = cam.settings.exposureTimebase;
  return 0;
}

int32_t Kavri_SetDelayExposureTimeTable(KavriHandle h, uint32_t *delays, uint32_t *exposures, uint16_t delayTimebase,
                                        uint16_t exposureTimebase, uint16_t count) {
  {
    SIM_LOCK;
    if (int32_t refused = BeginImageSetting(h)) return refused;
    SIM_REQUIRE(delays != nullptr && exposures != nullptr, SIM_ERR_INVALID_PARAMETER);
    SIM_REQUIRE(count == 1, SIM_ERR_NOT_SUPPORTED);
  }
  return Kavri_SetDelayExposureTime(h, delays[0], exposures[0], delayTimebase, exposureTimebase);
}

int32_t Kavri_GetTriggerMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.triggerMode;
  return 0;
}

int32_t Kavri_SetTriggerMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 2, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.triggerMode = mode;
  cam.armed = false;
  return 0;
}

// Starts an exposure when the camera records in trigger mode 1 or 2 and is
// idle; otherwise the trigger is not taken (*triggered = 0), which is no error.
int32_t Kavri_ForceTrigger(KavriHandle h, uint16_t *triggered) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(triggered != nullptr, SIM_ERR_INVALID_PARAMETER);
  bool accepted = cam.recording && cam.settings.triggerMode != 0 && !cam.busy && !cam.triggerPending;
  if (accepted) {
    cam.triggerPending = true;
    cam.triggerTime = Clock::now();
    wake.notify_all();
  }
  *triggered = accepted ? 1 : 0;
  return 0;
}

int32_t Kavri_GetCameraBusyStatus(KavriHandle h, uint16_t *busy) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(busy != nullptr, SIM_ERR_INVALID_PARAMETER);
  *busy = (cam.busy || cam.triggerPending) ? 1 : 0;
  return 0;
}

// ---- Entry points: power ------------------------------------------------------------

int32_t Kavri_GetPowerDownMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.powerDownMode;
  return 0;
}

int32_t Kavri_SetPowerDownMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.powerDownMode = mode;
  return 0;
}

int32_t Kavri_GetUserPowerDownTime(KavriHandle h, uint32_t *milliseconds) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(milliseconds != nullptr, SIM_ERR_INVALID_PARAMETER);
  *milliseconds = cam.userPowerDownTime;
  return 0;
}

int32_t Kavri_SetUserPowerDownTime(KavriHandle h, uint32_t milliseconds) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  cam.userPowerDownTime = milliseconds;
  return 0;
}

int32_t Kavri_GetExpTrigSignalStatus(KavriHandle h, uint16_t *status) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(status != nullptr, SIM_ERR_INVALID_PARAMETER);
  *status = cam.busy ? 1 : 0;
  return 0;
}

int32_t Kavri_GetCOCRuntime(KavriHandle h, uint32_t *seconds, uint32_t *nanoseconds) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(seconds != nullptr && nanoseconds != nullptr, SIM_ERR_INVALID_PARAMETER);
  double whole = std::floor(cam.frameSeconds);
  *seconds = static_cast<uint32_t>(whole);
  *nanoseconds = static_cast<uint32_t>(std::lround((cam.frameSeconds - whole) * 1e9));
  return 0;
}

// ---- Entry points: storage and recording ----------------------------------------------

// Our storage record: 0 structSize (at least 28), 4 ramPages (u32), 8 pageSize,
// 10 activeSegment, 12-24 the four segment sizes in pages (u32).
int32_t Kavri_GetStorageStruct(KavriHandle h, void *storage) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(storage != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(storage, 0) >= 28, SIM_ERR_WRONG_STRUCT_SIZE);
  ClearRecord(storage, 28);
  Put32(storage, 4, cam.model->ramPages);
  Put16(storage, 8, cam.model->pageSize);
  Put16(storage, 10, cam.activeSegment);
  for (int i = 0; i < kSegmentCount; ++i) Put32(storage, 12 + 4 * i, cam.segments[i].pages);
  return 0;
}

int32_t Kavri_SetStorageStruct(KavriHandle h, void *) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  return Code(SIM_ERR_NOT_SUPPORTED);
}

int32_t Kavri_GetCameraRamSize(KavriHandle h, uint32_t *ramSize, uint16_t *pageSize) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(ramSize != nullptr, SIM_ERR_INVALID_PARAMETER);
  *ramSize = cam.model->ramPages;
  if (pageSize != nullptr) *pageSize = cam.model->pageSize;
  return 0;
}

int32_t Kavri_GetCameraRamSegmentSize(KavriHandle h, uint32_t *segmentSizes) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segmentSizes != nullptr, SIM_ERR_INVALID_PARAMETER);
  for (int i = 0; i < kSegmentCount; ++i) segmentSizes[i] = cam.segments[i].pages;
  return 0;
}

// A segment whose size changes loses its images; the others keep theirs.
int32_t Kavri_SetCameraRamSegmentSize(KavriHandle h, uint32_t *segmentSizes) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  SIM_REQUIRE(segmentSizes != nullptr, SIM_ERR_INVALID_PARAMETER);
  uint64_t total = 0;
  for (int i = 0; i < kSegmentCount; ++i) total += segmentSizes[i];
  SIM_REQUIRE(total <= cam.model->ramPages, SIM_ERR_RAM_SIZE);
  for (int i = 0; i < kSegmentCount; ++i) {
    if (cam.segments[i].pages == segmentSizes[i]) continue;
    ClearSegment(cam.segments[i]);
    cam.segments[i].pages = segmentSizes[i];
  }
  return 0;
}

int32_t Kavri_ClearRamSegment(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  ClearSegment(cam.segments[cam.activeSegment - 1]);
  return 0;
}

int32_t Kavri_GetActiveRamSegment(KavriHandle h, uint16_t *segment) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment != nullptr, SIM_ERR_INVALID_PARAMETER);
  *segment = cam.activeSegment;
  return 0;
}

int32_t Kavri_SetActiveRamSegment(KavriHandle h, uint16_t segment) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  cam.activeSegment = segment;
  return 0;
}

// Our recording record: 0 structSize (at least 12), 2 storageMode,
// 4 recorderSubmode, 6 recordingState, 8 acquireMode, 10 timestampMode.
int32_t Kavri_GetRecordingStruct(KavriHandle h, void *recording) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(recording != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(recording, 0) >= 12, SIM_ERR_WRONG_STRUCT_SIZE);
  ClearRecord(recording, 12);
  Put16(recording, 2, cam.settings.storageMode);
  Put16(recording, 4, cam.settings.recorderSubmode);
  Put16(recording, 6, cam.recording ? 1 : 0);
  Put16(recording, 8, cam.settings.acquireMode);
  Put16(recording, 10, cam.settings.timestampMode);
  return 0;
}

int32_t Kavri_SetRecordingStruct(KavriHandle h, void *) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  return Code(SIM_ERR_NOT_SUPPORTED);
}

int32_t Kavri_GetStorageMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.storageMode;
  return 0;
}

int32_t Kavri_SetStorageMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.storageMode = mode;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetRecorderSubmode(KavriHandle h, uint16_t *submode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(submode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *submode = cam.settings.recorderSubmode;
  return 0;
}

int32_t Kavri_SetRecorderSubmode(KavriHandle h, uint16_t submode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(submode <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.recorderSubmode = submode;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetRecordingState(KavriHandle h, uint16_t *state) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(state != nullptr, SIM_ERR_INVALID_PARAMETER);
  *state = cam.recording ? 1 : 0;
  return 0;
}

// Starting needs a camera armed since its last image setting; starting a
// camera that records, or stopping one that does not, changes nothing.
// Stopping abandons the frame in progress; queued buffers stay queued.
int32_t Kavri_SetRecordingState(KavriHandle h, uint16_t state) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(state <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  if ((state == 1) == cam.recording) return 0;
  if (state == 1) {
    SIM_REQUIRE(cam.armed, SIM_ERR_NOT_ARMED);
    PrepareActiveSegment();
    cam.recordStart = cam.nextFreeRun = Clock::now();
  }
  cam.recording = state == 1;
  cam.triggerPending = false;
  ++cam.generation;
  wake.notify_all();
  return 0;
}

// Checks what was sent as a whole and fixes the image: its size, its content
// setup and the frame time.
int32_t Kavri_ArmCamera(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  const Model &m = *cam.model;
  const Settings &s = cam.settings;
  SIM_REQUIRE(s.binHorz >= 1 && s.binHorz <= m.maxHorzBinning && s.binVert >= 1 && s.binVert <= m.maxVertBinning,
              SIM_ERR_ARM_BINNING);
  const int binnedWidth = m.maxWidth / s.binHorz, binnedHeight = m.maxHeight / s.binVert;
  SIM_REQUIRE(s.roiX1 >= 1 && s.roiX1 <= s.roiX2 && s.roiX2 <= binnedWidth && s.roiY1 >= 1 && s.roiY1 <= s.roiY2 &&
                  s.roiY2 <= binnedHeight,
              SIM_ERR_ARM_ROI);
  // The last column or row of the binned sensor is always a valid edge.
  SIM_REQUIRE((s.roiX1 - 1) % m.roiHorzStep == 0 && (s.roiX2 % m.roiHorzStep == 0 || s.roiX2 == binnedWidth) &&
                  (s.roiY1 - 1) % m.roiVertStep == 0 && (s.roiY2 % m.roiVertStep == 0 || s.roiY2 == binnedHeight),
              SIM_ERR_ARM_ROI_STEP);
  double exposure = s.exposure * TimebaseSeconds(s.exposureTimebase);
  double delay = s.delay * TimebaseSeconds(s.delayTimebase);
  SIM_REQUIRE(exposure >= m.minExposureNs * 1e-9 * (1 - 1e-12) && exposure <= m.maxExposureMs * 1e-3 * (1 + 1e-12) &&
                  delay <= m.maxDelayMs * 1e-3 * (1 + 1e-12),
              SIM_ERR_ARM_EXPOSURE);

  auto setup = std::make_shared<RenderSetup>();
  setup->model = cam.model;
  setup->x1 = s.roiX1;
  setup->y1 = s.roiY1;
  setup->x2 = s.roiX2;
  setup->y2 = s.roiY2;
  setup->binH = s.binHorz;
  setup->binV = s.binVert;
  setup->exposureSeconds = exposure;
  setup->doubleImage = s.doubleImage != 0;
  setup->conversionFactor = s.conversionFactor;
  setup->seed = CurrentOptions().seed;

  // The thread may still be forming the last frame of a recording.
  wake.wait(lock, [] { return !cam.rendering; });
  cam.armedSetup = setup;
  cam.liveRenderer.Configure(setup);
  cam.liveFrame.assign(static_cast<size_t>(setup->width()) * setup->height(), 0);
  cam.imageWidth = setup->width();
  cam.imageHeight = setup->height();
  int exposures = setup->doubleImage ? 2 : 1;
  cam.frameSeconds = delay + exposures * (exposure + ReadoutSeconds(m, s, setup->roiHeight()));
  cam.armed = true;
  return 0;
}

int32_t Kavri_GetAcquireMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.acquireMode;
  return 0;
}

int32_t Kavri_SetAcquireMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 2, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.acquireMode = mode;
  cam.armed = false;
  return 0;
}

int32_t Kavri_GetAcqEnblSignalStatus(KavriHandle h, uint16_t *status) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(status != nullptr, SIM_ERR_INVALID_PARAMETER);
  *status = 1;  // the acquire-enable input is not wired: always enabled
  return 0;
}

int32_t Kavri_SetDateTime(KavriHandle h, uint16_t day, uint16_t month, uint16_t year, uint16_t hour, uint16_t minute,
                          uint16_t second) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1970 && year <= 2099 && hour < 24 &&
                  minute < 60 && second < 60,
              SIM_ERR_VALUE_OUT_OF_RANGE);
  return 0;
}

int32_t Kavri_GetTimestampMode(KavriHandle h, uint16_t *mode) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(mode != nullptr, SIM_ERR_INVALID_PARAMETER);
  *mode = cam.settings.timestampMode;
  return 0;
}

int32_t Kavri_SetTimestampMode(KavriHandle h, uint16_t mode) {
  SIM_LOCK;
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(mode <= 3, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.timestampMode = mode;
  cam.armed = false;
  return 0;
}

// ---- Entry points: images in the recorder memory ------------------------------------------

int32_t Kavri_GetImageStruct(KavriHandle h, void *info) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(info != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(info, 0) == KAVRI_IMAGE_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  char *bytes = static_cast<char *>(info);
  for (size_t offset : kSegmentInfoOffsets)
    SIM_REQUIRE(Get16(bytes + offset, 0) == KAVRI_SEGMENT_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  for (int i = 0; i < kSegmentCount; ++i) FillSegmentInfo(bytes + kSegmentInfoOffsets[i], cam.segments[i]);
  return 0;
}

int32_t Kavri_GetSegmentStruct(KavriHandle h, uint16_t segment, void *info) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(info != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(info, 0) == KAVRI_SEGMENT_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  FillSegmentInfo(info, cam.segments[segment - 1]);
  return 0;
}

int32_t Kavri_GetSegmentImageSettings(KavriHandle h, uint16_t segment, uint16_t *width, uint16_t *height,
                                      uint16_t *binHorz, uint16_t *binVert) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(width != nullptr && height != nullptr && binHorz != nullptr && binVert != nullptr,
              SIM_ERR_INVALID_PARAMETER);
  const auto &format = cam.segments[segment - 1].format;
  *width = format ? format->width() : 0;
  *height = format ? format->height() : 0;
  *binHorz = format ? format->binH : 0;
  *binVert = format ? format->binV : 0;
  return 0;
}

int32_t Kavri_GetNumberOfImagesInSegment(KavriHandle h, uint16_t segment, uint32_t *validImages,
                                         uint32_t *maxImages) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(validImages != nullptr && maxImages != nullptr, SIM_ERR_INVALID_PARAMETER);
  *validImages = cam.segments[segment - 1].valid;
  *maxImages = SegmentCapacity(cam.segments[segment - 1]);
  return 0;
}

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

// Ends everything: recording, the frame thread, the buffers and their events.
int32_t Kavri_CloseCamera(KavriHandle h) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  cam.recording = false;
  ++cam.generation;
  StopThread(lock, std::chrono::milliseconds(10000));
  FreeAllBuffers();
  cam.open = false;
  cam.handle = nullptr;
  cam.armed = false;
  return 0;
}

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
