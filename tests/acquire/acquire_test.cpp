// Acquire, Acquire8 and AcquireRGB through the library's exports, against the
// simulated camera: the calls and log records of one acquisition by trigger
// mode, the frame delivered raw, in grey, in pseudo-colour and in colour, the
// display range measured on it, every failing step, and the refusals that
// leave the caller's array alone.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "camera_fixture.h"

using namespace vz;

namespace {

// The three deliveries, as one interface over their array types.
enum class Delivery { Raw, Grey, Colour };

const char *nameOf(Delivery d) { return d == Delivery::Raw ? "Acquire" : d == Delivery::Grey ? "Acquire8" : "AcquireRGB"; }

class AcquireTest : public CameraTest {
 protected:
  // A Java array of the delivery's type, every element a recognisable value.
  jarray newArray(Delivery d, size_t count) {
    switch (d) {
      case Delivery::Raw: return jni.newShorts(count, 0x1234);
      case Delivery::Grey: return jni.newBytes(count, 0x5A);
      case Delivery::Colour: return jni.newInts(std::vector<int32_t>(count, 0x00ABCDEF));
    }
    return nullptr;
  }
  std::vector<int64_t> contents(Delivery d, jarray array) {
    std::vector<int64_t> values;
    if (array == nullptr) return values;
    if (d == Delivery::Raw)
      for (int16_t v : jni.shorts(array)) values.push_back(v);
    else if (d == Delivery::Grey)
      for (int8_t v : jni.bytes(array)) values.push_back(v);
    else
      for (int32_t v : jni.ints(array)) values.push_back(v);
    return values;
  }
  int32_t deliver(Delivery d, jarray array, bool newFrame) {
    const jboolean flag = newFrame ? JNI_TRUE : JNI_FALSE;
    switch (d) {
      case Delivery::Raw: return lib->Acquire(jni.env(), nullptr, static_cast<jshortArray>(array), flag);
      case Delivery::Grey: return lib->Acquire8(jni.env(), nullptr, static_cast<jbyteArray>(array), flag);
      case Delivery::Colour: return lib->AcquireRGB(jni.env(), nullptr, static_cast<jintArray>(array), flag);
    }
    return 0;
  }
  std::vector<int16_t> acquire(bool newFrame = true) {
    jshortArray array = jni.newShorts(pixelCount());
    EXPECT_EQ(lib->Acquire(jni.env(), nullptr, array, newFrame ? JNI_TRUE : JNI_FALSE), 0);
    return jni.shorts(array);
  }
};

// ---- One acquisition ---------------------------------------------------------------

class AcquireByTriggerMode : public AcquireTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(AcquireByTriggerMode, TriggersOnlyInSoftwareModeThenQueuesAndWaits) {
  const int32_t mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(start("", mode));
  int32_t result = -1;
  Outcome o = watch([&] { result = deliver(Delivery::Raw, jni.newShorts(pixelCount()), true); });
  EXPECT_EQ(result, 0);
  std::vector<LogRecord> expected = {{0, "Acquire"}};
  if (mode == 1) expected.push_back({0, "Acquire Triggermode Softwaretrigger"});
  expected.push_back({0, "Acquire waiting exp+5000"});
  expected.push_back({0, "Acquire successful"});
  EXPECT_EQ(o.records, expected) << describe(o);
  std::vector<std::string> entryPoints = {"Kavri_AddBuffer"};
  if (mode == 1) entryPoints.insert(entryPoints.begin(), "Kavri_ForceTrigger");
  EXPECT_EQ(o.entryPoints(), entryPoints) << describe(o);
  EXPECT_EQ(o.linesOf("Kavri_AddBuffer"),
            std::vector<std::string>{"Kavri_AddBuffer firstImage=0 lastImage=0 bufferNumber=0 -> 0x00000000"});
  EXPECT_EQ(o.box, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, AcquireByTriggerMode, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                           return "Mode" + std::to_string(info.param);
                         });

// ---- What is delivered -------------------------------------------------------------

TEST_F(AcquireTest, RawFramesAreTheCamerasFramesAndAnOldFrameIsDeliveredAgainWithoutANewOne) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Longer than the image: the extra elements stay as they were.
  jshortArray array = jni.newShorts(pixelCount() + 3, 0x1234);
  ASSERT_EQ(lib->Acquire(jni.env(), nullptr, array, JNI_TRUE), 0);
  std::vector<int16_t> first = jni.shorts(array);
  const int64_t firstNumber = frameCounter(first, imageWidth());
  EXPECT_EQ(std::to_string(firstNumber), status("frames")) << "the frame the camera exposed last";
  EXPECT_EQ(std::vector<int16_t>(first.end() - 3, first.end()), std::vector<int16_t>(3, 0x1234));
  size_t notAligned = 0;
  for (size_t i = 0; i < pixelCount(); i++) notAligned += (static_cast<uint16_t>(first[i]) & 0xF) != 0;
  EXPECT_EQ(notAligned, 0u) << "12-bit counts arrive left-aligned in 16 bits";

