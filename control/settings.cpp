// settings.cpp - applying the Java settings array to the camera.
//
// SetUpCamera copies the request into the session, stops the camera, and
// brings it in line step by step, sending a value only where the description
// offers the feature and the camera (or the value last sent) differs. It then
// arms the camera, allocates the acquisition buffer and refreshes the display
// tables. Nothing is undone after a failure: what was sent stays sent.
#include <cstdint>

#include "session.h"
#include "settings_elements.h"

namespace {

constexpr const char *SETUP_TITLE = "JNI Setup";

// Camera types that have no free-running mode: trigger mode 0 becomes 1.
constexpr uint16_t NO_FREE_RUN_TYPES[] = {0x200, 0x800, 0x820};

using Settings = std::span<int32_t, SETTINGS_COUNT>;

// Elements that go into 16-bit fields, with the values that fit. A value
// outside would reach the camera as another, valid one (65536 as 0), so it is
// refused instead. EXPOSURE_TIMEBASE is the exception: it is sent as
// its low 16 bits.
struct FieldRange {
  SettingsElement element;
  int32_t min, max;
};
constexpr FieldRange NARROW_FIELDS[] = {
    {DOUBLE_IMAGE_MODE, 0, UINT16_MAX},
    {BINNING_HORZ, 0, UINT16_MAX},
    {BINNING_VERT, 0, UINT16_MAX},
    {CONVERSION_FACTOR_INDEX, 0, UINT16_MAX},
    {TRIGGER_MODE, 0, UINT16_MAX},
    {ROI_X1, 0, UINT16_MAX},
    {ROI_X2, 0, UINT16_MAX},
    {ROI_Y1, 0, UINT16_MAX},
    {ROI_Y2, 0, UINT16_MAX},
    {ACTIVE_SEGMENT, -1, UINT16_MAX - 1},  // sent as the element + 1
    {ADC_SETTING, 0, UINT16_MAX},
};

bool fitsItsFields(Settings settings) {
  for (const FieldRange &field : NARROW_FIELDS)
    if (settings[field.element] < field.min || settings[field.element] > field.max) return false;
  return true;
}

// Every element into its field; the narrow ones were checked to fit, the
// timebase keeps its low 16 bits when sent.
void copyRequest(Settings settings) {
  session.segmentLayout = settings[SEGMENT_LAYOUT];
  session.doubleImageMode = static_cast<uint16_t>(settings[DOUBLE_IMAGE_MODE]);
  session.binningHorz = settings[BINNING_HORZ];
  session.binningVert = settings[BINNING_VERT];
  session.conversionFactorIndex = static_cast<uint16_t>(settings[CONVERSION_FACTOR_INDEX]);
  session.triggerMode = static_cast<uint16_t>(settings[TRIGGER_MODE]);
  session.exposureTime = settings[EXPOSURE_TIME];
  session.exposureTimebase = settings[EXPOSURE_TIMEBASE];
  session.roiX1 = static_cast<uint16_t>(settings[ROI_X1]);
  session.roiX2 = static_cast<uint16_t>(settings[ROI_X2]);
  session.roiY1 = static_cast<uint16_t>(settings[ROI_Y1]);
  session.roiY2 = static_cast<uint16_t>(settings[ROI_Y2]);
  session.pixelRateIndex = settings[PIXEL_RATE_INDEX];
  session.activeSegment = static_cast<uint16_t>(settings[ACTIVE_SEGMENT] + 1);
  session.coolingSetpoint = settings[COOLING_SETPOINT];
  session.adcSetting = static_cast<uint16_t>(settings[ADC_SETTING]);
  session.gainRed = settings[GAIN_RED];
  session.gainGreen = settings[GAIN_GREEN];
  session.gainBlue = settings[GAIN_BLUE];
  session.displayMin = settings[DISPLAY_MIN];
  session.displayMax = settings[DISPLAY_MAX];
  // gamma and colorLutParam change only once the camera is set up.
}

bool failedAndReported(const char *label, const char *format) {
  if (session.lastResult == 0) return false;
  reportStep(session.lastResult, label, SETUP_TITLE, format, session.lastResult);
  return true;
}

// Exposure: sending it always sets the delay to 0; an unchanged exposure
// leaves the camera's delay alone. False when the call ends.
bool applyExposure() {
  uint32_t delay = 0, exposure = 0;
  uint16_t delayTimebase = 0, exposureTimebase = 0;
  session.lastResult =
      sdk.Kavri_GetDelayExposureTime(session.cameraHandle, &delay, &exposure, &delayTimebase, &exposureTimebase);
  if (failedAndReported("---SetUpCamera / GetDelayExposureTime", "Kavri_GetDelayExposureTime error: %lx\n"))
    return false;
  if (static_cast<int32_t>(exposure) == session.exposureTime && exposureTimebase == session.exposureTimebase)
    return true;
  session.lastResult = sdk.Kavri_SetDelayExposureTime(session.cameraHandle, 0, static_cast<uint32_t>(session.exposureTime),
                                                      0, static_cast<uint16_t>(session.exposureTimebase));
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---SetUpCamera / SetDelayExposureTime", SETUP_TITLE,
               "Kavri_SetDelayExposureTime error: %lx\n exposure:%d,\ttimebase:%d", session.lastResult,
               session.exposureTime, session.exposureTimebase);
    return false;
  }
  return true;
}

