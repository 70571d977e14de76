// The converter's output against the plain implementation it started from
// (reference_converter.h), bit for bit: grey, pseudo-colour and colour at
// every phase, for many ramps, gammas, colour parameters, bit depths and frame
// sizes, on noisy and on smooth frames. Whole 2048 x 2048 frames also carry the
// checksum of what the first converter made of them, so that the reference
// itself cannot drift along with the converter.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

#include "converter_api.h"
#include "reference_converter.h"

using namespace cnvtest;

namespace {

// ---- Frames -----------------------------------------------------------------------

enum class Scene {
  Noise12,   // 12-bit counts, left-aligned: what the camera sends
  Noise16,   // any 16-bit value, so the bits below a count reach the means
  Smooth12,  // slow gradients with a little noise: neighbours close together
  Extremes,  // 0 and 65535 and counts near them, for the saturation's clamps
};

const char *SceneName(Scene scene) {
  switch (scene) {
    case Scene::Noise12: return "noise12";
    case Scene::Noise16: return "noise16";
    case Scene::Smooth12: return "smooth12";
    default: return "extremes";
  }
}

// Integer arithmetic only, so that every platform makes the same frame.
std::vector<uint16_t> Frame(Scene scene, int w, int h) {
  std::vector<uint16_t> frame(static_cast<size_t>(w) * h);
  uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return state;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t value = 0;
      switch (scene) {
        case Scene::Noise12: value = (next() >> 20) << 4; break;
        case Scene::Noise16: value = next() >> 16; break;
        case Scene::Smooth12: {
          const int count = 200 + (x * 3 + y * 2) % 3400 + static_cast<int>((x * y) % 97) + static_cast<int>(next() >> 28);
          value = static_cast<uint32_t>(std::min(count, 4095)) << 4;
          break;
        }
        case Scene::Extremes: {
          const uint32_t r = next();
          value = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 65535 : (r & 3) == 2 ? (r >> 28) : 65535 - (r >> 28);
          break;
        }
      }
      frame[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(value);
    }
  return frame;
}

// FNV-1a over the output's bytes in memory order.
uint64_t Checksum(const void *data, size_t bytes) {
  uint64_t hash = 14695981039346656037ull;
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

// The first pixel where two outputs differ, as "x,y: got G, expected E".
template <typename Pixel>
std::string FirstDifference(const std::vector<Pixel> &got, const std::vector<Pixel> &expected, int w) {
  for (size_t i = 0; i < expected.size(); ++i)
    if (got[i] != expected[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "%d,%d: got %#x, expected %#x", static_cast<int>(i % w),
                    static_cast<int>(i / w), static_cast<unsigned>(got[i]), static_cast<unsigned>(expected[i]));
      return text;
    }
  return "";
}

// ---- Cases --------------------------------------------------------------------------

enum class Kind { Grey, Pseudo, Color };

struct Case {
  Kind kind;
  int bitDepth, outMin, outMax;
  int32_t low, high;         // grey and pseudo: the ramp's limits
  int32_t red, green, blue;  // colour: each channel's upper limit
  double gamma, colorParam;
  int phase;                 // colour: the site at the image's (0,0)
  Scene scene;
  int w, h;
  uint64_t checksum;         // of the first converter's output; 0: not recorded
};

std::string Describe(const Case &c) {
  char text[200];
  const char *kind = c.kind == Kind::Grey ? "grey" : c.kind == Kind::Pseudo ? "pseudo" : "colour";
  if (c.kind == Kind::Color)
    std::snprintf(text, sizeof text, "%s %dx%d %s depth %d out %d..%d limits %d/%d/%d gamma %g param %g phase %d", kind,
                  c.w, c.h, SceneName(c.scene), c.bitDepth, c.outMin, c.outMax, c.red, c.green, c.blue, c.gamma,
                  c.colorParam, c.phase);
  else
    std::snprintf(text, sizeof text, "%s %dx%d %s depth %d out %d..%d ramp %d..%d gamma %g", kind, c.w, c.h,
                  SceneName(c.scene), c.bitDepth, c.outMin, c.outMax, c.low, c.high, c.gamma);
  return text;
}

Case Grey(int bitDepth, int outMin, int outMax, int32_t low, int32_t high, double gamma, Scene scene, int w, int h,
          uint64_t checksum = 0) {
  return Case{Kind::Grey, bitDepth, outMin, outMax, low, high, 0, 0, 0, gamma, 100.0, 0, scene, w, h, checksum};
}

Case Pseudo(Case c) {
  c.kind = Kind::Pseudo;
  return c;
}

Case Color(int bitDepth, int32_t red, int32_t green, int32_t blue, double gamma, double colorParam, int phase,
           Scene scene, int w, int h, uint64_t checksum = 0) {
  return Case{Kind::Color, bitDepth, 0, 255, 0, 0, red, green, blue, gamma, colorParam, phase, scene, w, h, checksum};
}

// What gtest prints for a parameter.
void PrintTo(const Case &c, std::ostream *out) { *out << Describe(c); }

bool SameTable(const Case &a, const Case &b) {
  return a.kind == b.kind && a.bitDepth == b.bitDepth && a.outMin == b.outMin && a.outMax == b.outMax &&
         a.low == b.low && a.high == b.high && a.red == b.red && a.green == b.green && a.blue == b.blue &&
         a.gamma == b.gamma && a.colorParam == b.colorParam;
}

class ConverterReference : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(cnv.module, nullptr) << "kavricnv.dll not found in " VZ_STAGE_DIR; }

