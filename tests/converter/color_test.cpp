// Colour through the converter's exports: the demosaic for every colour
// pattern and origin parity with the phase code the library computes, the
// colour table's limits and colour parameter, and AUTOBALANCE replayed the way
// the library uses it (region copy with its first column overwritten, balance
// values turned into colour limits, frame converted).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "converter_api.h"

using namespace cnvtest;

namespace {

constexpr int kBitDepth = 12;

int Level(int count, int high) {  // linear ramp 0..high, as documented
  double t = std::min(1.0, std::max(0.0, static_cast<double>(count) / high));
  return static_cast<int>(std::floor(255.0 * t + 0.5));
}

class ConverterColor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(cnv.module, nullptr) << "kavricnv.dll not found in " VZ_STAGE_DIR;
    lut = tables.Color(kBitDepth);
    ASSERT_NE(lut, nullptr);
  }
  void SetLimits(int32_t r, int32_t g, int32_t b, double gamma = 1.0, double colorParam = 100.0) {
    ASSERT_EQ(cnv.CONVERT_SET_COL_EX(lut, 50, 50, 50, r, g, b, 0, gamma, colorParam), KCNV_OK);
  }
  std::vector<uint32_t> Convert(int32_t phase, int w, int h, const std::vector<uint16_t> &src) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h + 1, 0xDEADBEEF);
    EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(phase, w, h, src.data(), out.data(), lut), KCNV_OK);
    EXPECT_EQ(out.back(), 0xDEADBEEF) << "wrote past the frame";
    out.pop_back();
    return out;
  }
  const Converter &cnv = StageConverter();
  Tables tables{cnv};
  KavriLut lut = nullptr;
};

// ---- ConverterDemosaic ------------------------------------------------------------------
// The camera's mosaic of a scene, cut at each origin parity, converted with the
// phase code the library computes from the 1-based ROI corner, must come out
// in the scene's colours: everywhere for a flat scene, and in the interior
// (where bilinear is exact) for a scene whose channels are linear ramps.

struct PhaseCase { int code, ox, oy; };

class ConverterDemosaic : public ConverterColor, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(ConverterDemosaic, FlatColourComesOutInItsColourToTheBorders) {
  const PhaseCase &p = GetParam();
  const int w = 9, h = 7;  // odd sizes: both site kinds end a row and a column
  const int scene[3] = {3000, 1500, 500};
  SetLimits(4095, 4095, 4095);
  auto out = Convert(LibraryPhaseCode(p.code, p.ox + 1, p.oy + 1), w, h, Mosaic(p.code, p.ox, p.oy, w, h, scene));
  const uint32_t expected = static_cast<uint32_t>(Level(3000, 4095) << 16 | Level(1500, 4095) << 8 | Level(500, 4095));
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], expected) << "pixel " << i % w << "," << i / w;
}

TEST_P(ConverterDemosaic, LinearRampsAreReproducedInTheInterior) {
  const PhaseCase &p = GetParam();
  const int w = 10, h = 8;
  std::function<int(int, int)> channel[3] = {
      [](int x, int) { return 800 + 150 * x; },
      [](int x, int y) { return 1200 + 60 * x + 90 * y; },
      [](int, int y) { return 3000 - 200 * y; }};
  std::vector<uint16_t> src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      src[y * w + x] = static_cast<uint16_t>(channel[SensorColor(p.code, p.ox + x, p.oy + y)](x, y) << 4);
  SetLimits(4095, 4095, 4095);
  auto out = Convert(LibraryPhaseCode(p.code, p.ox + 1, p.oy + 1), w, h, src);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      uint32_t px = out[y * w + x];
      ASSERT_EQ(Red(px), Level(channel[0](x, y), 4095)) << x << "," << y;
      ASSERT_EQ(Green(px), Level(channel[1](x, y), 4095)) << x << "," << y;
      ASSERT_EQ(Blue(px), Level(channel[2](x, y), 4095)) << x << "," << y;
    }
}

std::vector<PhaseCase> AllPhases() {
  std::vector<PhaseCase> cases;
  for (int code = 1; code <= 4; ++code)
    for (int oy = 0; oy < 2; ++oy)
      for (int ox = 0; ox < 2; ++ox) cases.push_back({code, ox, oy});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PatternsAndOrigins, ConverterDemosaic, ::testing::ValuesIn(AllPhases()),
                         [](const ::testing::TestParamInfo<PhaseCase> &info) {
                           return "code" + std::to_string(info.param.code) + "_x" + std::to_string(info.param.ox) +
                                  "_y" + std::to_string(info.param.oy);
                         });

TEST_F(ConverterColor, SmallestFrameIsOneBayerCell) {
  const int scene[3] = {4095, 0, 2000};
  SetLimits(4095, 4095, 4095);
  auto out = Convert(LibraryPhaseCode(1, 1, 1), 2, 2, Mosaic(1, 0, 0, 2, 2, scene));
  for (uint32_t px : out) EXPECT_EQ(px, static_cast<uint32_t>(255 << 16 | 0 << 8 | Level(2000, 4095)));
}

