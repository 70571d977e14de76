// The converter's lookup tables through its exports: which handles are
// accepted, the display ramp of CONVERT_SET_EX as seen in 12TO8 output, the
// pseudo-colour map and its +8 alias, and the export lists of the variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "converter_api.h"

using namespace cnvtest;

namespace {

class ConverterTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(cnv.module, nullptr) << "kavricnv.dll not found in " VZ_STAGE_DIR;
  }
  // Grey output for single counts through a table.
  std::vector<uint8_t> Grey(KavriLut lut, const std::vector<uint16_t> &raw) {
    std::vector<uint8_t> out(raw.size(), 0xAA);
    EXPECT_EQ(cnv.CONV_BUF_12TO8_EX(0, static_cast<int32_t>(raw.size()), 1, raw.data(), out.data(), lut),
              KCNV_OK);
    return out;
  }
  const Converter &cnv = StageConverter();
  Tables tables{cnv};
};

// ---- Exports ------------------------------------------------------------------

struct ExportCase {
  const char *dir;
  std::vector<std::string> missing;
};

class ConverterExports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ConverterExports, HasAllNamesButTheOmittedOnes) {
  Converter c = LoadConverter(GetParam().dir);
  ASSERT_NE(c.module, nullptr);
  const auto &missing = GetParam().missing;
#define CNVTEST_CHECK(name, bytes, params, args)                                        \
  {                                                                                     \
    bool omitted = std::find(missing.begin(), missing.end(), #name) != missing.end();   \
    EXPECT_EQ(c.name == nullptr, omitted) << #name;                                     \
  }
  KAVRI_CONVERTER_ENTRY_POINTS(CNVTEST_CHECK, CNVTEST_CHECK)
#undef CNVTEST_CHECK
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ConverterExports,
    ::testing::Values(ExportCase{VZ_STAGE_DIR, {}},
                      ExportCase{VZ_VARIANTS_DIR "/cnv_no_deletebw", {"DELETE_BWLUT_EX"}},
                      ExportCase{VZ_VARIANTS_DIR "/cnv_no_first_last", {"CONV_BUF_12TOCOL_EX", "AUTOBALANCE"}}));

// ---- Creation ------------------------------------------------------------------

TEST_F(ConverterTables, CreatesTablesOnlyForBitDepthsOneToSixteen) {
  for (int32_t depth : {1, 8, 12, 14, 16}) {
    KavriLut bw = cnv.CREATE_BWLUT_EX(depth, 0, 255, 1);
    KavriLut color = cnv.CREATE_COLORLUT_EX(depth, 0, 255, 1);
    KavriLut pseudo = cnv.CREATE_PSEUDOLUT_EX(depth, 0, 255, 1);
    EXPECT_NE(bw, nullptr) << depth;
    EXPECT_NE(color, nullptr) << depth;
    EXPECT_NE(pseudo, nullptr) << depth;
    EXPECT_EQ(cnv.DELETE_BWLUT_EX(bw), KCNV_OK);
    EXPECT_EQ(cnv.DELETE_COLORLUT_EX(color), KCNV_OK);
    EXPECT_EQ(cnv.DELETE_PSEUDOLUT_EX(pseudo), KCNV_OK);
  }
  for (int32_t depth : {-1, 0, 17, 32}) {
    EXPECT_EQ(cnv.CREATE_BWLUT_EX(depth, 0, 255, 1), nullptr) << depth;
    EXPECT_EQ(cnv.CREATE_COLORLUT_EX(depth, 0, 255, 1), nullptr) << depth;
    EXPECT_EQ(cnv.CREATE_PSEUDOLUT_EX(depth, 0, 255, 1), nullptr) << depth;
  }
  // The output range must lie within 0..255 and not be inverted.
  EXPECT_EQ(cnv.CREATE_BWLUT_EX(12, -1, 255, 1), nullptr);
  EXPECT_EQ(cnv.CREATE_BWLUT_EX(12, 0, 256, 1), nullptr);
  EXPECT_EQ(cnv.CREATE_BWLUT_EX(12, 200, 100, 1), nullptr);
}

TEST_F(ConverterTables, NewTableShowsTheFullSensorRangeWithinItsOutputRange) {
  KavriLut full = tables.Bw(12);
  KavriLut narrow = tables.Bw(12, 16, 235);
  const std::vector<uint16_t> raw = {0, 2048 << 4, 4095 << 4};
  EXPECT_EQ(Grey(full, raw), (std::vector<uint8_t>{0, 128, 255}));
  EXPECT_EQ(Grey(narrow, raw), (std::vector<uint8_t>{16, 126, 235}));
}

// ---- Handle checks ---------------------------------------------------------------
// Every entry point that takes a table refuses one that is not a live table of
// its kind, and touches nothing.

TEST_F(ConverterTables, RefusesNullForeignWrongKindAndDeletedTables) {
  KavriLut bw = tables.Bw(12);
  KavriLut color = tables.Color(12);
  KavriLut pseudo = cnv.CREATE_PSEUDOLUT_EX(12, 0, 255, 1);  // deleted below
  KavriLut deleted = cnv.CREATE_COLORLUT_EX(12, 0, 255, 1);
  ASSERT_EQ(cnv.DELETE_COLORLUT_EX(deleted), KCNV_OK);
  int64_t notATable[4] = {};
  KavriLut foreign = notATable;
  KavriLut inside = static_cast<char *>(bw) + 8;  // +8 is an alias only for pseudo tables

  uint16_t src[16] = {};
  uint32_t out[16] = {};
  int16_t r = 0, g = 0, b = 0;
  struct Case {
    const char *label;
    KavriLut forBw, forColor, forPseudo;  // handles of the wrong sort for each kind
  } cases[] = {
      {"null", nullptr, nullptr, nullptr},
      {"foreign", foreign, foreign, foreign},
      {"wrong kind", color, bw, bw},
      {"pseudo where bw", pseudo, pseudo, color},
      {"deleted", deleted, deleted, deleted},
      {"bw + 8", inside, inside, inside},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cnv.CONVERT_SET_EX(c.forBw, 0, 4095, 0, 1.0), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.CONV_BUF_12TO8_EX(0, 4, 4, src, out, c.forBw), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.CONVERT_SET_COL_EX(c.forColor, 50, 50, 50, 4095, 4095, 4095, 0, 1.0, 100.0), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(0x02, 4, 4, src, out, c.forColor), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.AUTOBALANCE(0x02, 4, 4, src, c.forColor, 0, 2, 98, 30, &r, &g, &b), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(18, 4, 4, src, out, c.forPseudo), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.DELETE_BWLUT_EX(c.forBw), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.DELETE_COLORLUT_EX(c.forColor), KCNV_E_HANDLE);
    EXPECT_EQ(cnv.DELETE_PSEUDOLUT_EX(c.forPseudo), KCNV_E_HANDLE);
  }
  EXPECT_EQ(notATable[0], 0) << "a foreign handle was written through";
  // The +8 part of a pseudo table belongs to it and is not deleted on its own.
  EXPECT_EQ(cnv.DELETE_BWLUT_EX(static_cast<char *>(pseudo) + 8), KCNV_E_HANDLE);
  EXPECT_EQ(cnv.DELETE_PSEUDOLUT_EX(pseudo), KCNV_OK);
  EXPECT_EQ(cnv.DELETE_PSEUDOLUT_EX(pseudo), KCNV_E_HANDLE) << "deleted twice";
}