  // Converts with the DLL and with the reference; every bit must agree, and a
  // recorded checksum must match.
  void Check(const Case &c) {
    SCOPED_TRACE(Describe(c));
    PrepareTables(c);
    ASSERT_NE(lut, nullptr);
    const std::vector<uint16_t> source = Frame(c.scene, c.w, c.h);
    const size_t pixels = static_cast<size_t>(c.w) * c.h;
    uint64_t checksum = 0;
    if (c.kind == Kind::Grey) {
      std::vector<uint8_t> got(pixels + 1, 0xAA), expected(pixels);
      ASSERT_EQ(cnv.CONV_BUF_12TO8_EX(0, c.w, c.h, source.data(), got.data(), lut), KCNV_OK);
      ASSERT_EQ(got.back(), 0xAA) << "wrote past the frame";
      got.pop_back();
      reference::Grey(c.w, c.h, source.data(), expected.data(), level[0]);
      ASSERT_EQ(FirstDifference(got, expected, c.w), "");
      checksum = Checksum(expected.data(), pixels);
    } else {
      std::vector<uint32_t> got(pixels + 1, 0xDEADBEEF), expected(pixels);
      if (c.kind == Kind::Pseudo) {
        ASSERT_EQ(cnv.CONV_BUF_12TOPSEUDO_EX(0x12, c.w, c.h, source.data(), got.data(), lut), KCNV_OK);
        reference::Pseudo(c.w, c.h, source.data(), expected.data(), level[0]);
      } else {
        ASSERT_EQ(cnv.CONV_BUF_12TOCOL_EX(c.phase << 24 | 2, c.w, c.h, source.data(), got.data(), lut), KCNV_OK);
        reference::Color(c.phase, c.w, c.h, source.data(), expected.data(), level,
                         reference::Saturation(c.colorParam));
      }
      ASSERT_EQ(got.back(), 0xDEADBEEFu) << "wrote past the frame";
      got.pop_back();
      ASSERT_EQ(FirstDifference(got, expected, c.w), "");
      checksum = Checksum(expected.data(), pixels * 4);
    }
    if (c.checksum != 0) EXPECT_EQ(checksum, c.checksum) << "checksum 0x" << std::hex << checksum;
    allOutputs = (allOutputs ^ checksum) * 1099511628211ull;
  }

  // A table as the case sets it, in the DLL and in the reference; kept while
  // the following cases use the same settings.
  void PrepareTables(const Case &c) {
    if (lut != nullptr && SameTable(c, tableCase)) return;
    tableCase = c;
    if (c.kind == Kind::Color) {
      lut = tables.Color(c.bitDepth, c.outMin, c.outMax);
      if (lut == nullptr ||
          cnv.CONVERT_SET_COL_EX(lut, 50, 50, 50, c.red, c.green, c.blue, 0, c.gamma, c.colorParam) != KCNV_OK) {
        lut = nullptr;
        return;
      }
      const int32_t highs[3] = {c.red, c.green, c.blue};
      for (int channel = 0; channel < 3; ++channel)
        level[channel] = reference::Levels(c.bitDepth, c.outMin, c.outMax, {0, highs[channel], c.gamma});
    } else {
      lut = c.kind == Kind::Grey ? tables.Bw(c.bitDepth, c.outMin, c.outMax)
                                 : tables.Pseudo(c.bitDepth, c.outMin, c.outMax);
      // A pseudo-colour table's range is set through its part at handle + 8.
      void *range = c.kind == Kind::Grey || lut == nullptr ? lut : static_cast<char *>(lut) + 8;
      if (lut == nullptr || cnv.CONVERT_SET_EX(range, c.low, c.high, 0, c.gamma) != KCNV_OK) {
        lut = nullptr;
        return;
      }
      level[0] = reference::Levels(c.bitDepth, c.outMin, c.outMax, {c.low, c.high, c.gamma});
    }
  }

