// AutoMinMax and WhiteBalance on frames of our own, through the converter
// table seam: fake converter entry points record what the library hands
// them. The frame is set straight into the session, as SetUpCamera and an
// acquisition would leave it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace {

// ---- Fake converter ------------------------------------------------------------------

struct RangeSet {
  KavriLut lut;
  int32_t low, high;
};
struct ColourSet {
  int32_t highs[3];
};
struct BalanceCall {
  int32_t phase, width, height;
  std::vector<uint16_t> block;
  KavriLut lut;
  int32_t mode, lowPercent, highPercent, limit;
};

std::vector<RangeSet> rangeSets;
std::vector<ColourSet> colourSets;
std::vector<BalanceCall> balanceCalls;
int32_t balanceResult = 0;
int16_t balanceOut[3] = {100, 100, 100};
char tables[3][64];  // the handles the fakes create

KavriLut KAVRI_CALL fakeCreateColour(int32_t, int32_t, int32_t, int32_t) { return tables[0]; }
KavriLut KAVRI_CALL fakeCreateBw(int32_t, int32_t, int32_t, int32_t) { return tables[1]; }
KavriLut KAVRI_CALL fakeCreatePseudo(int32_t, int32_t, int32_t, int32_t) { return tables[2]; }
int32_t KAVRI_CALL fakeDelete(KavriLut) { return 0; }  // tables of another bit depth go
int32_t KAVRI_CALL fakeSetRange(KavriLut lut, int32_t low, int32_t high, int32_t, double) {
  rangeSets.push_back({lut, low, high});
  return 0;
}
int32_t KAVRI_CALL fakeSetColour(KavriLut, int32_t, int32_t, int32_t, int32_t rh, int32_t gh, int32_t bh, int32_t,
                                 double, double) {
  colourSets.push_back({{rh, gh, bh}});
  return 0;
}
// Keeps a copy of the block as it is during the call.
int32_t KAVRI_CALL fakeAutoBalance(int32_t phase, int32_t width, int32_t height, const uint16_t *pixels, KavriLut lut,
                                   int32_t mode, int32_t lowPercent, int32_t highPercent, int32_t limit, int16_t *red,
                                   int16_t *green, int16_t *blue) {
  BalanceCall call{phase, width, height, {}, lut, mode, lowPercent, highPercent, limit};
  if (width > 0 && height > 0) call.block.assign(pixels, pixels + static_cast<size_t>(width) * height);
  balanceCalls.push_back(std::move(call));
  // Written even when failing: the library must not take them then.
  *red = balanceOut[0], *green = balanceOut[1], *blue = balanceOut[2];
  return balanceResult;
}

// A frame of our own in the session, as an acquisition leaves it.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rangeSets.clear();
    colourSets.clear();
    balanceCalls.clear();
    balanceResult = 0;
    converter = ConverterTable{};
    converter.CREATE_COLORLUT_EX = fakeCreateColour;
    converter.CREATE_BWLUT_EX = fakeCreateBw;
    converter.CREATE_PSEUDOLUT_EX = fakeCreatePseudo;
    converter.DELETE_COLORLUT_EX = converter.DELETE_BWLUT_EX = converter.DELETE_PSEUDOLUT_EX = fakeDelete;
    converter.CONVERT_SET_EX = fakeSetRange;
    converter.CONVERT_SET_COL_EX = fakeSetColour;
    converter.AUTOBALANCE = fakeAutoBalance;
    session.converterBound = true;
    session.colorLut = tables[0];
    session.bwLut = tables[1];
    session.pseudoLut = tables[2];
    session.gamma = 1.0;
    session.colorLutParam = 100.0;
    session.gainRed = session.gainGreen = session.gainBlue = 100;
    session.displayMin = 0;
    session.displayMax = 4095;
    session.cameraDescription.bitDepth = 12;
    session.cameraDescription.colorPattern = 1;
    useFrame(24, 20, 0x8000);
  }
  void TearDown() override { session.imageBuffer = nullptr; }

  void useFrame(uint16_t width, uint16_t height, uint16_t fill) {
    frame.assign(static_cast<size_t>(width) * height, fill);
    session.imageWidth = width;
    session.imageHeight = height;
    session.imageBuffer = frame.data();
    session.imageBufferSize = static_cast<int32_t>(frame.size() * sizeof(uint16_t));
  }
  uint16_t &pixel(int x, int y) { return frame[static_cast<size_t>(y) * session.imageWidth + x]; }

  std::vector<uint16_t> frame;
};