// ---- Display ramp ------------------------------------------------------------------

struct RampCase {
  const char *label;
  int32_t bitDepth, low, high;
  double gamma;
  std::vector<int> counts;
  std::vector<uint8_t> levels;
};

class ConverterRamp : public ConverterTables, public ::testing::WithParamInterface<RampCase> {};

TEST_P(ConverterRamp, MapsCountsToLevels) {
  const RampCase &c = GetParam();
  KavriLut lut = tables.Bw(c.bitDepth);
  ASSERT_NE(lut, nullptr);
  ASSERT_EQ(cnv.CONVERT_SET_EX(lut, c.low, c.high, 0, c.gamma), KCNV_OK);
  std::vector<uint16_t> raw;
  for (int count : c.counts) raw.push_back(static_cast<uint16_t>(count << (16 - c.bitDepth)));
  EXPECT_EQ(Grey(lut, raw), c.levels);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterRamp,
    ::testing::Values(
        RampCase{"linear", 12, 1000, 3000, 1.0, {0, 999, 1000, 2000, 3000, 4095}, {0, 0, 0, 128, 255, 255}},
        RampCase{"gamma2", 12, 1000, 3000, 2.0, {1500, 2000, 2500}, {16, 64, 143}},
        RampCase{"gammaHalf", 12, 1000, 3000, 0.5, {1500, 2000, 2500}, {128, 180, 221}},
        // Equal limits: a step at the limit.
        RampCase{"equal", 12, 2000, 2000, 1.0, {0, 1999, 2000, 4095}, {0, 0, 255, 255}},
        // Inverted limits: an inverted ramp (a negative image).
        RampCase{"inverted", 12, 3000, 1000, 1.0, {0, 1000, 2000, 3000, 4095}, {255, 255, 128, 0, 0}},
        // A gamma that is not a positive number is taken as 1.
        RampCase{"gammaZero", 12, 1000, 3000, 0.0, {2000}, {128}},
        RampCase{"gammaNegative", 12, 1000, 3000, -2.0, {2000}, {128}},
        RampCase{"gammaNaN", 12, 1000, 3000, kNaN, {2000}, {128}},
        // Limits outside the sensor's range only clamp.
        RampCase{"wide", 12, -4095, 8191, 1.0, {0, 4095}, {85, 170}},
        RampCase{"sixteenBit", 16, 0, 65535, 1.0, {0, 32768, 65535}, {0, 128, 255}},
        RampCase{"eightBit", 8, 0, 255, 1.0, {0, 100, 255}, {0, 100, 255}}),
    [](const ::testing::TestParamInfo<RampCase> &info) { return std::string(info.param.label); });

