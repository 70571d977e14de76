// What the suites that drive the simulated camera through the exports share:
// a stage of their own, a camera opened by InitCamera and set up for its full
// sensor, and what one call did (SDK calls, log records, message boxes).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "camera_session.h"
#include "digit_font.h"
#include "fake_jni.h"
#include "log_reader.h"
#include "stage.h"

namespace vz {

inline constexpr int32_t kNotBound = 0x000A0001;
inline constexpr int32_t kArrayTooShort = 0x000A0005;
inline constexpr int32_t kNoSegment = 0x000A0006;
inline constexpr int32_t kAcquireFailed = static_cast<int32_t>(0xA0133005u);
inline constexpr uint32_t kFault = 0x80231234u;  // the code the scripted faults return

// What one call did.
struct Outcome {
  std::vector<std::string> calls;  // trace lines
  std::vector<LogRecord> records;  // log records
  std::string box;                 // message boxes; always empty on Windows

  std::vector<std::string> entryPoints() const {
    std::vector<std::string> names;
    for (const auto &line : calls) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }
  // The trace lines of one entry point.
  std::vector<std::string> linesOf(const std::string &entryPoint) const {
    std::vector<std::string> found;
    for (const auto &line : calls)
      if (line.rfind(entryPoint + " ", 0) == 0) found.push_back(line);
    return found;
  }
};

inline std::string describe(const Outcome &o) {
  std::ostringstream out;
  out << "calls:\n";
  for (const auto &line : o.calls) out << "  " << line << "\n";
  out << "log:\n" << describe(o.records) << "box: " << o.box;
  return out.str();
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(logPath(), "");
    lib = &stage.load();
  }
  std::string logPath() const { return stage.path("VizodozuCameraNative.log"); }

  // Opens the camera (the data file's model, or the one named) and keeps its
  // description.
  void open(const std::string &model = "") {
    if (!model.empty()) stage.sim("model " + model);
    description = jni.ints(lib->InitCamera(jni.env(), nullptr));
    ASSERT_EQ(description.at(0), 0) << "InitCamera failed";
  }

  // The camera's full sensor, binning 1, 10 ms, the given trigger mode, its
  // own default cooling setpoint, neutral balance and the full display range.
  std::vector<int32_t> settings(int32_t triggerMode = 1) const {
    return fullSensorSettings(description.at(1), description.at(2), description.at(12), triggerMode);
  }
  int32_t setUp(const std::vector<int32_t> &s) { return lib->SetUpCamera(jni.env(), nullptr, jni.newInts(s)); }
  // Opens, sets up and starts recording.
  void start(const std::string &model = "", int32_t triggerMode = 1) {
    ASSERT_NO_FATAL_FAILURE(open(model));
    ASSERT_EQ(setUp(settings(triggerMode)), 0);
    ASSERT_EQ(run(), 0);
  }
  int32_t run() { return lib->RunCOCAsVIDEO(jni.env(), nullptr); }
  int32_t stop() { return lib->StopCOC(jni.env(), nullptr); }
  int32_t release() { return lib->ReleaseCamera(jni.env(), nullptr); }
  int32_t imageWidth() const { return description.at(1); }
  int32_t imageHeight() const { return description.at(2); }
  size_t pixelCount() const { return static_cast<size_t>(imageWidth()) * static_cast<size_t>(imageHeight()); }

  // Runs f with the trace on, the log marked and standard error captured.
  Outcome watch(const std::function<void()> &f) {
    stage.sim("trace clear");
    stage.sim("trace on");
    const size_t mark = readLog(logPath()).size();
    Outcome o;
    o.box = shownBoxes(f);
    stage.sim("trace off");
    o.calls = splitLines(stage.sim("trace get"));
    std::vector<LogRecord> all = readLog(logPath());
    o.records.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    EXPECT_EQ(jni.outstandingPins(), 0) << "every array must be released";
    return o;
  }

  std::string status(const std::string &key) { return simStatus(stage, key); }

  Stage stage;
  FakeJni jni;
  const Exports *lib = nullptr;
  std::vector<int32_t> description;
};

// The frame number the simulated camera writes at the top left of a frame of
// the whole sensor at binning 1 (digit_font.h gives the font and its place).
// A lit cell is far brighter than the dark corner around it. -1 when no digit
// reads.
inline int64_t frameCounter(const std::vector<int16_t> &frame, int width) {
  const int cell = sim::CounterCellPixels(width);
  auto lit = [&](int cellX, int cellY) {  // sampled at the cell's centre
    const int x = (sim::COUNTER_ORIGIN_CELLS + cellX) * cell + cell / 2;
    const int y = (sim::COUNTER_ORIGIN_CELLS + cellY) * cell + cell / 2;
    const uint16_t pixel = static_cast<uint16_t>(frame.at(static_cast<size_t>(y) * width + x));
    return (pixel >> 4) > 1000;  // counts
  };
  int64_t number = -1;
  for (int digit = 0; digit < 10; digit++) {
    uint8_t rows[sim::DIGIT_ROWS] = {};
    for (int row = 0; row < sim::DIGIT_ROWS; row++)
      for (int column = 0; column < sim::DIGIT_COLUMNS; column++)
        if (lit(sim::DIGIT_PITCH * digit + column, row)) rows[row] |= static_cast<uint8_t>(4 >> column);
    int value = -1;
    for (int d = 0; d < 10; d++)
      if (std::equal(rows, rows + sim::DIGIT_ROWS, sim::DIGIT_FONT[d])) value = d;
    if (value < 0) break;
    number = (number < 0 ? 0 : number * 10) + value;
  }
  return number;
}

}  // namespace vz