// ---- Colour table -----------------------------------------------------------------

TEST_F(ConverterColor, EachChannelRampsFromZeroToItsOwnLimitWithTheSharedGamma) {
  const int scene[3] = {3000, 1500, 500};
  auto src = Mosaic(1, 0, 0, 4, 4, scene);
  // Limits in proportion to the scene make it grey; the 50s passed as lower
  // limits do not move the ramps' start from 0.
  SetLimits(6000, 3000, 1000);
  for (uint32_t px : Convert(LibraryPhaseCode(1, 1, 1), 4, 4, src)) EXPECT_EQ(px, 0x808080u);
  SetLimits(6000, 3000, 1000, 2.0);
  for (uint32_t px : Convert(LibraryPhaseCode(1, 1, 1), 4, 4, src)) EXPECT_EQ(px, 0x404040u);
  const int dark[3] = {0, 0, 0};
  for (uint32_t px : Convert(LibraryPhaseCode(1, 1, 1), 4, 4, Mosaic(1, 0, 0, 4, 4, dark))) EXPECT_EQ(px, 0u);
}

TEST_F(ConverterColor, ColourParameterScalesSaturation) {
  const int scene[3] = {3000, 1500, 500};
  auto src = Mosaic(1, 0, 0, 4, 4, scene);
  auto at = [&](double param) {
    SetLimits(4095, 4095, 4095, 1.0, param);
    return Convert(LibraryPhaseCode(1, 1, 1), 4, 4, src)[5];
  };
  const uint32_t neutral = at(100.0), grey = at(0.0), doubled = at(200.0);
  EXPECT_EQ(neutral, static_cast<uint32_t>(Level(3000, 4095) << 16 | Level(1500, 4095) << 8 | Level(500, 4095)));
  EXPECT_EQ(Red(grey), Green(grey));
  EXPECT_EQ(Green(grey), Blue(grey));
  EXPECT_GT(Red(doubled) - Blue(doubled), Red(neutral) - Blue(neutral));
  EXPECT_EQ(at(std::nan("")), neutral) << "not a number counts as neutral";
  EXPECT_EQ(at(-50.0), grey) << "negative counts as grey";
}

TEST_F(ConverterColor, ColourConversionRefusesBadArguments) {
  std::vector<uint16_t> src(16);
  std::vector<uint32_t> out(16);
  EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(2, 4, 4, nullptr, out.data(), lut), KCNV_E_POINTER);
  EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(2, 4, 4, src.data(), nullptr, lut), KCNV_E_POINTER);
  for (auto size : {std::make_pair(1, 4), std::make_pair(4, 1), std::make_pair(0, 4), std::make_pair(4, -2)})
    EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(2, size.first, size.second, src.data(), out.data(), lut), KCNV_E_SIZE)
        << size.first << "x" << size.second;
  // Phase codes other than index << 24 | 2.
  for (int32_t phase : {0, 1, 3, 0x01000000, 0x04000002, 0x03000003, 0x03000012, -1})
    EXPECT_EQ(cnv.CONV_BUF_12TOCOL_EX(phase, 4, 4, src.data(), out.data(), lut), KCNV_E_ARGUMENT) << phase;
}

// ---- White balance -----------------------------------------------------------------
// The library copies a region at an even offset of the frame, overwrites the
// first value of every row with 4078, and passes the phase code of that
// 0-based offset; then it turns the balance values into colour limits for the
// upper display limit and converts frames with the phase code of the 1-based
// ROI corner. A tinted grey must come out grey.

struct BalanceCase {
  int code;
  int regionWidth, regionHeight;
  bool textured;
};

class ConverterWhiteBalance : public ConverterColor, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(ConverterWhiteBalance, BalanceValuesMakeATintedGreyNeutral) {
  const BalanceCase &c = GetParam();
  const int w = 120, h = 100, rx = 8, ry = 6, rw = c.regionWidth, rh = c.regionHeight;
  const double tint[3] = {1.3, 1.0, 0.7};
  // The frame of a full-sensor ROI (corner 1,1): image pixel = sensor pixel.
  std::vector<uint16_t> frame(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int lightness = c.textured ? 1200 + 8 * ((x * 7 + y * 13) % 100) : 2000;
      frame[y * w + x] = static_cast<uint16_t>(
          static_cast<int>(lightness * tint[SensorColor(c.code, x, y)]) << 4);
    }
  std::vector<uint16_t> region;
  for (int y = ry; y < ry + rh; ++y)
    for (int x = rx; x < rx + rw; ++x) region.push_back(x == rx ? 4078 : frame[y * w + x]);

