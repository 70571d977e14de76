// sim_timing.cpp - entry points: timing and triggers (delay and exposure,
// trigger mode, software trigger, busy state).
#include <algorithm>
#include <cstdint>

#include "sim_camera.h"

namespace sim {
namespace sdk {

using namespace camera;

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

}  // namespace sdk
}  // namespace sim