// ADC operation, on cameras with more than one ADC; failures are reported
// and the call goes on. The operation sent is the setting plus 1.
void applyAdcOperation() {
  if (session.cameraDescription.adcCount <= 1) return;
  const int32_t wanted = session.adcSetting + 1;
  uint16_t current = 0;
  session.lastResult = sdk.Kavri_GetADCOperation(session.cameraHandle, &current);
  if (session.lastResult == 0) session.cameraAdcOperation = current;
  else failedAndReported("---SetUpCamera / GetADCOperation", "Kavri_GetADCOperation error: %lx\n");
  if (session.cameraAdcOperation != wanted)
    session.lastResult = sdk.Kavri_SetADCOperation(session.cameraHandle, static_cast<uint16_t>(wanted));
  if (!failedAndReported("---SetUpCamera / SetADCOperation", "Kavri_SetADCOperation error: %lx\n"))
    session.cameraAdcOperation = static_cast<uint16_t>(wanted);
}

// Double image mode, where the camera offers it. False when the call ends.
bool applyDoubleImageMode() {
  if (session.cameraDescription.doubleImageSupport == 0) return true;
  uint16_t current = 0;
  session.lastResult = sdk.Kavri_GetDoubleImageMode(session.cameraHandle, &current);
  if (failedAndReported("---SetUpCamera / GetDoubleImageMode", "GetDoubleImageMode error: %lx\n")) return false;
  if (current == session.doubleImageMode) return true;
  session.lastResult = sdk.Kavri_SetDoubleImageMode(session.cameraHandle, session.doubleImageMode);
  return !failedAndReported("---SetUpCamera / SetDoubleImageMode", "SetDoubleImageMode error: %lx\n");
}

// Sent on every call: InitCamera resets the camera to its defaults, so a
// remembered index could no longer say what the camera holds. An index past
// the factors the description lists is refused without reading past them.
// False when the call ends.
bool applyConversionFactor() {
  if (session.conversionFactorIndex >= CountConversionFactors(session.cameraDescription)) {
    session.lastResult = RESULT_NOT_OFFERED;
  } else {
    uint16_t factor = session.cameraDescription.conversionFactors[session.conversionFactorIndex];
    session.lastResult = sdk.Kavri_SetConversionFactor(session.cameraHandle, factor);
  }
  return !failedAndReported("---SetUpCamera / SetConversionFactor", "Kavri_SetConversionFactor error: %lx\n");
}

// Sent when the index differs from the one last sent successfully; a failure
// is reported and the next call tries again. An index outside the record's
// room, or at an entry of 0 (no rate), is refused the same way.
void applyPixelRate() {
  if (session.appliedPixelRateIndex == session.pixelRateIndex) return;
  const auto &rates = session.cameraDescription.pixelRates;
  const int32_t index = session.pixelRateIndex;
  if (index < 0 || static_cast<size_t>(index) >= std::size(rates) || rates[index] == 0) {
    session.lastResult = RESULT_NOT_OFFERED;
  } else {
    session.lastResult = sdk.Kavri_SetPixelRate(session.cameraHandle, rates[index]);
  }
  if (!failedAndReported("---SetUpCamera / SetPixelRate", "Kavri_SetPixelRate error: %lx\n"))
    session.appliedPixelRateIndex = index;
}