  std::vector<int16_t> second = acquire();
  EXPECT_EQ(frameCounter(second, imageWidth()), firstNumber + 1);
  EXPECT_EQ(status("delivered"), "2");

  // Without a new frame nothing is sent to the camera: the frame still in the
  // buffer comes again.
  std::vector<int16_t> again;
  Outcome o = watch([&] { again = acquire(false); });
  EXPECT_TRUE(o.calls.empty()) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"}, {0, "Acquire waiting exp+5000"}, {0, "Acquire successful"}}));
  EXPECT_TRUE(again == second) << "the frame in the buffer";

  // newFrame is a byte, and only 1 asks for a new frame: any other value (a
  // native caller may pass one) only waits, as false does.
  for (jboolean flag : {jboolean{2}, jboolean{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(flag));
    jshortArray other = jni.newShorts(pixelCount());
    Outcome waited = watch([&] { EXPECT_EQ(lib->Acquire(jni.env(), nullptr, other, flag), 0); });
    EXPECT_TRUE(waited.calls.empty()) << describe(waited);
    EXPECT_TRUE(jni.shorts(other) == second);
  }
  EXPECT_EQ(status("delivered"), "2");
}

// The 8-bit ramp of the converter: counts low..high onto 0..255, rounded half up.
int rampLevel(int count, int low, int high) {
  double t = (static_cast<double>(count) - low) / (static_cast<double>(high) - low);
  if (t <= 0.0) return 0;
  if (t >= 1.0) return 255;
  return static_cast<int>(std::floor(255.0 * t + 0.5));
}

// Cameras of two bit depths, one after the other in one process: the second
// one's grey frames span its own 16-bit range, not the first one's 12 bits.
TEST_F(AcquireTest, ACameraOfAnotherBitDepthInTheSameProcessGetsItsOwnGreyRange) {
  ASSERT_NO_FATAL_FAILURE(start());
  acquire();
  ASSERT_EQ(release(), 0);
  ASSERT_NO_FATAL_FAILURE(open("mono16-512"));
  std::vector<int32_t> s = settings();
  s[DISPLAY_MAX] = 65535;
  ASSERT_EQ(setUp(s), 0);
  ASSERT_EQ(run(), 0);
  std::vector<int16_t> raw = acquire();
  jbyteArray grey = jni.newBytes(pixelCount());
  ASSERT_EQ(lib->Acquire8(jni.env(), nullptr, grey, JNI_FALSE), 0);
  std::vector<int8_t> levels = jni.bytes(grey);
  size_t wrong = 0;
  for (size_t i = 0; i < pixelCount(); i++)
    wrong += static_cast<uint8_t>(levels[i]) != rampLevel(static_cast<uint16_t>(raw[i]), 0, 65535);
  EXPECT_EQ(wrong, 0u) << "grey levels off the 16-bit display range";
}

TEST_F(AcquireTest, MonochromeFrameInGreyFollowsTheDisplayRangeAndInPseudoColourIsNotGrey) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<int16_t> raw = acquire();
  const size_t n = pixelCount();

