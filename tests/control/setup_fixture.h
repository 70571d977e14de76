// What the SetUpCamera suites share: a camera opened through InitCamera in a
// stage of its own, SetUpCamera called through the export with the message
// box captured, and the SDK calls and log records of that one call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "camera_session.h"
#include "fake_jni.h"
#include "log_reader.h"
#include "stage.h"

namespace vz {

// A request that the default camera, just opened, already holds in every
// setting that is compared before sending.
inline std::vector<int32_t> matchingRequest(int32_t width = 2048, int32_t height = 2048) {
  return fullSensorSettings(width, height, -12, 0);
}

// What one SetUpCamera call did.
struct SetUpOutcome {
  int32_t result = 0;
  std::vector<int32_t> array;      // the Java array afterwards
  std::vector<std::string> calls;  // trace lines of the call
  std::vector<LogRecord> records;  // log records of the call
  std::string box;                 // "[title] text" lines on standard error; empty on Windows

  bool called(const std::string &prefix) const {
    for (const auto &line : calls)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> entryPoints() const {
    std::vector<std::string> names;
    for (const auto &line : calls) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }
  std::string lastEntryPoint() const { return calls.empty() ? "" : calls.back().substr(0, calls.back().find(' ')); }
};

inline std::string describe(const SetUpOutcome &o) {
  std::ostringstream out;
  out << "result " << o.result << "\ncalls:\n";
  for (const auto &line : o.calls) out << "  " << line << "\n";
  out << "log:\n" << describe(o.records) << "box: " << o.box;
  return out.str();
}

class SetUpCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(logPath(), ""); }
  std::string logPath() const { return stage.path("VizodozuCameraNative.log"); }

  // Opens the camera (model by name, or the data file's) and turns the trace on.
  void open(const std::string &model = "") {
    if (!model.empty()) stage.sim("model " + model);
    std::vector<int32_t> description = jni.ints(stage.load().InitCamera(jni.env(), nullptr));
    ASSERT_EQ(description.at(0), 0) << "InitCamera failed";
    stage.sim("trace on");
    logMark_ = readLog(logPath()).size();
  }

  SetUpOutcome setUpArray(jintArray array) {
    const Exports &lib = stage.load();
    stage.sim("trace clear");
    SetUpOutcome outcome;
    outcome.box = shownBoxes([&] { outcome.result = lib.SetUpCamera(jni.env(), nullptr, array); });
    if (array != nullptr) outcome.array = jni.ints(array);
    outcome.calls = splitLines(stage.sim("trace get"));
    std::vector<LogRecord> all = readLog(logPath());
    outcome.records.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(logMark_, all.size())), all.end());
    logMark_ = all.size();
    EXPECT_EQ(jni.outstandingPins(), 0) << "the array must be released on every path";
    return outcome;
  }
  SetUpOutcome setUp(const std::vector<int32_t> &settings) { return setUpArray(jni.newInts(settings)); }

  Stage stage;
  FakeJni jni;

 private:
  size_t logMark_ = 0;
};

}  // namespace vz