  const Converter &cnv = StageConverter();
  Tables tables{cnv};
  Case tableCase{};
  KavriLut lut = nullptr;
  std::vector<uint8_t> level[3];  // the reference's tables
  uint64_t allOutputs = 0;        // the checksums of every case so far, combined
};

// ---- Small frames: every combination ---------------------------------------------------
// Sizes from one Bayer cell up, odd and even each way, so that every site ends
// a row and a column and the mirrored borders meet.

const std::pair<int, int> kSmallSizes[] = {{2, 2}, {3, 3}, {2, 7}, {7, 2}, {5, 4}, {4, 5}, {9, 7}, {10, 8}, {33, 17}, {64, 3}};

TEST_F(ConverterReference, GreyAndPseudoColourOnSmallFrames) {
  struct Ramp { int bitDepth, outMin, outMax; int32_t low, high; double gamma; } ramps[] = {
      {12, 0, 255, 0, 4095, 1.0},      // a new table
      {12, 0, 255, 100, 3900, 0.8},    // a typical display range
      {12, 0, 255, 3900, 100, 2.2},    // inverted
      {12, 0, 255, 2000, 2000, 1.0},   // a step
      {12, 16, 235, -500, 5000, 1.0},  // limits past the sensor's range, a narrower output
      {12, 0, 255, 0, 4095, 0.0},      // gamma not positive: linear
      {16, 0, 255, 1000, 60000, 1.7},
      {14, 3, 250, 15000, 200, 0.45},
      {8, 0, 255, 10, 250, 1.0},
      {1, 0, 255, 0, 1, 1.0},
  };
  for (const Ramp &r : ramps)
    for (bool pseudo : {false, true})
      for (Scene scene : {Scene::Noise16, Scene::Smooth12, Scene::Extremes})
        for (auto [w, h] : kSmallSizes) {
          const Case grey = Grey(r.bitDepth, r.outMin, r.outMax, r.low, r.high, r.gamma, scene, w, h);
          Check(pseudo ? Pseudo(grey) : grey);
          if (HasFatalFailure()) return;
        }
  // Single pixels, rows and columns (colour needs 2 x 2 at least).
  for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {17, 1}}) {
    Check(Grey(12, 0, 255, 100, 3900, 0.8, Scene::Noise16, w, h));
    Check(Pseudo(Grey(12, 0, 255, 100, 3900, 0.8, Scene::Noise16, w, h)));
  }
  EXPECT_EQ(allOutputs, 0xdeca1928d77264ccu) << "checksum of all outputs 0x" << std::hex << allOutputs;
}

TEST_F(ConverterReference, ColourOnSmallFramesAtEveryPhase) {
  struct Table { int bitDepth; int32_t red, green, blue; double gamma, colorParam; } settings[] = {
      {12, 4095, 4095, 4095, 1.0, 100.0},   // a new table
      {12, 4095, 3500, 3000, 0.8, 100.0},   // a white balance, neutral saturation
      {12, 4095, 3500, 3000, 0.8, 150.0},
      {12, 6000, 3000, 1000, 1.0, 0.0},     // grey
      {12, 2500, 4095, 300, 2.2, 200.0},
      {12, 4095, 4095, 4095, 1.0, 1000.0},  // the largest factor: every clamp
      {12, 3000, 3000, 3000, 1.0, 37.3},    // a fraction of a step of 1/256
      {12, 0, 4095, 4095, 1.0, 250.0},      // a step in red
      {16, 65535, 50000, 40000, 1.3, 120.0},
      {14, 16383, 9000, 12000, 0.6, 80.0},
  };
  for (const Table &t : settings)
    for (int phase = 0; phase < 4; ++phase)
      for (Scene scene : {Scene::Noise16, Scene::Smooth12, Scene::Extremes})
        for (auto [w, h] : kSmallSizes) {
          Check(Color(t.bitDepth, t.red, t.green, t.blue, t.gamma, t.colorParam, phase, scene, w, h));
          if (HasFatalFailure()) return;
        }
  EXPECT_EQ(allOutputs, 0xc0cb7247381e991cu) << "checksum of all outputs 0x" << std::hex << allOutputs;
}

