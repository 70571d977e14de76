// sim_sensor.cpp - entry points: sensor settings (format, sizes, ROI, binning,
// pixel rate, conversion factor, double image, ADCs, IR sensitivity,
// cooling setpoint, offset mode).
#include <algorithm>
#include <cstdint>

#include "sim_camera.h"
#include "sim_control.h"

namespace sim {
namespace sdk {

using namespace camera;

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
  // BeginImageSetting returns non-zero to refuse a change, and that code is passed back unchanged.
  // Every image setting below starts this way and ends by clearing cam.armed, so
  // Kavri_SetRecordingState will not start until Kavri_ArmCamera has run again.
  if (int32_t refused = BeginImageSetting(h)) return refused;
  SIM_REQUIRE(format <= 1, SIM_ERR_VALUE_OUT_OF_RANGE);
  cam.settings.sensorFormat = format;
  cam.armed = false;
  return 0;
}

// Width and height are the image size fixed by the last Kavri_ArmCamera, not by settings sent
// since then; with double image on, height counts both exposures. The two sensor maximums are
// optional outputs.
int32_t Kavri_GetSizes(KavriHandle h, uint16_t *width, uint16_t *height, uint16_t *maxWidth, uint16_t *maxHeight) {
  SIM_LOCK;
  // The getters in this file share one pattern: take the lock, require an open handle and non-null
  // outputs, then copy the value; none of them touches cam.armed.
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
  // right is computed in 32 bits so the adjustment cannot wrap, and the clamp keeps it in
  // 0..65535. For example, x2 = 0 with an adjustment of -1 stores 0, not 65535. Only x2 is
  // adjusted.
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
  // There is no range check here. Kavri_ArmCamera rejects a binning outside 1 to the model's
  // maximum and derives the binned sensor size from it for its ROI checks.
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
  // Only a rate that appears exactly in the model's list is taken.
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
  // The factor is electrons per count times 100, and the renderer turns electrons into counts at
  // 100 / factor. So 100 gives one count per electron, and 200 gives one count per two electrons.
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
  // The range check comes first, so mode 2 is out of range even on a model without double image
  // support. Mode 0 is allowed on every model.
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
  // Operation is 1-based and runs up to the model's ADC count; a model with an adcCount of 0
  // rejects every value.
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
  // Unlike the image settings, this skips BeginImageSetting and leaves cam.armed alone, so a new
  // setpoint needs no re-arm. Both model bounds are inclusive.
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

}  // namespace sdk
}  // namespace sim