// ---- AutoMinMax ----------------------------------------------------------------------

// Values laid into a rectangle of the frame row by row, `count` of each.
struct ValueRun {
  uint16_t value;
  int count;
};
struct Patch {
  int x, y, width, height;
  std::vector<ValueRun> runs;
};

struct RangeCase {
  const char *name;
  uint16_t bitDepth;
  Patch patch;                  // the rest of the frame holds 0x8000
  std::vector<int32_t> region;  // x, y, width, height
  int32_t useAreaThreshold;
  int32_t low, high;
};

class DisplayRange : public FrameTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DisplayRange, LimitsComeFromTheRegionsHistogramAndReachTheTables) {
  const RangeCase &c = GetParam();
  session.cameraDescription.bitDepth = c.bitDepth;
  size_t next = 0;
  std::vector<uint16_t> values;
  for (const ValueRun &run : c.patch.runs) values.insert(values.end(), static_cast<size_t>(run.count), run.value);
  ASSERT_EQ(values.size(), static_cast<size_t>(c.patch.width * c.patch.height));
  for (int y = c.patch.y; y < c.patch.y + c.patch.height; y++)
    for (int x = c.patch.x; x < c.patch.x + c.patch.width; x++) pixel(x, y) = values[next++];

  std::array<int32_t, LIMITS_COUNT> limits{-1, -1};
  AutoMinMax(c.useAreaThreshold, c.region, limits);
  EXPECT_EQ(limits[0], c.low);
  EXPECT_EQ(limits[1], c.high);
  EXPECT_EQ(session.displayMin, c.low);
  EXPECT_EQ(session.displayMax, c.high);
  // The grey table and the pseudo-colour table's grey part get the limits as
  // they are; the colour table its upper limit (neutral balance).
  ASSERT_EQ(rangeSets.size(), 2u);
  EXPECT_EQ(rangeSets[0].lut, static_cast<KavriLut>(tables[1]));
  EXPECT_EQ(rangeSets[1].lut, static_cast<KavriLut>(tables[2] + 8));
  for (const RangeSet &set : rangeSets) {
    EXPECT_EQ(set.low, c.low);
    EXPECT_EQ(set.high, c.high);
  }
  ASSERT_EQ(colourSets.size(), 1u);
  EXPECT_EQ(colourSets[0].highs[1], c.high);
}

