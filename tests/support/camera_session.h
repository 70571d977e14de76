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

#include "stage.h"

namespace vz {

// Settings elements by meaning.
enum Element : size_t {
  kLayout = 0,
  kDoubleImage = 1,
  kBinH = 2,
  kBinV = 3,
  kFactorIndex = 4,
  kTrigger = 5,
  kExposure = 7,
  kTimebase = 8,
  kX1 = 9,
  kX2 = 10,
  kY1 = 11,
  kY2 = 12,
  kRateIndex = 13,
  kSegment = 16,
  kCooling = 18,
  kAdc = 19,
  kGainRed = 20,
  kGainGreen = 21,
  kGainBlue = 22,
  kDisplayMin = 23,
  kDisplayMax = 24,
  kGamma = 25,
  kColorParam = 26,
};

// A request for the full sensor: binning 1, 10 ms, the given cooling setpoint
// and trigger mode, neutral balance, display range 0..4095, gamma 1.0.
inline std::vector<int32_t> fullSensorSettings(int32_t width, int32_t height, int32_t cooling, int32_t triggerMode) {
  std::vector<int32_t> s(27, 0);
  s[kBinH] = s[kBinV] = 1;
  s[kTrigger] = triggerMode;
  s[kExposure] = 10;
  s[kTimebase] = 2;  // ms
  s[kX1] = 1, s[kX2] = width;
  s[kY1] = 1, s[kY2] = height;
  s[kCooling] = cooling;
  s[kGainRed] = s[kGainGreen] = s[kGainBlue] = 100;
  s[kDisplayMax] = 4095;
  s[kGamma] = 100, s[kColorParam] = 100;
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