// Cooling, on cooled cameras (a negative default setpoint). The request is
// compared unclamped, so one outside the limits is clamped and sent on every
// call.
void applyCoolingSetpoint() {
  const CameraDescription &description = session.cameraDescription;
  if (description.defaultCoolingSetpoint >= 0) return;
  if (session.appliedCoolingSetpoint == session.coolingSetpoint) return;
  if (session.coolingSetpoint < description.minCoolingSetpoint) session.coolingSetpoint = description.minCoolingSetpoint;
  if (session.coolingSetpoint > description.maxCoolingSetpoint) session.coolingSetpoint = description.maxCoolingSetpoint;
  const auto setpoint = static_cast<int16_t>(session.coolingSetpoint);
  session.lastResult = sdk.Kavri_SetCoolingSetpointTemperature(session.cameraHandle, setpoint);
  if (!failedAndReported("---SetUpCamera / SetCoolingSetpointTemperature",
                         "Kavri_SetCoolingSetpointTemperature error: %lx\n"))
    session.appliedCoolingSetpoint = setpoint;
}

// Trigger mode, storage mode 0 and recorder submode 1. Each failure ends the
// call; they are reported with a box like the other steps that end it.
bool applyTriggerAndStorage() {
  uint16_t current = 0;
  session.lastResult = sdk.Kavri_GetTriggerMode(session.cameraHandle, &current);
  if (session.lastResult == 0) session.cameraTriggerMode = current;
  if (session.cameraTriggerMode != session.triggerMode) {
    session.lastResult = sdk.Kavri_SetTriggerMode(session.cameraHandle, session.triggerMode);
    if (failedAndReported("---SetUpCamera / SetTriggerMode", "Kavri_SetTriggerMode Error return: %lx\n")) return false;
  }
  session.lastResult = sdk.Kavri_SetStorageMode(session.cameraHandle, 0);
  if (failedAndReported("---SetUpCamera / SetStorageMode", "Kavri_SetStorageMode Error return: %lx\n")) return false;
  session.lastResult = sdk.Kavri_SetRecorderSubmode(session.cameraHandle, 1);
  return !failedAndReported("---SetUpCamera / SetRecorderSubmode", "Kavri_SetRecorderSubmode Error return: %lx\n");
}

bool armCamera() {
  session.lastResult = sdk.Kavri_ArmCamera(session.cameraHandle);
  if (session.lastResult == 0) return true;
  writeLog(session.lastResult, "---SetUpCamera / ArmCamera");
  // Its result is not kept: lastResult holds the arm's failure.
  sdk.Kavri_GetRecordingState(session.cameraHandle, &session.recordingState);
  formatReport("Kavri_ArmCamera error: %lx \nrecordingstate: %d\nhbin: %d\nvbin: %d\nx1: %d ->x2 %d: ->y1: %d ->y2%d",
               session.lastResult, session.recordingState, session.binningHorz, session.binningVert, session.roiX1,
               session.roiX2, session.roiY1, session.roiY2);
  showReport("Error");
  return false;
}