TEST_F(ConverterTables, GreyIgnoresTheBitsBelowTheSensorsCount) {
  KavriLut lut = tables.Bw(12);
  ASSERT_EQ(cnv.CONVERT_SET_EX(lut, 0, 15, 0, 1.0), KCNV_OK);
  // Raw 0x00F0 is count 15; 0x00EF is count 14 with noise in the low nibble.
  EXPECT_EQ(Grey(lut, {0x00F0, 0x00FF, 0x00EF}), (std::vector<uint8_t>{255, 255, 238}));
}

TEST_F(ConverterTables, GreyConvertsAWholeFrameRowByRow) {
  KavriLut lut = tables.Bw(12);
  ASSERT_EQ(cnv.CONVERT_SET_EX(lut, 0, 255, 0, 1.0), KCNV_OK);
  const int w = 7, h = 5;
  std::vector<uint16_t> src(w * h);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint16_t>((i * 7) << 4);
  std::vector<uint8_t> out(w * h + 1, 0xAA);
  ASSERT_EQ(cnv.CONV_BUF_12TO8_EX(0, w, h, src.data(), out.data(), lut), KCNV_OK);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(out[i], std::min(i * 7, 255)) << i;
  EXPECT_EQ(out[w * h], 0xAA) << "wrote past the frame";
}

