// The display tables through the converter-table seam: the library's own
// arithmetic (colour limits, phase codes) and which tables it creates and sets,
// with fake converter entry points that record their arguments. Runs on both
// targets, so the Windows build's double arithmetic is checked too.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "session.h"

namespace {

struct ColorSet {
  KavriLut lut;
  int32_t lows[3];
  int32_t highs[3];
  int32_t flags;
  double gamma, colorParam;
};
struct RangeSet {
  KavriLut lut;
  int32_t low, high, flags;
  double gamma;
};
struct Created {
  char kind;  // 'c', 'b', 'p'
  int32_t bitDepth, outMin, outMax, flags;
};

// What the fakes saw, and what their creations answer.
std::vector<ColorSet> colorSets;
std::vector<RangeSet> rangeSets;
std::vector<Created> created;
char tables[3][64];  // the handles the fakes hand out
bool createFails = false;

KavriLut create(char kind, KavriLut table, int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags) {
  created.push_back({kind, bitDepth, outMin, outMax, flags});
  return createFails ? nullptr : table;
}
KavriLut KAVRI_CALL fakeCreateColor(int32_t d, int32_t lo, int32_t hi, int32_t f) { return create('c', tables[0], d, lo, hi, f); }
KavriLut KAVRI_CALL fakeCreateBw(int32_t d, int32_t lo, int32_t hi, int32_t f) { return create('b', tables[1], d, lo, hi, f); }
KavriLut KAVRI_CALL fakeCreatePseudo(int32_t d, int32_t lo, int32_t hi, int32_t f) { return create('p', tables[2], d, lo, hi, f); }
int32_t KAVRI_CALL fakeSetColor(KavriLut lut, int32_t rl, int32_t gl, int32_t bl, int32_t rh, int32_t gh, int32_t bh,
                                int32_t flags, double gamma, double param) {
  colorSets.push_back({lut, {rl, gl, bl}, {rh, gh, bh}, flags, gamma, param});
  return 0;
}
std::vector<std::pair<char, KavriLut>> deleted;
int32_t KAVRI_CALL fakeDeleteColor(KavriLut lut) { return deleted.push_back({'c', lut}), 0; }
int32_t KAVRI_CALL fakeDeleteBw(KavriLut lut) { return deleted.push_back({'b', lut}), 0; }
int32_t KAVRI_CALL fakeDeletePseudo(KavriLut lut) { return deleted.push_back({'p', lut}), 0; }
int32_t KAVRI_CALL fakeSetRange(KavriLut lut, int32_t low, int32_t high, int32_t flags, double gamma) {
  rangeSets.push_back({lut, low, high, flags, gamma});
  return 0;
}

class DisplayTables : public ::testing::Test {
 protected:
  void SetUp() override {
    colorSets.clear();
    rangeSets.clear();
    created.clear();
    deleted.clear();
    createFails = false;
    converter = ConverterTable{};
    converter.CREATE_COLORLUT_EX = fakeCreateColor;
    converter.CREATE_BWLUT_EX = fakeCreateBw;
    converter.CREATE_PSEUDOLUT_EX = fakeCreatePseudo;
    converter.CONVERT_SET_COL_EX = fakeSetColor;
    converter.CONVERT_SET_EX = fakeSetRange;
    converter.DELETE_COLORLUT_EX = fakeDeleteColor;
    converter.DELETE_BWLUT_EX = fakeDeleteBw;
    converter.DELETE_PSEUDOLUT_EX = fakeDeletePseudo;
    session.converterBound = true;
    session.colorLut = session.bwLut = session.pseudoLut = nullptr;
    session.cameraDescription.bitDepth = 12;
    session.gamma = 1.5;
    session.colorLutParam = 80.0;
  }
};

struct LimitsCase {
  uint16_t bitDepth;
  int32_t red, green, blue, high;
  int32_t expected[3];
};

class ColorLimits : public DisplayTables, public ::testing::WithParamInterface<LimitsCase> {};

TEST_P(ColorLimits, FollowTheBalanceAndStayInsideTheSensorRange) {
  const LimitsCase &c = GetParam();
  session.cameraDescription.bitDepth = c.bitDepth;
  UpdateColorLut(c.red, c.green, c.blue, 1234, c.high);
  ASSERT_EQ(colorSets.size(), 1u);
  const ColorSet &set = colorSets[0];
  EXPECT_EQ(set.highs[0], c.expected[0]);
  EXPECT_EQ(set.highs[1], c.expected[1]);
  EXPECT_EQ(set.highs[2], c.expected[2]);
  // The fixed low limits and flags, whatever the low display limit.
  EXPECT_EQ(set.lows[0], 50);
  EXPECT_EQ(set.lows[1], 50);
  EXPECT_EQ(set.lows[2], 50);
  EXPECT_EQ(set.flags, 0);
  EXPECT_EQ(set.gamma, 1.5);
  EXPECT_EQ(set.colorParam, 80.0);
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Balances, ColorLimits,
    ::testing::Values(
        LimitsCase{12, 100, 100, 100, 4095, {4095, 4095, 4095}},
        LimitsCase{12, 50, 100, 100, 4095, {4095, 2047, 2047}},   // red scaled to the range
        LimitsCase{12, 50, 100, 25, 4095, {2047, 1023, 4095}},    // blue the larger
        LimitsCase{12, 120, 100, 80, 3000, {2500, 3000, 3750}},   // inside the range: no scale
        LimitsCase{12, 87, 100, 100, 4095, {4094, 3562, 3562}},   // each step rounded to double
        LimitsCase{12, 50, 100, 50, 4095, {8190, 4095, 8190}},    // red equal to blue: never scaled
        LimitsCase{12, 100, 150, 100, 4095, {6142, 4095, 6142}},
        LimitsCase{14, 50, 100, 100, 16383, {16383, 8191, 8191}},
        // A red or blue of 0 or below counts as equal to green: no division by zero.
        LimitsCase{12, 0, 100, 100, 4095, {4095, 4095, 4095}},
        LimitsCase{12, 100, 100, -5, 4095, {4095, 4095, 4095}},
        LimitsCase{12, 0, 100, 50, 4095, {2047, 2047, 4095}},
        // Limits beyond 32 bits saturate instead of overflowing the conversion.
        LimitsCase{16, 1, kMax, 1, kMax, {kMax, kMax, kMax}}));

TEST_F(DisplayTables, EachTableIsCreatedOnceWithTheSensorDepth) {
  session.cameraDescription.bitDepth = 14;
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(10, 4000);
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(20, 3000);
  ASSERT_EQ(created.size(), 3u);
  const char kinds[] = {'c', 'b', 'p'};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(created[i].kind, kinds[i]);
    EXPECT_EQ(created[i].bitDepth, 14);
    EXPECT_EQ(created[i].outMin, 0);
    EXPECT_EQ(created[i].outMax, 255);
    EXPECT_EQ(created[i].flags, 1);
  }
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(colorSets.size(), 2u);
  EXPECT_EQ(colorSets[1].lut, tables[0]);
}

