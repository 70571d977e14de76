// converter_api.h - the converter's 12 entry points resolved from a built
// kavricnv.dll, as the library resolves them, plus the library's own
// arithmetic around them (phase code, colour limits) that the tests replay.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kavricnv_errors.h"
#include "platform.h"
#include "vendor_api.h"

namespace cnvtest {

// A build path in the form LoadLibraryA takes: under Wine, Z: maps the Unix root.
inline std::string NativePath(std::string path) {
#ifdef _WIN32
  for (char &c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}

struct Converter {
  HMODULE module = nullptr;
#define CNVTEST_MEMBER(name, bytes, params, args) name##_fn name = nullptr;
  KAVRI_CONVERTER_ENTRY_POINTS(CNVTEST_MEMBER, CNVTEST_MEMBER)
#undef CNVTEST_MEMBER
};

// Loads <dir>/kavricnv.dll (a build path) and resolves every name it has;
// a missing name stays null.
inline Converter LoadConverter(const std::string &dir) {
  Converter c;
  c.module = LoadLibraryA(NativePath(dir + "/kavricnv.dll").c_str());
  if (c.module == nullptr) return c;
  // GetProcAddress gives a generic function pointer; each name is cast to the
  // type that vendor_api.h declares for it, as the library does.
#define CNVTEST_RESOLVE(name, bytes, params, args) \
  c.name = reinterpret_cast<name##_fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(c.module, #name)));
  KAVRI_CONVERTER_ENTRY_POINTS(CNVTEST_RESOLVE, CNVTEST_RESOLVE)
#undef CNVTEST_RESOLVE
  return c;
}

inline const Converter &StageConverter() {
  static const Converter converter = LoadConverter(VZ_STAGE_DIR);
  return converter;
}

// The tables one test makes, deleted again when the test ends, so that what a
// leak check finds is the converter's own. Tests that delete a table as part
// of what they check call the exports themselves.
class Tables {
 public:
  explicit Tables(const Converter &converter) : cnv_(converter) {}
  Tables(const Tables &) = delete;
  Tables &operator=(const Tables &) = delete;
  ~Tables() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) it->second(it->first);
  }

  KavriLut Bw(int32_t bitDepth, int32_t outMin = 0, int32_t outMax = 255) {
    return Keep(cnv_.CREATE_BWLUT_EX(bitDepth, outMin, outMax, 1), cnv_.DELETE_BWLUT_EX);
  }
  KavriLut Color(int32_t bitDepth, int32_t outMin = 0, int32_t outMax = 255) {
    return Keep(cnv_.CREATE_COLORLUT_EX(bitDepth, outMin, outMax, 1), cnv_.DELETE_COLORLUT_EX);
  }
  KavriLut Pseudo(int32_t bitDepth, int32_t outMin = 0, int32_t outMax = 255) {
    return Keep(cnv_.CREATE_PSEUDOLUT_EX(bitDepth, outMin, outMax, 1), cnv_.DELETE_PSEUDOLUT_EX);
  }

 private:
  KavriLut Keep(KavriLut lut, DELETE_BWLUT_EX_fn remove) {
    if (lut != nullptr) made_.emplace_back(lut, remove);
    return lut;
  }

  const Converter &cnv_;
  std::vector<std::pair<KavriLut, DELETE_BWLUT_EX_fn>> made_;
};

// The library's phase code for a colour-pattern code (1-4) and an origin
// (x, y) as the library passes it: the 1-based ROI corner for the frame
// conversion, the 0-based region offset for AUTOBALANCE.
inline int32_t LibraryPhaseCode(int code, int x, int y) {
  int index = (4 - code) ^ ((y & 1) * 2 + (x & 1));
  return static_cast<int32_t>(index) << 24 | 2;
}

// The colour the camera puts at 0-based sensor pixel (x, y) for a pattern
// code: red at (0,0) for 1, right of it for 2, below it for 3, diagonally for
// 4; blue opposite red in each 2x2 cell. 0 red, 1 green, 2 blue.
inline int SensorColor(int code, int x, int y) {
  int position = ((y & 1) << 1 | (x & 1)) ^ (code - 1);
  return position == 0 ? 0 : position == 3 ? 2 : 1;
}

// A flat scene of counts (r, g, b) seen through the mosaic of `code`, cut out
// of the sensor at 0-based origin (ox, oy); left-aligned to 16 bits.
inline std::vector<uint16_t> Mosaic(int code, int ox, int oy, int width, int height,
                                    const int (&rgb)[3], int bitDepth = 12) {
  std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame[static_cast<size_t>(y) * width + x] =
          static_cast<uint16_t>(rgb[SensorColor(code, ox + x, oy + y)] << (16 - bitDepth));
  return frame;
}

struct ColorLimits { int32_t red, green, blue; };

// The colour limits the library sends for balance values and an upper display
// limit: red = high * green / red, blue likewise, scaled down so that the
// larger of the two is the sensor's maximum count when it exceeds it.
inline ColorLimits LibraryColorLimits(int red, int green, int blue, int high, int bitDepth) {
  double maxCount = static_cast<double>((1 << bitDepth) - 1);
  double r = high * (static_cast<double>(green) / red);
  double g = high;
  double b = high * (static_cast<double>(green) / blue);
  double s = 1.0;
  if (maxCount < r && b < r) s = maxCount / r;
  if (maxCount < b && r < b) s = maxCount / b;
  return ColorLimits{static_cast<int32_t>(r * s), static_cast<int32_t>(g * s), static_cast<int32_t>(b * s)};
}

inline int Red(uint32_t rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }
inline int Green(uint32_t rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
inline int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

}  // namespace cnvtest
