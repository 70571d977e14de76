// sim_general.cpp - entry points: general and records (the general, type,
// health, temperature, sensor and description records; reset to defaults;
// self-test).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim_camera.h"

namespace sim {
namespace sdk {

using namespace camera;

// ---- Entry points: general and records ------------------------------------------------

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

}  // namespace sdk
}  // namespace sim
