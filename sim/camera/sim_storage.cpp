// sim_storage.cpp - entry points: storage and recording (RAM and its segments,
// storage mode and recorder submode, recording state, arming, acquire and
// timestamp modes, date and time).
#include <cstdint>
#include <memory>

#include "sim_camera.h"
#include "sim_control.h"

namespace sim {
namespace sdk {

using namespace camera;

// ---- Entry points: storage and recording ----------------------------------------------

// Our storage record: 0 structSize (at least 28), 4 ramPages (u32), 8 pageSize,
// 10 activeSegment, 12-24 the four segment sizes in pages (u32).
int32_t Kavri_GetStorageStruct(KavriHandle h, void *storage) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(storage != nullptr, SIM_ERR_INVALID_PARAMETER);
  // The size the caller wrote at offset 0 is read before the record is cleared and filled.
  SIM_REQUIRE(Get16(storage, 0) >= 28, SIM_ERR_WRONG_STRUCT_SIZE);
  ClearRecord(storage, 28);
  Put32(storage, 4, cam.model->ramPages);
  Put16(storage, 8, cam.model->pageSize);
  Put16(storage, 10, cam.activeSegment);
  // Segment i goes at offset 12 + 4 i, so the fourth segment's size sits at 24 and the record ends
  // at 28.
  for (int i = 0; i < kSegmentCount; ++i) Put32(storage, 12 + 4 * i, cam.segments[i].pages);
  return 0;
}

// The record is ignored. After the open check this always reports SIM_ERR_NOT_SUPPORTED; segments
// are changed through the segment-size and active-segment entry points.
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
  // Writes kSegmentCount entries, so the caller's array must hold that many.
  for (int i = 0; i < kSegmentCount; ++i) segmentSizes[i] = cam.segments[i].pages;
  return 0;
}

// A segment whose size changes loses its images; the others keep theirs.
int32_t Kavri_SetCameraRamSegmentSize(KavriHandle h, uint32_t *segmentSizes) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE_IDLE();
  SIM_REQUIRE(segmentSizes != nullptr, SIM_ERR_INVALID_PARAMETER);
  // The total is summed in 64 bits so large 32-bit sizes cannot wrap past the check. It is checked
  // before any segment changes, so a refused call leaves every segment as it was. With 1000 pages
  // of RAM, 600, 300, 100, 0 is taken, while 600, 300, 200, 0 fails with SIM_ERR_RAM_SIZE.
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
  // activeSegment is 1-based (Kavri_SetActiveRamSegment takes 1 to kSegmentCount), hence the - 1.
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
  // The recording state reported at offset 6 comes from the live cam.recording flag, not from a
  // setting.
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
  // A request for the current state returns 0 before the armed check. So stopping a stopped camera
  // succeeds even when it is not armed.
  if ((state == 1) == cam.recording) return 0;
  if (state == 1) {
    SIM_REQUIRE(cam.armed, SIM_ERR_NOT_ARMED);
    // One clock reading sets both the recording start and the next free run time, so the two begin
    // equal.
    PrepareActiveSegment();
    cam.recordStart = cam.nextFreeRun = Clock::now();
  }
  cam.recording = state == 1;
  // Both starting and stopping drop a pending trigger, count a new generation and wake every
  // thread waiting on wake.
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
  // Binning is checked first because the binned sensor size below divides by it. For example, a
  // 2048-wide sensor at binning 3 gives 682 binned columns (integer division).
  SIM_REQUIRE(s.binHorz >= 1 && s.binHorz <= m.maxHorzBinning && s.binVert >= 1 && s.binVert <= m.maxVertBinning,
              SIM_ERR_ARM_BINNING);
  const int binnedWidth = m.maxWidth / s.binHorz, binnedHeight = m.maxHeight / s.binVert;
  // The ROI, in 1-based inclusive binned pixels, must lie within the binned sensor. Its first
  // column and row must then start a step and its last end one: with a step of 4, x1 = 5 and x2 =
  // 8 pass, but x1 = 3 fails.
  SIM_REQUIRE(s.roiX1 >= 1 && s.roiX1 <= s.roiX2 && s.roiX2 <= binnedWidth && s.roiY1 >= 1 && s.roiY1 <= s.roiY2 &&
                  s.roiY2 <= binnedHeight,
              SIM_ERR_ARM_ROI);
  // The last column or row of the binned sensor is always a valid edge.
  SIM_REQUIRE((s.roiX1 - 1) % m.roiHorzStep == 0 && (s.roiX2 % m.roiHorzStep == 0 || s.roiX2 == binnedWidth) &&
                  (s.roiY1 - 1) % m.roiVertStep == 0 && (s.roiY2 % m.roiVertStep == 0 || s.roiY2 == binnedHeight),
              SIM_ERR_ARM_ROI_STEP);
  double exposure = s.exposure * TimebaseSeconds(s.exposureTimebase);
  double delay = s.delay * TimebaseSeconds(s.delayTimebase);
  // The relative margins of 1e-12 let a value equal to a limit pass despite rounding in the
  // timebase product. The delay has only an upper bound.
  SIM_REQUIRE(exposure >= m.minExposureNs * 1e-9 * (1 - 1e-12) && exposure <= m.maxExposureMs * 1e-3 * (1 + 1e-12) &&
                  delay <= m.maxDelayMs * 1e-3 * (1 + 1e-12),
              SIM_ERR_ARM_EXPOSURE);

  // A new setup is made on each arm rather than changing the old one, because images already kept
  // may still share the old one.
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
  // Only after the wait are the live renderer and frame buffer rebuilt, so a frame still being
  // formed never has Configure replace the buffers it reads.
  cam.armedSetup = setup;
  cam.liveRenderer.Configure(setup);
  cam.liveFrame.assign(static_cast<size_t>(setup->width()) * setup->height(), 0);
  cam.imageWidth = setup->width();
  cam.imageHeight = setup->height();
  int exposures = setup->doubleImage ? 2 : 1;
  // The delay counts once; each exposure adds its exposure time and the readout of the ROI's rows.
  // For example, delay 0, exposure 10 ms and readout 5 ms with double image give 30 ms.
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
  // Acquire mode takes 0 to 2 here and timestamp mode 0 to 3 below; both require a re-arm like
  // every image setting.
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
  // Each field is checked against its own fixed range only; nothing is stored.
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

}  // namespace sdk
}  // namespace sim
