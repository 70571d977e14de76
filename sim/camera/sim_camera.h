// sim_camera.h - the simulated camera's record and what the files that make up
// the camera share.
//
// The entry points live one group of the binding list to a file:
// sim_general.cpp (general and records), sim_sensor.cpp (sensor settings),
// sim_timing.cpp (timing and triggers), sim_power.cpp (power),
// sim_storage.cpp (storage and recording), sim_recorder_images.cpp (images in
// the recorder memory), sim_open_close.cpp (open and close), sim_buffers.cpp
// (buffers). The frame thread is in sim_frame_thread.cpp; the record, the
// helpers below and the hooks for SimControl in sim_camera.cpp. Everything
// here is in sim::camera; the entry-point files bring it into sim::sdk.
//
// One mutex guards the record. Entry points take it for their whole run; the
// frame thread holds it except while it waits or forms a frame, and forms
// frames only into its own memory, so no buffer can vanish under it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform.h"
#include "sim_errors.h"
#include "sim_render.h"
#include "sim_sdk.h"

namespace sim {
namespace camera {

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
  uint32_t heldFrame = 0;                // a triggered frame read out while no buffer was queued, kept
                                         // for the next buffer queued (as a camera's image memory
                                         // keeps it); 0 = none
  uint32_t heldGeneration = 0;           // the recording it belongs to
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

extern std::mutex mu;
extern std::condition_variable wake;
extern CameraRecord cam;  // the one simulated camera

// ---- Helpers (sim_camera.cpp) ---------------------------------------------------------

void Put16(void *record, size_t offset, uint16_t value);
void Put32(void *record, size_t offset, uint32_t value);
uint16_t Get16(const void *record, size_t offset);
void ClearRecord(void *record, size_t size);

constexpr int32_t Code(uint32_t error) { return static_cast<int32_t>(error); }

bool IsOpen(KavriHandle handle);
Settings DefaultSettings(const Model &m);
double TimebaseSeconds(uint16_t timebase);
double ReadoutSeconds(const Model &m, const Settings &s, uint32_t binnedRows);
uint32_t CurrentImageBytes();
int32_t BeginImageSetting(KavriHandle handle);

double SensorTemperature(Clock::time_point now);
void ChangeCoolingSetpoint(int16_t setpoint);

uint32_t SegmentCapacity(const Segment &segment);
void ClearSegment(Segment &segment);
void PrepareActiveSegment();
void StoreFrame(uint32_t frame);
bool FindStoredImage(const Segment &segment, uint32_t number, uint32_t &frame,
                     std::shared_ptr<const RenderSetup> &setup);
void FillSegmentInfo(void *info, const Segment &segment);

// ---- The frame thread (sim_frame_thread.cpp) --------------------------------------------

void FrameLoop();
void StopThread(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds patience, bool join = true);
void FreeAllBuffers();

// ---- For the entry points -------------------------------------------------------------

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

}  // namespace camera
}  // namespace sim