// The image size as armed, and the acquisition buffer for it: the SDK gets
// the current buffer number back (-1 for none) and returns the buffer's
// number, address and event. imageBufferSize follows only a successful
// allocation, so it always tells how large imageBuffer really is.
bool allocateImageBuffer() {
  // A size that could not be read would leave the buffer sized for the
  // previous image while the camera delivers another: nothing is allocated.
  uint16_t maxWidth = 0, maxHeight = 0;  // not needed: the armed size is
  session.lastResult =
      sdk.Kavri_GetSizes(session.cameraHandle, &session.imageWidth, &session.imageHeight, &maxWidth, &maxHeight);
  if (failedAndReported("---SetUpCamera / GetSizes", "Kavri_GetSizes error: %lx\n")) return false;
  const uint64_t bytes = uint64_t{session.imageWidth} * session.imageHeight * sizeof(uint16_t);
  int16_t number = session.bufferNumber;
  uint16_t *buffer = session.imageBuffer;
  HANDLE event = session.bufferEvent;
  if (bytes > INT32_MAX) {
    session.lastResult = RESULT_IMAGE_TOO_LARGE;
  } else {
    session.lastResult =
        sdk.Kavri_AllocateBuffer(session.cameraHandle, &number, static_cast<uint32_t>(bytes), &buffer, &event);
  }
  if (failedAndReported("---SetUpCamera / AllocateBuffer", "Kavri_AllocateBuffer error: %lx\n")) return false;
  session.bufferNumber = number;
  session.imageBuffer = buffer;
  session.bufferEvent = event;
  session.imageBufferSize = static_cast<int32_t>(bytes);
  ResetEvent(session.bufferEvent);
  if (sdk.Kavri_CamLinkSetImageParameters != nullptr)
    sdk.Kavri_CamLinkSetImageParameters(session.cameraHandle, session.imageWidth, session.imageHeight);
  return true;
}

int32_t setUpCamera(Settings settings) {
  copyRequest(settings);
  if (session.triggerMode == 0) {
    for (uint16_t type : NO_FREE_RUN_TYPES)
      if (session.cameraTypeRecord.cameraType == type) session.triggerMode = 1;
  }
  writeLog(0, "SetUpCamera");

  session.lastResult = StopCamera();
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---SetUpCamera / StopCamera");
    return session.lastResult;
  }
  // The segment steps never end the call; their failure is its answer
  // unless a later step fails with its own.
  int32_t segmentFailure = 0;
  if (session.segmentLayout != session.appliedSegmentLayout) segmentFailure = ApplySegmentLayout();
  if (int32_t failure = ApplyActiveSegment()) segmentFailure = failure;
  if (!applyExposure()) return session.lastResult;
  applyAdcOperation();
  if (!applyDoubleImageMode()) return session.lastResult;
  if (auto result = ApplyBinning()) return *result;
  ShapeRoi();
  if (auto result = ApplyRoi(settings)) return *result;
  if (!applyConversionFactor()) return session.lastResult;
  applyPixelRate();
  applyCoolingSetpoint();
  if (!applyTriggerAndStorage()) return session.lastResult;
  if (!armCamera()) return session.lastResult;
  if (!allocateImageBuffer()) return session.lastResult;

  session.gamma = settings[GAMMA_PERCENT] / 100.0;
  session.colorLutParam = settings[COLOR_LUT_PARAM];
  UpdateColorLut(session.gainRed, session.gainGreen, session.gainBlue, session.displayMin, session.displayMax);
  UpdateBwLuts(session.displayMin, session.displayMax);
  session.bayerPattern = GetBayerPattern(session.roiX1, session.roiY1);
  if (segmentFailure != 0) {
    session.lastResult = segmentFailure;
    return session.lastResult;
  }
  writeLog(session.lastResult, "SetUpCamera successful\r\n");
  return session.lastResult;
}

}  // namespace

// A null or short array, or one with a value its field cannot hold, is
// refused before anything is taken from it or sent; a longer one is fine,
// its extra elements unread.
int32_t SetUpCamera(std::span<int32_t> settings) {
  if (!session.sdkBound) {
    writeLog(0, "SetUpCamera");
    return refuseWithoutSdk("---SetUpCamera / CameraSdkNotBound");
  }
  if (settings.size() < SETTINGS_COUNT) {
    writeLog(0, "SetUpCamera");
    session.lastResult = RESULT_BAD_SETTINGS;
    writeLog(session.lastResult, "---SetUpCamera / SettingsArray");
    return session.lastResult;
  }
  if (!fitsItsFields(settings.first<SETTINGS_COUNT>())) {
    writeLog(0, "SetUpCamera");
    session.lastResult = RESULT_BAD_SETTINGS;
    writeLog(session.lastResult, "---SetUpCamera / SettingsValue");
    return session.lastResult;
  }
  return setUpCamera(settings.first<SETTINGS_COUNT>());
}
