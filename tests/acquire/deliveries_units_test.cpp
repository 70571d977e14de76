// The three deliveries' use of the converter, through the converter table
// seam: which conversion gets which mode, table and frame, that a failing
// conversion is no failure of the acquisition, and that a buffer smaller than
// the image is never read. The frame is "already there": its event is set,
// so an acquisition without a new frame only waits on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace {

struct Conversion {
  char kind;  // 'g' grey, 'c' colour, 'p' pseudo-colour
  int32_t mode, width, height;
  const uint16_t *source;
  void *destination;
  KavriLut lut;
};

std::vector<Conversion> conversions;
int32_t conversionResult = 0;
char tables[3][64];

int32_t record(char kind, int32_t mode, int32_t w, int32_t h, const uint16_t *src, void *dst, KavriLut lut) {
  conversions.push_back({kind, mode, w, h, src, dst, lut});
  return conversionResult;
}
int32_t KAVRI_CALL fakeGrey(int32_t m, int32_t w, int32_t h, const uint16_t *s, void *d, KavriLut l) { return record('g', m, w, h, s, d, l); }
int32_t KAVRI_CALL fakeColour(int32_t m, int32_t w, int32_t h, const uint16_t *s, void *d, KavriLut l) { return record('c', m, w, h, s, d, l); }
int32_t KAVRI_CALL fakePseudo(int32_t m, int32_t w, int32_t h, const uint16_t *s, void *d, KavriLut l) { return record('p', m, w, h, s, d, l); }

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    conversions.clear();
    conversionResult = 0;
    converter = ConverterTable{};
    converter.CONV_BUF_12TO8_EX = fakeGrey;
    converter.CONV_BUF_12TOCOL_EX = fakeColour;
    converter.CONV_BUF_12TOPSEUDO_EX = fakePseudo;
    sdk = CameraSdkTable{};  // without a new frame nothing may be called
    session.sdkBound = true;
    session.converterBound = true;
    session.colorLut = tables[0];
    session.bwLut = tables[1];
    session.pseudoLut = tables[2];
    session.bayerPattern = 0x01000002;
    session.exposureTime = 10;
    frame.assign(8, 0x1230);
    session.imageWidth = 4;
    session.imageHeight = 2;
    session.imageBuffer = frame.data();
    session.imageBufferSize = 16;
    event = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // the frame has arrived
    ASSERT_NE(event, nullptr);
    session.bufferEvent = event;
  }
  void TearDown() override {
    session.imageBuffer = nullptr;
    session.bufferEvent = nullptr;
    CloseHandle(event);
  }
  std::vector<uint16_t> frame;
  HANDLE event = nullptr;
};

TEST_F(Delivery, GreyGoesThroughTheGreyTable) {
  std::vector<int8_t> pixels(8, 0);
  EXPECT_EQ(AcquireGrey(pixels, false), 0);
  ASSERT_EQ(conversions.size(), 1u);
  const Conversion &c = conversions[0];
  EXPECT_EQ(c.kind, 'g');
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.width, 4);
  EXPECT_EQ(c.height, 2);
  EXPECT_EQ(c.source, frame.data());
  EXPECT_EQ(c.destination, static_cast<void *>(pixels.data()));
  EXPECT_EQ(c.lut, static_cast<KavriLut>(tables[1]));
}

struct SensorCase {
  uint16_t sensorType;
  char kind;
  int32_t mode;
  int table;
};

class ColourDelivery : public Delivery, public ::testing::WithParamInterface<SensorCase> {};

// Bit 0 of the sensor type alone decides: colour with the ROI's phase code,
// or pseudo-colour (mode 18) on a monochrome sensor.
TEST_P(ColourDelivery, ConversionFollowsTheSensorType) {
  const SensorCase &s = GetParam();
  session.cameraDescription.sensorType = s.sensorType;
  std::vector<int32_t> pixels(8, 0);
  EXPECT_EQ(AcquireColour(pixels, false), 0);
  ASSERT_EQ(conversions.size(), 1u);
  const Conversion &c = conversions[0];
  EXPECT_EQ(c.kind, s.kind);
  EXPECT_EQ(c.mode, s.mode);
  EXPECT_EQ(c.width, 4);
  EXPECT_EQ(c.height, 2);
  EXPECT_EQ(c.source, frame.data());
  EXPECT_EQ(c.destination, static_cast<void *>(pixels.data()));
  EXPECT_EQ(c.lut, static_cast<KavriLut>(tables[s.table]));
}