// A camera of another bit depth in the same process: its frames must span
// its own range, so the tables of the first are deleted and made anew.
TEST_F(DisplayTables, ACameraOfAnotherBitDepthGetsTablesOfItsOwn) {
  session.cameraDescription.bitDepth = 12;
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(0, 4095);
  created.clear();
  session.cameraDescription.bitDepth = 16;
  UpdateColorLut(100, 100, 100, 0, 65535);
  UpdateBwLuts(0, 65535);
  EXPECT_EQ(deleted, (std::vector<std::pair<char, KavriLut>>{{'c', tables[0]}, {'b', tables[1]}, {'p', tables[2]}}));
  ASSERT_EQ(created.size(), 3u);
  for (const Created &table : created) EXPECT_EQ(table.bitDepth, 16);
  // The colour limits follow the 16-bit range.
  EXPECT_EQ(colorSets.back().highs[0], 65535);
}

TEST_F(DisplayTables, RangeAndGammaGoToTheGreyTableAndThePseudoColourTablePlus8) {
  UpdateBwLuts(100, 3000);
  ASSERT_EQ(rangeSets.size(), 2u);
  EXPECT_EQ(rangeSets[0].lut, static_cast<KavriLut>(tables[1]));
  EXPECT_EQ(rangeSets[1].lut, static_cast<KavriLut>(tables[2] + 8));
  for (const RangeSet &set : rangeSets) {
    EXPECT_EQ(set.low, 100);
    EXPECT_EQ(set.high, 3000);
    EXPECT_EQ(set.flags, 0);
    EXPECT_EQ(set.gamma, 1.5);
  }
}

TEST_F(DisplayTables, ATableNotCreatedIsTriedAgainAndNothingIsSetMeanwhile) {
  createFails = true;
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(0, 4095);
  EXPECT_TRUE(colorSets.empty());
  EXPECT_TRUE(rangeSets.empty());
  // Without a grey table the pseudo-colour table is not even tried.
  EXPECT_EQ(created.size(), 2u);
  createFails = false;
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(0, 4095);
  EXPECT_EQ(colorSets.size(), 1u);
  EXPECT_EQ(rangeSets.size(), 2u);
}

TEST_F(DisplayTables, NothingIsCalledWhileTheConverterIsNotBound) {
  session.converterBound = false;
  converter = ConverterTable{};  // a call would crash
  UpdateColorLut(100, 100, 100, 0, 4095);
  UpdateBwLuts(0, 4095);
  EXPECT_EQ(session.colorLut, nullptr);
  EXPECT_EQ(session.bwLut, nullptr);
}

TEST(BayerPattern, PhaseCodeByPatternAndOriginParity) {
  // Rows: pattern codes 1-4; columns: (x, y) = (even, even), (odd, even), (even, odd), (odd, odd).
  const int32_t expected[4][4] = {{0x03000002, 0x02000002, 0x01000002, 0x00000002},
                                  {0x02000002, 0x03000002, 0x00000002, 0x01000002},
                                  {0x01000002, 0x00000002, 0x03000002, 0x02000002},
                                  {0x00000002, 0x01000002, 0x02000002, 0x03000002}};
  const int32_t origins[4][2] = {{2, 4}, {1, 0}, {10, 7}, {1, 1}};
  for (uint16_t code = 1; code <= 4; code++) {
    session.cameraDescription.colorPattern = code;
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(GetBayerPattern(origins[i][0], origins[i][1]), expected[code - 1][i]) << "code " << code << " origin " << i;
  }
  // Codes outside 1-4 count as 1; only the low four bits count.
  for (uint16_t code : {0, 5, 15}) {
    session.cameraDescription.colorPattern = code;
    EXPECT_EQ(GetBayerPattern(1, 1), 0x00000002) << code;
  }
  session.cameraDescription.colorPattern = 0x12;
  EXPECT_EQ(GetBayerPattern(0, 0), 0x02000002);
}

}  // namespace