  // The same frame, without a new one, through the grey table (display 0..4095).
  jbyteArray grey = jni.newBytes(n);
  ASSERT_EQ(lib->Acquire8(jni.env(), nullptr, grey, JNI_FALSE), 0);
  std::vector<int8_t> levels = jni.bytes(grey);
  size_t wrong = 0;
  for (size_t i = 0; i < n; i++) wrong += static_cast<uint8_t>(levels[i]) != rampLevel(static_cast<uint16_t>(raw[i]) >> 4, 0, 4095);
  EXPECT_EQ(wrong, 0u) << "grey levels off the display range 0..4095";

  // Pseudo-colour: a colour for each grey level, never a grey.
  jintArray rgb = jni.newInts(std::vector<int32_t>(n, 0));
  ASSERT_EQ(lib->AcquireRGB(jni.env(), nullptr, rgb, JNI_FALSE), 0);
  std::vector<int32_t> colours = jni.ints(rgb);
  std::map<int, int32_t> colourOfLevel;
  size_t greys = 0, inconsistent = 0;
  for (size_t i = 0; i < n; i++) {
    const uint32_t c = static_cast<uint32_t>(colours[i]);
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    greys += (r == g && g == b) || (c >> 24) != 0;
    auto [it, inserted] = colourOfLevel.emplace(static_cast<uint8_t>(levels[i]), colours[i]);
    inconsistent += !inserted && it->second != colours[i];
  }
  EXPECT_EQ(greys, 0u) << "a monochrome camera gives pseudo-colour";
  EXPECT_EQ(inconsistent, 0u) << "pseudo-colour follows the grey level of the same range";
  EXPECT_GT(colourOfLevel.size(), 20u);

  // The display range measured on this frame over the whole image: the
  // limits cut 50 pixels off each end of the frame's histogram of counts.
  std::vector<int64_t> histogram(4096, 0);
  for (size_t i = 0; i < n; i++) histogram[static_cast<uint16_t>(raw[i]) >> 4]++;
  int low = 0, high = 4095;
  for (int64_t bin = 0, sum = 0; bin < 4095; bin++)
    if ((sum += histogram[bin]) > 50) { low = static_cast<int>(bin); break; }
  for (int64_t bin = 4095, sum = 0; bin >= 0; bin--)
    if ((sum += histogram[bin]) > 50) { high = static_cast<int>(bin); break; }
  ASSERT_LT(low, high);
  std::vector<int32_t> limits =
      jni.ints(lib->AutoMinMax(jni.env(), nullptr, 0, jni.newInts({0, 0, imageWidth(), imageHeight()})));
  EXPECT_EQ(limits, (std::vector<int32_t>{low, high}));
  // ... and they reach the grey table.
  ASSERT_EQ(lib->Acquire8(jni.env(), nullptr, grey, JNI_FALSE), 0);
  levels = jni.bytes(grey);
  wrong = 0;
  for (size_t i = 0; i < n; i++) wrong += static_cast<uint8_t>(levels[i]) != rampLevel(static_cast<uint16_t>(raw[i]) >> 4, low, high);
  EXPECT_EQ(wrong, 0u) << "grey levels off the measured range " << low << ".." << high;
}

// Mean red, green and blue of a rectangle of a 0x00RRGGBB frame.
struct Means {
  double r = 0, g = 0, b = 0;
};
Means meansOf(const std::vector<int32_t> &colours, int width, int x0, int y0, int w, int h) {
  Means m;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) {
      const uint32_t c = static_cast<uint32_t>(colours[static_cast<size_t>(y) * width + x]);
      m.r += c >> 16 & 0xFF, m.g += c >> 8 & 0xFF, m.b += c & 0xFF;
    }
  const double count = static_cast<double>(w) * h;
  m.r /= count, m.g /= count, m.b /= count;
  return m;
}