const std::vector<ValueRun> kThreeGroups = {{160, 40}, {800, 30}, {3200, 30}};  // bins 10, 50, 200

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayRange,
    ::testing::Values(
        // 12 bits: bins of 16 raw values. Fixed threshold 50: the low search
        // passes bin 10 (40) and stops at 50 (70); the high one passes 200
        // (30) and stops at 50 (60).
        RangeCase{"FixedThreshold", 12, {6, 5, 10, 10, kThreeGroups}, {6, 5, 10, 10}, 0, 50, 50},
        RangeCase{"AreaThreshold", 12, {6, 5, 10, 10, kThreeGroups}, {6, 5, 10, 10}, 1, 10, 200},
        // Few pixels past the threshold from either end: limits cross.
        RangeCase{"Inverted", 12, {6, 5, 10, 6, {{160, 30}, {1600, 30}}}, {6, 5, 10, 6}, 0, 100, 10},
        RangeCase{"Saturated", 12, {6, 5, 10, 10, {{0xFFF0, 50}, {0xFFFF, 50}}}, {6, 5, 10, 10}, 0, 0, 4095},
        RangeCase{"FiftyPixelsNeverPassFifty", 12, {6, 5, 10, 5, {{1600, 50}}}, {6, 5, 10, 5}, 0, 0, 4095},
        // Threshold 9 / 10 = 0: the lowest and highest occupied bins.
        RangeCase{"FewerThanTenPixels", 12, {6, 5, 3, 3, {{0x0070, 1}, {0x12C0, 7}, {0xFFF0, 1}}}, {6, 5, 3, 3}, 1, 7, 4095},
        RangeCase{"Uniform", 12, {6, 5, 10, 10, {{1600, 100}}}, {6, 5, 10, 10}, 0, 100, 100},
        RangeCase{"UniformAreaThreshold", 12, {6, 5, 10, 10, {{1600, 100}}}, {6, 5, 10, 10}, 1, 100, 100},
        // 4080..4095 is bin 255, 0..15 bin 0.
        RangeCase{"TopOfBin255", 12, {6, 5, 10, 10, {{4080, 20}, {4095, 31}, {15, 49}}}, {6, 5, 10, 10}, 0, 255, 255},
        RangeCase{"Bin0", 12, {6, 5, 10, 10, {{0, 20}, {15, 31}, {4095, 49}}}, {6, 5, 10, 10}, 0, 0, 0},
        // Clipped to the frame (24 x 20): the threshold is a tenth of what
        // was counted, 80 / 10 and 30 / 10.
        RangeCase{"PastTheEdge", 12, {14, 12, 10, 8, {{80, 9}, {1600, 71}}}, {14, 12, 20, 20}, 1, 5, 100},
        RangeCase{"NegativeOrigin", 12, {0, 0, 6, 5, {{80, 4}, {1600, 26}}}, {-4, -3, 10, 8}, 1, 5, 100},
        // 14 bits: bins of 4 raw values.
        RangeCase{"FourteenBits", 14, {6, 5, 10, 10, {{40003, 51}, {40004, 49}}}, {6, 5, 10, 10}, 0, 10000, 10000},
        // 16 bits: a bin per raw value, up to 65535; a deeper sensor counts as 16 bits.
        RangeCase{"SixteenBits", 16, {6, 5, 10, 10, {{1000, 40}, {30000, 30}, {65535, 30}}}, {6, 5, 10, 10}, 1, 1000, 65535},
        RangeCase{"SixteenBitsFixed", 16, {6, 5, 10, 10, {{1000, 40}, {30000, 30}, {65535, 30}}}, {6, 5, 10, 10}, 0, 30000, 30000},
        RangeCase{"TwentyBitsAsSixteen", 20, {6, 5, 10, 10, {{1000, 40}, {30000, 30}, {65535, 30}}}, {6, 5, 10, 10}, 1, 1000, 65535}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

// A call that measures nothing and leaves everything as it was: what is
// arranged before it, and the region it is given.
struct Unmeasured {
  const char *name;
  std::function<void()> arrange;
  std::vector<int32_t> region;
};

TEST_F(FrameTest, WithoutAFrameOrARegionInItTheLimitsStayAndNothingIsSet) {
  session.displayMin = 7;
  session.displayMax = 3000;
  const std::vector<int32_t> region = {0, 0, 10, 10};
  for (const Unmeasured &c : std::vector<Unmeasured>{
           {"short region", [] {}, {0, 0, 10}},
           {"no region", [] {}, {}},
           {"no frame", [] { session.imageBuffer = nullptr; }, region},
           // A buffer smaller than the image: its allocation failed.
           {"buffer too small", [] { session.imageBufferSize = 2 * 24 * 19; }, region},
           // Nothing of the region in the frame.
           {"empty region", [] {}, {2, 2, 0, 5}},
           {"outside the frame", [] {}, {30, 0, 10, 10}},
           {"negative size", [] {}, {5, 5, -3, 4}},
       }) {
    SCOPED_TRACE(c.name);
    c.arrange();
    std::array<int32_t, LIMITS_COUNT> limits{-1, -1};
    AutoMinMax(0, c.region, limits);
    EXPECT_EQ(limits, (std::array<int32_t, LIMITS_COUNT>{7, 3000}));
    EXPECT_EQ(session.displayMin, 7);
    EXPECT_EQ(session.displayMax, 3000);
    EXPECT_TRUE(rangeSets.empty());
    EXPECT_TRUE(colourSets.empty());
  }
}

// ---- WhiteBalance --------------------------------------------------------------------

class Balance : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    session.displayMin = 0;
    session.displayMax = 3000;
    useFrameNumbered(120, 110);
  }
  // Every pixel tells where it is.
  void useFrameNumbered(uint16_t width, uint16_t height) {
    useFrame(width, height, 0);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) pixel(x, y) = static_cast<uint16_t>(y * 256 + x);
  }
  std::array<int32_t, BALANCE_COUNT> balance(std::vector<int32_t> &region) {
    std::array<int32_t, BALANCE_COUNT> result{-1, -1, -1};
    WhiteBalance(region, result);
    return result;
  }
  // The block the converter must see for the region at (x, y): each row the
  // marker 4078, then the region's pixels from its second column on.
  std::vector<uint16_t> expectedBlock(int x, int y, int width, int height) {
    std::vector<uint16_t> block;
    for (int r = 0; r < height; r++)
      for (int c = 0; c < width; c++) block.push_back(c == 0 ? 4078 : pixel(x + c, y + r));
    return block;
  }
};

