// What the suites that drive the library's exports against the simulated
// camera share: the settings array's elements by name, a full-sensor request,
// the trace and status read as lines, and the message boxes a call shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings_elements.h"
#include "stage.h"

namespace vz {

// A request for the full sensor: binning 1, 10 ms, the given cooling setpoint
// and trigger mode, neutral balance, display range 0..4095, gamma 1.0.
inline std::vector<int32_t> fullSensorSettings(int32_t width, int32_t height, int32_t cooling, int32_t triggerMode) {
  std::vector<int32_t> s(SETTINGS_COUNT, 0);
  s[BINNING_HORZ] = s[BINNING_VERT] = 1;
  s[TRIGGER_MODE] = triggerMode;
  s[EXPOSURE_TIME] = 10;
  s[EXPOSURE_TIMEBASE] = 2;  // ms
  s[ROI_X1] = 1, s[ROI_X2] = width;
  s[ROI_Y1] = 1, s[ROI_Y2] = height;
  s[COOLING_SETPOINT] = cooling;
  s[GAIN_RED] = s[GAIN_GREEN] = s[GAIN_BLUE] = 100;
  s[DISPLAY_MAX] = 4095;
  s[GAMMA_PERCENT] = 100, s[COLOR_LUT_PARAM] = 100;
  return s;
}

inline std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// One value of the simulator's status, "" when it has none of that name.
inline std::string simStatus(Stage &stage, const std::string &key) {
  for (const std::string &line : splitLines(stage.sim("status")))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// The box as the Linux build prints it on standard error.
inline std::string box(const std::string &title, const std::string &text) {
  return "[" + title + "] " + text + (!text.empty() && text.back() == '\n' ? "" : "\n");
}

// Runs f and answers the message boxes it showed: standard error on Linux;
// always empty on Windows, where the real MessageBoxA shows nothing readable.
inline std::string shownBoxes(const std::function<void()> &f) {
#ifndef _WIN32
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
#else
  f();
  return "";
#endif
}

}  // namespace vz