TEST_F(ConverterTables, ConversionsRefuseBadPointersSizesAndModes) {
  KavriLut bw = tables.Bw(12);
  KavriLut pseudo = tables.Pseudo(12);
  uint16_t src[16] = {};
  uint32_t out[16] = {};
  struct Case {
    const char *label;
    int32_t mode, width, height;
    const uint16_t *src;
    void *dst;
    int32_t expected;
  } cases[] = {
      {"null source", 0, 4, 4, nullptr, out, KCNV_E_POINTER},
      {"null destination", 0, 4, 4, src, nullptr, KCNV_E_POINTER},
      {"zero width", 0, 0, 4, src, out, KCNV_E_SIZE},
      {"negative height", 0, 4, -1, src, out, KCNV_E_SIZE},
      {"unknown mode", 1, 4, 4, src, out, KCNV_E_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cnv.CONV_BUF_12TO8_EX(c.mode, c.width, c.height, c.src, c.dst, bw), c.expected);
    EXPECT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(c.mode == 0 ? 18 : 17, c.width, c.height, c.src, c.dst, pseudo),
              c.expected);
  }
  // Beyond the camera's 16-bit image sizes.
  EXPECT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(18, 65536, 1, src, out, pseudo), KCNV_E_SIZE);
  EXPECT_EQ(cnv.CONV_BUF_12TO8_EX(0, 1, 0x7FFFFFFF, src, out, bw), KCNV_E_SIZE);
}

// ---- Pseudo-colour -------------------------------------------------------------------

TEST_F(ConverterTables, PseudoColourBrightensWithTheCount) {
  KavriLut lut = tables.Pseudo(12);
  std::vector<uint16_t> ramp(4096);
  for (int count = 0; count < 4096; ++count) ramp[count] = static_cast<uint16_t>(count << 4);
  std::vector<uint32_t> out(ramp.size());
  ASSERT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(18, 64, 64, ramp.data(), out.data(), lut), KCNV_OK);
  auto luma = [](uint32_t rgb) { return 0.299 * Red(rgb) + 0.587 * Green(rgb) + 0.114 * Blue(rgb); };
  for (int count = 1; count < 4096; ++count) {
    ASSERT_EQ(out[count] >> 24, 0u) << "TYPE_INT_RGB leaves the top byte 0";
    ASSERT_GE(luma(out[count]), luma(out[count - 1])) << count;
  }
  EXPECT_GT(luma(out[4095]) - luma(out[0]), 150.0);
  // A map, not a grey ramp: the middle is coloured.
  uint32_t middle = out[2048];
  EXPECT_FALSE(Red(middle) == Green(middle) && Green(middle) == Blue(middle));
}

// The library sets the pseudo table's range by passing its handle + 8 to
// CONVERT_SET_EX; the handle itself is not a black-and-white table.
TEST_F(ConverterTables, PseudoRangeIsSetThroughHandlePlusEight) {
  KavriLut lut = tables.Pseudo(12);
  KavriLut levels = static_cast<char *>(lut) + 8;
  const std::vector<uint16_t> raw = {0, 1000 << 4, 2000 << 4, 4095 << 4};
  std::vector<uint32_t> before(4), after(4);
  ASSERT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(18, 4, 1, raw.data(), before.data(), lut), KCNV_OK);

  EXPECT_EQ(cnv.CONVERT_SET_EX(lut, 1000, 2000, 0, 1.0), KCNV_E_HANDLE);
  ASSERT_EQ(cnv.CONVERT_SET_EX(levels, 1000, 2000, 0, 1.0), KCNV_OK);
  ASSERT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(18, 4, 1, raw.data(), after.data(), lut), KCNV_OK);
  // Counts at or below 1000 now show the map's darkest colour, at or above 2000 its brightest.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(after[2], before[3]);
  EXPECT_EQ(after[3], before[3]);

  // The alias also reads as a grey table with that range.
  std::vector<uint8_t> grey(4);
  ASSERT_EQ(cnv.CONV_BUF_12TO8_EX(0, 4, 1, raw.data(), grey.data(), levels), KCNV_OK);
  EXPECT_EQ(grey, (std::vector<uint8_t>{0, 0, 255, 255}));
}

}  // namespace