TEST_F(Balance, MeasuresTheEvenRegionAndTheResultBecomesTheBalance) {
  balanceOut[0] = 120, balanceOut[1] = 100, balanceOut[2] = 80;
  std::vector<int32_t> region = {3, 5, 101, 99};
  EXPECT_EQ(balance(region), (std::array<int32_t, 3>{120, 100, 80}));
  EXPECT_EQ(region, (std::vector<int32_t>{3, 5, 100, 98})) << "the width and height measured";
  ASSERT_EQ(balanceCalls.size(), 1u);
  const BalanceCall &call = balanceCalls[0];
  EXPECT_EQ(call.phase, 0x03000002);
  EXPECT_EQ(call.width, 100);
  EXPECT_EQ(call.height, 98);
  EXPECT_EQ(call.block, expectedBlock(2, 4, 100, 98));
  EXPECT_EQ(call.lut, static_cast<KavriLut>(tables[0]));
  EXPECT_EQ((std::vector<int32_t>{call.mode, call.lowPercent, call.highPercent, call.limit}),
            (std::vector<int32_t>{0, 2, 98, 30}));
  EXPECT_EQ((std::vector<int32_t>{session.gainRed, session.gainGreen, session.gainBlue}),
            (std::vector<int32_t>{120, 100, 80}));
  // Each channel's upper limit: 3000 x green / its own.
  ASSERT_EQ(colourSets.size(), 1u);
  EXPECT_EQ((std::vector<int32_t>(colourSets[0].highs, colourSets[0].highs + 3)), (std::vector<int32_t>{2500, 3000, 3750}));
  EXPECT_TRUE(rangeSets.empty()) << "the grey tables are not touched";
  EXPECT_EQ(session.displayMax, 3000);
}

TEST_F(Balance, PhaseIsThatOfTheEvenOriginForEachPattern) {
  const int32_t expected[4] = {0x03000002, 0x02000002, 0x01000002, 0x00000002};
  for (uint16_t code = 1; code <= 4; code++) {
    session.cameraDescription.colorPattern = code;
    std::vector<int32_t> region = {3, 5, 20, 20};
    balance(region);
    ASSERT_EQ(balanceCalls.size(), code);
    EXPECT_EQ(balanceCalls.back().phase, expected[code - 1]) << "pattern " << code;
  }
}

