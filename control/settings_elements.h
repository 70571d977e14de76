// settings_elements.h - the element numbers of SetUpCamera's settings array,
// one name per line. The Java client's CameraSettings holds the same names,
// and its tests read this file to keep the two lists equal.
#pragma once

#include <cstddef>

enum SettingsElement : size_t {
  SEGMENT_LAYOUT = 0,
  DOUBLE_IMAGE_MODE = 1,
  BINNING_HORZ = 2,
  BINNING_VERT = 3,
  CONVERSION_FACTOR_INDEX = 4,
  TRIGGER_MODE = 5,
  EXPOSURE_TIME = 7,
  EXPOSURE_TIMEBASE = 8,
  ROI_X1 = 9,
  ROI_X2 = 10,
  ROI_Y1 = 11,
  ROI_Y2 = 12,
  PIXEL_RATE_INDEX = 13,
  ACTIVE_SEGMENT = 16,
  COOLING_SETPOINT = 18,
  ADC_SETTING = 19,
  GAIN_RED = 20,
  GAIN_GREEN = 21,
  GAIN_BLUE = 22,
  DISPLAY_MIN = 23,
  DISPLAY_MAX = 24,
  GAMMA_PERCENT = 25,
  COLOR_LUT_PARAM = 26,
};