INSTANTIATE_TEST_SUITE_P(SensorTypes, ColourDelivery,
                         ::testing::Values(SensorCase{0, 'p', 18, 2}, SensorCase{1, 'c', 0x01000002, 0},
                                           SensorCase{2, 'p', 18, 2}, SensorCase{3, 'c', 0x01000002, 0}),
                         [](const ::testing::TestParamInfo<SensorCase> &info) {
                           return "Type" + std::to_string(info.param.sensorType);
                         });

// A conversion that did not happen leaves the array as it was: answered,
// never 0, so an old picture is not taken for the new frame.
TEST_F(Delivery, FailingConversionIsAnswered) {
  conversionResult = -3;
  std::vector<int8_t> grey(8, 0);
  EXPECT_EQ(AcquireGrey(grey, false), -3);
  std::vector<int32_t> colour(8, 0);
  session.cameraDescription.sensorType = 1;
  EXPECT_EQ(AcquireColour(colour, false), -3);
  session.cameraDescription.sensorType = 0;
  EXPECT_EQ(AcquireColour(colour, false), -3);
  // Without a converter there is nothing to convert with.
  conversionResult = 0;
  session.converterBound = false;
  EXPECT_EQ(AcquireGrey(grey, false), 1);
  EXPECT_EQ(AcquireColour(colour, false), 1);
}

// A buffer left smaller than the image by a failed allocation is not read.
TEST_F(Delivery, FrameBufferSmallerThanTheImageIsNeverRead) {
  session.imageBufferSize = 14;
  std::vector<int16_t> raw(8, 7);
  EXPECT_EQ(AcquireRaw(raw, false), static_cast<int32_t>(0xA0133005u));
  EXPECT_EQ(session.lastResult, 0x000A0007);
  EXPECT_EQ(raw, std::vector<int16_t>(8, 7));
  std::vector<int8_t> grey(8, 0);
  EXPECT_EQ(AcquireGrey(grey, false), static_cast<int32_t>(0xA0133005u));
  std::vector<int32_t> colour(8, 0);
  EXPECT_EQ(AcquireColour(colour, false), static_cast<int32_t>(0xA0133005u));
  EXPECT_TRUE(conversions.empty());
  // The whole image fits: delivered.
  session.imageBufferSize = 16;
  EXPECT_EQ(AcquireRaw(raw, false), 0);
  EXPECT_EQ(raw, std::vector<int16_t>(8, 0x1230));
}

// The frame wait: the exposure in ms by its timebase (ns, us, ms), rounded
// up, plus 5000; never 0 for a positive exposure, never INFINITE.
TEST(FrameWait, ExposureInMillisecondsByItsTimebasePlusTheMargin) {
  struct Case {
    int32_t exposure, timebase;
    uint32_t wait;
  };
  for (const Case &c : std::vector<Case>{
           {10, 2, 5010},
           {0, 2, 5000},
           {1, 0, 5001},               // 1 ns rounds up to 1 ms
           {1000000, 0, 5001},
           {1000001, 0, 5002},
           {999, 1, 5001},
           {1000000, 1, 6000},          // 1 s in us: not 1,005 s
           {-1, 2, 5000},              // negative: no wrap to INFINITE
           {-5000, 2, 5000},           // and never a wait of 0
           {INT32_MIN, 1, 5000},
           {INT32_MAX, 2, 0x7FFFFFFFu},  // saturates far below INFINITE
           {INT32_MAX, 1, 2147484 + 5000},
           {20, 65536 + 1, 5001},      // the timebase as its 16 bits sent: us
           {20, 7, 5020},              // unknown codes count as ms
       }) {
    SCOPED_TRACE(std::to_string(c.exposure) + " in timebase " + std::to_string(c.timebase));
    EXPECT_EQ(FrameWaitTimeout(c.exposure, c.timebase), c.wait);
  }
}

}  // namespace