  int16_t red = 0, green = 0, blue = 0;
  ASSERT_EQ(cnv.AUTOBALANCE(LibraryPhaseCode(c.code, rx, ry), rw, rh, region.data(), lut, 0, 2, 98, 30,
                            &red, &green, &blue), KCNV_OK);
  EXPECT_EQ(green, 100);
  EXPECT_LT(red, 100) << "the scene is reddish";
  EXPECT_GT(blue, 100) << "the scene lacks blue";

  ColorLimits limits = LibraryColorLimits(red, green, blue, 4095, kBitDepth);
  SetLimits(limits.red, limits.green, limits.blue);
  auto out = Convert(LibraryPhaseCode(c.code, 1, 1), w, h, frame);
  double sum[3] = {};
  int n = 0;
  for (int y = ry + 1; y < ry + rh - 1; ++y)
    for (int x = rx + 1; x < rx + rw - 1; ++x, ++n) {
      uint32_t px = out[y * w + x];
      sum[0] += Red(px);
      sum[1] += Green(px);
      sum[2] += Blue(px);
    }
  EXPECT_NEAR(sum[0] / n, sum[1] / n, 2.0) << "balance " << red << "/" << green << "/" << blue;
  EXPECT_NEAR(sum[2] / n, sum[1] / n, 2.0) << "balance " << red << "/" << green << "/" << blue;
}

std::vector<BalanceCase> BalanceCases() {
  std::vector<BalanceCase> cases;
  for (int code = 1; code <= 4; ++code) {
    for (int width : {100, 10})
      for (bool textured : {false, true}) cases.push_back({code, width, 80, textured});
    // The smallest regions, where the row markers are a quarter of the values
    // and half of one colour's.
    for (int size : {4, 6}) cases.push_back({code, size, size, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PatternsAndRegions, ConverterWhiteBalance, ::testing::ValuesIn(BalanceCases()),
                         [](const ::testing::TestParamInfo<BalanceCase> &info) {
                           return "code" + std::to_string(info.param.code) + "_w" +
                                  std::to_string(info.param.regionWidth) + "_h" +
                                  std::to_string(info.param.regionHeight) + (info.param.textured ? "_textured" : "_flat");
                         });

TEST_F(ConverterColor, AutoBalanceRefusesWhatItCannotMeasure) {
  const int grey[3] = {2000, 2000, 2000};
  auto region = Mosaic(1, 0, 0, 8, 8, grey);
  int16_t r = -1, g = -1, b = -1;
  const int32_t phase = LibraryPhaseCode(1, 0, 0);
  ASSERT_EQ(cnv.AUTOBALANCE(phase, 4, 4, region.data(), lut, 0, 2, 98, 30, &r, &g, &b), KCNV_OK);
  EXPECT_EQ(r, 100);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 100);

  struct Case {
    const char *label;
    int32_t phase, width, height, mode, low, high, limit;
    bool nullOut;
    int32_t expected;
  } cases[] = {
      {"3x3", phase, 3, 3, 0, 2, 98, 30, false, KCNV_E_SIZE},
      {"8x3", phase, 8, 3, 0, 2, 98, 30, false, KCNV_E_SIZE},
      {"zero width", phase, 0, 8, 0, 2, 98, 30, false, KCNV_E_SIZE},
      {"null out-value", phase, 8, 8, 0, 2, 98, 30, true, KCNV_E_POINTER},
      {"bad phase", 3, 8, 8, 0, 2, 98, 30, false, KCNV_E_ARGUMENT},
      {"unknown mode", phase, 8, 8, 1, 2, 98, 30, false, KCNV_E_ARGUMENT},
      {"percentiles crossed", phase, 8, 8, 0, 98, 2, 30, false, KCNV_E_ARGUMENT},
      {"percentile over 100", phase, 8, 8, 0, 2, 101, 30, false, KCNV_E_ARGUMENT},
      {"limit over 100", phase, 8, 8, 0, 2, 98, 101, false, KCNV_E_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cnv.AUTOBALANCE(c.phase, c.width, c.height, region.data(), lut, c.mode, c.low, c.high, c.limit,
                              c.nullOut ? nullptr : &r, &g, &b),
              c.expected);
  }
  EXPECT_EQ(cnv.AUTOBALANCE(phase, 8, 8, nullptr, lut, 0, 2, 98, 30, &r, &g, &b), KCNV_E_POINTER);

  // Nothing to measure: a black region, and one saturated in every pixel.
  const int black[3] = {0, 0, 0}, white[3] = {4095, 4095, 4095};
  for (const auto *scene : {&black, &white}) {
    auto flat = Mosaic(1, 0, 0, 8, 8, *scene);
    EXPECT_EQ(cnv.AUTOBALANCE(phase, 8, 8, flat.data(), lut, 0, 2, 98, 30, &r, &g, &b), KCNV_E_UNMEASURABLE);
  }
}

}  // namespace