// Rows long enough for the widest loops (64 columns a step) once, and with
// some columns over; heights of 3 to 6 put every site on the first, a middle
// and the last row. No recorded checksum: these came after the first
// converter, and the reference is held by the cases above.
TEST_F(ConverterReference, ColourOnWideRowsAtEveryPhase) {
  struct Table { int bitDepth; int32_t red, green, blue; double gamma, colorParam; } settings[] = {
      {12, 4095, 4095, 4095, 1.0, 100.0},   // a new table
      {12, 4095, 3500, 3000, 0.8, 150.0},   // a white balance, raised saturation
      {12, 6000, 3000, 1000, 1.0, 0.0},     // grey
      {12, 2500, 4095, 300, 2.2, 200.0},
      {12, 4095, 4095, 4095, 1.0, 1000.0},  // the largest factor: every clamp
      {12, 3000, 3000, 3000, 1.0, 37.3},    // a fraction of a step of 1/256
      {12, 0, 4095, 4095, 1.0, 250.0},      // a step in red
      {12, 4095, 3000, 150, 0.5, 100.0},    // steep near black: more steps per segment than the loops take
      {14, 16383, 9000, 12000, 0.6, 80.0},
      {10, 1023, 700, 800, 1.0, 120.0},
  };
  const std::pair<int, int> sizes[] = {{66, 3}, {67, 4}, {97, 5}, {130, 6}, {259, 3}};
  for (const Table &t : settings)
    for (int phase = 0; phase < 4; ++phase)
      for (Scene scene : {Scene::Noise16, Scene::Smooth12, Scene::Extremes})
        for (auto [w, h] : sizes) {
          Check(Color(t.bitDepth, t.red, t.green, t.blue, t.gamma, t.colorParam, phase, scene, w, h));
          if (HasFatalFailure()) return;
        }
}

// ---- Whole frames -----------------------------------------------------------------------
// The sensor's full frame, and one of odd sizes, each in a test of its own.

class ConverterReferenceFrame : public ConverterReference, public ::testing::WithParamInterface<Case> {};

TEST_P(ConverterReferenceFrame, MatchesBitForBit) { Check(GetParam()); }

const Case kFrames[] = {
    Grey(12, 0, 255, 100, 3900, 0.8, Scene::Noise12, 2048, 2048, 0x36a9243ea916427),
    Grey(12, 0, 255, 0, 4095, 1.0, Scene::Smooth12, 2048, 2048, 0x28e8b82fe7712f46),
    Grey(16, 0, 255, 300, 64000, 2.2, Scene::Noise16, 2047, 2045, 0x968cb4e88d307734),
    Pseudo(Grey(12, 0, 255, 100, 3900, 0.8, Scene::Noise12, 2048, 2048, 0x27c1ef29ffdf0c5f)),
    Pseudo(Grey(12, 0, 255, 0, 4095, 1.0, Scene::Smooth12, 2047, 2045, 0x246e03f0286d54bb)),
    Color(12, 4095, 3500, 3000, 0.8, 100.0, 0, Scene::Noise12, 2048, 2048, 0xf54a83f812c682f9),
    Color(12, 4095, 3500, 3000, 0.8, 100.0, 1, Scene::Noise12, 2048, 2048, 0xf349d398ca389279),
    Color(12, 4095, 3500, 3000, 0.8, 100.0, 2, Scene::Noise12, 2048, 2048, 0x941bb135f56e0070),
    Color(12, 4095, 3500, 3000, 0.8, 100.0, 3, Scene::Noise12, 2048, 2048, 0xf4174958d794210a),
    Color(12, 4095, 3500, 3000, 0.8, 150.0, 0, Scene::Noise12, 2048, 2048, 0xeba98d4931746661),
    Color(12, 4095, 3500, 3000, 0.8, 150.0, 1, Scene::Smooth12, 2048, 2048, 0xd922ecca330e9f14),
    Color(12, 4095, 3500, 3000, 0.8, 150.0, 2, Scene::Noise12, 2048, 2048, 0x6aa019490fbc7b6a),
    Color(12, 4095, 3500, 3000, 0.8, 150.0, 3, Scene::Smooth12, 2048, 2048, 0xe894627c798281e3),
    Color(12, 4095, 4095, 4095, 1.0, 100.0, 1, Scene::Smooth12, 2048, 2048, 0xfcb44eda17c394c),
    Color(12, 5000, 4095, 2000, 1.0, 0.0, 2, Scene::Smooth12, 2047, 2045, 0x7d276d4e307cd8ed),
    Color(16, 65535, 40000, 50000, 2.2, 300.0, 3, Scene::Noise16, 2047, 2045, 0x581c6d10a9a083d5),
};

INSTANTIATE_TEST_SUITE_P(Frames, ConverterReferenceFrame, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::to_string(info.index) + "_" +
                                  (info.param.kind == Kind::Grey     ? "grey"
                                   : info.param.kind == Kind::Pseudo ? "pseudo"
                                                                     : "colour_phase" + std::to_string(info.param.phase));
                         });

}  // namespace
