// settings_elements.h - the elements of the settings array that the Java side
// hands to SetUpCamera, by name. The layout is the Java side's and fixed:
// SetUpCamera copies every element into the session (narrow fields hold the
// low 16 bits) before it sends anything; only the ROI (9 to 12) is written
// back.
//
// One `NAME = number,` per line: the Java client keeps the same names in a
// class of its own, and a Java test reads this list to hold the two together.
#pragma once

#include <cstddef>

enum SettingsElement : size_t {
  SEGMENT_LAYOUT = 0,           // recorder-memory segment layout code, 0 to 4
  DOUBLE_IMAGE_MODE = 1,        // double image mode to set, where the camera offers it
  BINNING_HORZ = 2,             // horizontal binning; also divides the sensor width when the ROI is centred
  BINNING_VERT = 3,             // vertical binning
  CONVERSION_FACTOR_INDEX = 4,  // index, from 0, into the description's conversion factors
  TRIGGER_MODE = 5,             // trigger mode to set; 1 makes Acquire fire a software trigger first
  UNUSED_6 = 6,                 // read, has no effect
  EXPOSURE_TIME = 7,            // exposure in the unit EXPOSURE_TIMEBASE selects; also sets Acquire's wait
  EXPOSURE_TIMEBASE = 8,        // timebase code of the exposure; sent as its low 16 bits
  ROI_X1 = 9,                   // ROI left column, from 1, inclusive, binned pixels; written back
  ROI_X2 = 10,                  // ROI right column, inclusive; written back
  ROI_Y1 = 11,                  // ROI top row, from 1, inclusive; written back
  ROI_Y2 = 12,                  // ROI bottom row, inclusive; written back
  PIXEL_RATE_INDEX = 13,        // index, from 0, into the description's pixel rates
  UNUSED_14 = 14,               // read, has no effect
  UNUSED_15 = 15,               // read, has no effect
  ACTIVE_SEGMENT = 16,          // recorder-memory segment recorded into, from 0; the camera's count, from 1, is this plus 1
  UNUSED_17 = 17,               // read, has no effect
  COOLING_SETPOINT = 18,        // cooling setpoint, clamped to the description's limits
  ADC_SETTING = 19,             // the ADC operation sent is this plus 1; non-zero centres the ROI horizontally
  GAIN_RED = 20,                // red balance value
  GAIN_GREEN = 21,              // green balance value
  GAIN_BLUE = 22,               // blue balance value
  DISPLAY_MIN = 23,             // lower display limit, sensor counts
  DISPLAY_MAX = 24,             // upper display limit, sensor counts
  GAMMA_PERCENT = 25,           // display gamma x 100; takes effect once the camera is set up
  COLOR_LUT_PARAM = 26,         // colour table parameter; takes effect once the camera is set up
  SETTINGS_COUNT = 27,          // elements SetUpCamera reads; a shorter array is refused, a longer one's tail ignored
};