TEST_F(AcquireTest, ColourFrameOfAGreyPatchTurnsNeutralAfterWhiteBalance) {
  ASSERT_NO_FATAL_FAILURE(start("color12-p1"));
  // Inside the chart's neutral patch of reflectance 0.59 (second in the
  // bottom row: 31-39 % of the width, 61-69 % of the height).
  const int x0 = imageWidth() * 33 / 100, y0 = imageHeight() * 63 / 100;
  const int w = imageWidth() * 4 / 100, h = imageHeight() * 4 / 100;
  jintArray rgb = jni.newInts(std::vector<int32_t>(pixelCount(), 0));
  ASSERT_EQ(lib->AcquireRGB(jni.env(), nullptr, rgb, JNI_TRUE), 0);
  Means before = meansOf(jni.ints(rgb), imageWidth(), x0, y0, w, h);
  // The camera's light is tinted 1.18 : 1 : 0.82.
  EXPECT_GT(before.r, before.g * 1.1) << before.r << " " << before.g << " " << before.b;
  EXPECT_LT(before.b, before.g * 0.9) << before.r << " " << before.g << " " << before.b;

  std::vector<int32_t> balance = jni.ints(lib->WhiteBalance(jni.env(), nullptr, jni.newInts({x0, y0, w, h})));
  ASSERT_EQ(balance.size(), 3u);
  EXPECT_NEAR(balance[0], 100 / 1.18, 3);
  EXPECT_EQ(balance[1], 100);
  EXPECT_NEAR(balance[2], 100 / 0.82, 3);

  ASSERT_EQ(lib->AcquireRGB(jni.env(), nullptr, rgb, JNI_FALSE), 0);
  Means after = meansOf(jni.ints(rgb), imageWidth(), x0, y0, w, h);
  EXPECT_NEAR(after.r, after.g, after.g * 0.03) << after.r << " " << after.g << " " << after.b;
  EXPECT_NEAR(after.b, after.g, after.g * 0.03) << after.r << " " << after.g << " " << after.b;
}

// ---- Failures ------------------------------------------------------------------------

struct FailingStep {
  const char *entryPoint;
  std::vector<LogRecord> records;
  const char *message;
};

class AcquireStep : public AcquireTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(AcquireStep, FailureIsReportedAndLeavesTheArray) {
  const FailingStep &step = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  stage.sim(std::string("fault ") + step.entryPoint + " 0x80231234");
  jshortArray array = jni.newShorts(pixelCount(), 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = lib->Acquire(jni.env(), nullptr, array, JNI_TRUE); });
  EXPECT_EQ(result, kAcquireFailed);
  EXPECT_EQ(o.records, step.records) << describe(o);
  ASSERT_FALSE(o.calls.empty());
  EXPECT_EQ(o.entryPoints().back(), step.entryPoint) << "nothing after the failing step";
#ifndef _WIN32
  EXPECT_EQ(o.box, box("Error", step.message));
#endif
  EXPECT_EQ(jni.shorts(array), std::vector<int16_t>(pixelCount(), 0x1234));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AcquireStep,
    ::testing::Values(FailingStep{"Kavri_ForceTrigger",
                                  {{0, "Acquire"}, {kFault, "---Acquire / ForceTrigger"}},
                                  "Kavri_ForceTrigger error(hex): 80231234\n"},
                      FailingStep{"Kavri_AddBuffer",
                                  {{0, "Acquire"},
                                   {0, "Acquire Triggermode Softwaretrigger"},
                                   {kFault, "---Acquire / AddBuffer"}},
                                  "Kavri_AddBuffer error: 80231234\n"}),
    [](const ::testing::TestParamInfo<FailingStep> &info) { return std::string(info.param.entryPoint); });