TEST_F(Balance, FailingMeasurementGivesTheNeutralBalance) {
  balanceResult = -5;
  balanceOut[0] = 1, balanceOut[1] = 2, balanceOut[2] = 3;
  session.gainRed = 90, session.gainBlue = 110;
  std::vector<int32_t> region = {10, 10, 40, 40};
  EXPECT_EQ(balance(region), (std::array<int32_t, 3>{100, 100, 100}));
  EXPECT_EQ((std::vector<int32_t>{session.gainRed, session.gainGreen, session.gainBlue}),
            (std::vector<int32_t>{100, 100, 100}));
  ASSERT_EQ(colourSets.size(), 1u);
  EXPECT_EQ((std::vector<int32_t>(colourSets[0].highs, colourSets[0].highs + 3)), (std::vector<int32_t>{3000, 3000, 3000}));
}

struct ClipCase {
  const char *name;
  uint16_t frameWidth, frameHeight;
  std::vector<int32_t> region;
  int x, y, width, height;  // what is measured
};

class BalanceClip : public Balance, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(BalanceClip, RegionIsRoundedAndClippedAndTheBlockHasTheMeasuredSize) {
  const ClipCase &c = GetParam();
  useFrameNumbered(c.frameWidth, c.frameHeight);
  balanceOut[0] = 90, balanceOut[1] = 100, balanceOut[2] = 110;
  std::vector<int32_t> region = c.region;
  EXPECT_EQ(balance(region), (std::array<int32_t, 3>{90, 100, 110}));
  EXPECT_EQ(region, (std::vector<int32_t>{c.region[0], c.region[1], c.width, c.height}));
  ASSERT_EQ(balanceCalls.size(), 1u);
  EXPECT_EQ(balanceCalls[0].width, c.width);
  EXPECT_EQ(balanceCalls[0].height, c.height);
  EXPECT_EQ(balanceCalls[0].phase, 0x03000002);
  EXPECT_EQ(balanceCalls[0].block, expectedBlock(c.x, c.y, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BalanceClip,
    ::testing::Values(ClipCase{"OddSizesRoundedDown", 120, 110, {7, 9, 7, 7}, 6, 8, 6, 6},
                      ClipCase{"PastTheEdge", 120, 110, {100, 90, 40, 40}, 100, 90, 20, 20},
                      ClipCase{"NegativeOrigin", 120, 110, {-3, -5, 20, 20}, 0, 0, 18, 16},
                      // An odd frame edge leaves an odd part: rounded down again.
                      ClipCase{"OddFrameEdge", 121, 111, {110, 100, 20, 20}, 110, 100, 10, 10}),
    [](const ::testing::TestParamInfo<ClipCase> &info) { return std::string(info.param.name); });

TEST_F(Balance, WithoutARegionInTheFrameAFrameOrTheConverterTheBalanceStays) {
  session.gainRed = 90, session.gainBlue = 110;
  for (const Unmeasured &c : std::vector<Unmeasured>{
           {"short region", [] {}, {0, 0, 10}},
           {"no region", [] {}, {}},
           {"no frame", [] { session.imageBuffer = nullptr; }, {0, 0, 10, 10}},
           {"no converter", [] { session.converterBound = false; }, {0, 0, 10, 10}},
           // Nothing of the region in the frame, or less than a whole cell.
           {"outside the frame", [] {}, {200, 200, 10, 10}},
           {"before the frame", [] {}, {-20, 0, 10, 10}},
           {"one pixel", [] {}, {10, 10, 1, 1}},
           {"empty", [] {}, {4, 4, 0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    c.arrange();
    std::vector<int32_t> region = c.region;
    EXPECT_EQ(balance(region), (std::array<int32_t, 3>{90, 100, 110}));
    EXPECT_EQ(region, c.region);
  }
  EXPECT_TRUE(balanceCalls.empty());
  EXPECT_TRUE(colourSets.empty());
  EXPECT_EQ((std::vector<int32_t>{session.gainRed, session.gainGreen, session.gainBlue}),
            (std::vector<int32_t>{90, 100, 110}));
}

}  // namespace
