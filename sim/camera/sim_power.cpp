// sim_power.cpp - entry points: power (power-down mode and time), and the
// exposure signal and frame time that follow them in the binding list.
#include <cmath>
#include <cstdint>

#include "sim_camera.h"

namespace sim {
namespace sdk {

using namespace camera;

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
  // Only modes 0 and 1 are accepted; a larger value is refused and the stored mode stays as it
  // was.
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
  // The time is stored as given with no range check, and Kavri_GetUserPowerDownTime reports it
  // back unchanged.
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
  // Splits frameSeconds into whole seconds and a nanosecond remainder; 2.25 s gives 2 and
  // 250000000. Right after open, frameSeconds is 0, so both outputs are 0.
  double whole = std::floor(cam.frameSeconds);
  *seconds = static_cast<uint32_t>(whole);
  *nanoseconds = static_cast<uint32_t>(std::lround((cam.frameSeconds - whole) * 1e9));
  return 0;
}

}  // namespace sdk
}  // namespace sim