// Frames are exposed but never reach the buffer: the wait ends after the
// exposure time (1 ms) plus 5 s, without a message box.
TEST_F(AcquireTest, TimeOutIsLoggedWithoutABox) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<int32_t> s = settings();
  s[EXPOSURE_TIME] = 1;
  ASSERT_EQ(setUp(s), 0);
  ASSERT_EQ(run(), 0);
  stage.sim("set deliver-frames 0");
  jshortArray array = jni.newShorts(pixelCount(), 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = lib->Acquire(jni.env(), nullptr, array, JNI_TRUE); });
  EXPECT_EQ(result, kAcquireFailed);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"},
                                               {0, "Acquire Triggermode Softwaretrigger"},
                                               {0, "Acquire waiting exp+5000"},
                                               {0x102, "---Acquire / timeout"},
                                               {0, "Acquire successful"}}))
      << describe(o);
  EXPECT_EQ(o.box, "");
  EXPECT_EQ(jni.shorts(array), std::vector<int16_t>(pixelCount(), 0x1234));
}

// Before any SetUpCamera there is no buffer event: the wait fails at once.
TEST_F(AcquireTest, WaitWithoutABufferEventFailsWithABox) {
  ASSERT_NO_FATAL_FAILURE(open());
  jshortArray array = jni.newShorts(16, 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = lib->Acquire(jni.env(), nullptr, array, JNI_FALSE); });
  EXPECT_EQ(result, kAcquireFailed);
  EXPECT_TRUE(o.calls.empty()) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"},
                                               {0, "Acquire waiting exp+5000"},
                                               {0xFFFFFFFFu, "---Acquire / failed"},
                                               {0, "Acquire successful"}}))
      << describe(o);
#ifndef _WIN32
  EXPECT_EQ(o.box, box("Error", "Wait for buffer event failed: 6\n"));  // invalid handle
#endif
  EXPECT_EQ(jni.shorts(array), std::vector<int16_t>(16, 0x1234));
}

// ---- Refusals ------------------------------------------------------------------------

class AcquireRefusal : public AcquireTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(AcquireRefusal, WithoutTheSdkNothingIsCalled) {
  const Delivery d = GetParam();
  stage.sim("trace on");
  jarray array = newArray(d, 64);
  // Before InitCamera.
  EXPECT_EQ(deliver(d, array, true), kAcquireFailed);
  EXPECT_EQ(stage.sim("trace get"), "");
  // After ReleaseCamera.
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(release(), 0);
  int32_t result = 0;
  Outcome o = watch([&] { result = deliver(d, array, true); });
  EXPECT_EQ(result, kAcquireFailed);
  EXPECT_TRUE(o.calls.empty()) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"}, {kNotBound, "---Acquire / CameraSdkNotBound"}}));
  EXPECT_EQ(contents(d, array), contents(d, newArray(d, 64)));
}

TEST_P(AcquireRefusal, AnArrayShorterThanTheImageIsRefusedBeforeAnythingIsSent) {
  const Delivery d = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  for (bool isNull : {false, true}) {
    SCOPED_TRACE(isNull ? "null" : "one element short");
    jarray array = isNull ? nullptr : newArray(d, pixelCount() - 1);
    int32_t result = 0;
    Outcome o = watch([&] { result = deliver(d, array, true); });
    EXPECT_EQ(result, kArrayTooShort);
    EXPECT_TRUE(o.calls.empty()) << describe(o);
    EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"}, {kArrayTooShort, "---Acquire / ArrayTooShort"}}));
    if (!isNull) EXPECT_TRUE(contents(d, array) == contents(d, newArray(d, pixelCount() - 1)));
  }
  // A longer one is fine: only the image's elements are written.
  jarray longer = newArray(d, pixelCount() + 5);
  EXPECT_EQ(deliver(d, longer, true), 0);
  std::vector<int64_t> values = contents(d, longer);
  std::vector<int64_t> untouched = contents(d, newArray(d, 5));
  EXPECT_TRUE(std::equal(values.end() - 5, values.end(), untouched.begin()));
  EXPECT_FALSE(std::equal(values.begin(), values.begin() + 5, untouched.begin())) << "the frame was written";
}

INSTANTIATE_TEST_SUITE_P(Deliveries, AcquireRefusal, ::testing::Values(Delivery::Raw, Delivery::Grey, Delivery::Colour),
                         [](const ::testing::TestParamInfo<Delivery> &info) { return std::string(nameOf(info.param)); });

}  // namespace
