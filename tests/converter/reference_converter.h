// reference_converter.h - the conversions as first written, one plain pass per
// pixel with the tables indexed by raw value, kept so that a faster converter
// can be compared with them bit for bit. Nothing here is tuned: each line
// states a documented rule as directly as it can.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

struct Ramp {
  int32_t low, high;
  double gamma;
};

// A gamma that is not a positive finite number counts as 1.
inline double SaneGamma(double gamma) { return (std::isfinite(gamma) && gamma > 0.0) ? gamma : 1.0; }

// t = (count - low) / (high - low) clamped to 0..1, raised to gamma, scaled to
// outMin..outMax and rounded half up; equal limits make a step.
inline uint8_t RampLevel(int32_t count, int32_t outMin, int32_t outMax, const Ramp &ramp) {
  if (ramp.low == ramp.high) return static_cast<uint8_t>(count >= ramp.low ? outMax : outMin);
  double t = (static_cast<double>(count) - ramp.low) / (static_cast<double>(ramp.high) - ramp.low);
  if (t <= 0.0) return static_cast<uint8_t>(outMin);
  if (t >= 1.0) return static_cast<uint8_t>(outMax);
  double level = outMin + (outMax - outMin) * std::pow(t, ramp.gamma);
  return static_cast<uint8_t>(std::floor(level + 0.5));
}

// Raw 16-bit value -> level; the bits below the sensor's count are ignored.
inline std::vector<uint8_t> Levels(int32_t bitDepth, int32_t outMin, int32_t outMax, Ramp ramp) {
  ramp.gamma = SaneGamma(ramp.gamma);
  std::vector<uint8_t> level(65536);
  for (int32_t raw = 0; raw < 65536; ++raw) level[raw] = RampLevel(raw >> (16 - bitDepth), outMin, outMax, ramp);
  return level;
}

inline std::vector<uint32_t> Palette() {
  static const struct { double at, r, g, b; } kAnchors[] = {
      {0.00, 20, 10, 60}, {0.25, 50, 70, 140}, {0.50, 30, 140, 140}, {0.75, 110, 200, 80}, {1.00, 250, 235, 40}};
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) {
    double t = i / 255.0;
    int k = 0;
    while (k < 3 && t > kAnchors[k + 1].at) ++k;
    double f = (t - kAnchors[k].at) / (kAnchors[k + 1].at - kAnchors[k].at);
    auto mix = [&](double a, double b) { return static_cast<uint32_t>(std::lround(a + (b - a) * f)); };
    palette[i] = mix(kAnchors[k].r, kAnchors[k + 1].r) << 16 | mix(kAnchors[k].g, kAnchors[k + 1].g) << 8 |
                 mix(kAnchors[k].b, kAnchors[k + 1].b);
  }
  return palette;
}

// The colour parameter as fixed point, 256 = neutral: NaN neutral, negative
// grey, at most 1000.
inline int32_t Saturation(double colorParam) {
  if (std::isnan(colorParam)) colorParam = 100.0;
  colorParam = std::clamp(colorParam, 0.0, 1000.0);
  return static_cast<int32_t>(std::lround(colorParam * 256.0 / 100.0));
}

inline void Grey(int w, int h, const uint16_t *src, uint8_t *out, const std::vector<uint8_t> &level) {
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) out[i] = level[src[i]];
}

inline void Pseudo(int w, int h, const uint16_t *src, uint32_t *out, const std::vector<uint8_t> &level) {
  static const std::vector<uint32_t> palette = Palette();
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) out[i] = palette[level[src[i]]];
}

// Bilinear demosaic with the frame mirrored at its edges (index -1 reads 1,
// index n reads n - 2); means of raw values rounded half up, then each channel
// through its table, then the saturation about the pixel's luma. Site numbers:
// 0 R, 1 G in a red row, 2 G in a blue row, 3 B; `origin` is the site at (0,0).
inline void Color(int origin, int w, int h, const uint16_t *src, uint32_t *out,
                  const std::vector<uint8_t> (&level)[3], int32_t saturation) {
  auto at = [&](int x, int y) -> uint32_t {
    x = x < 0 ? 1 : x >= w ? w - 2 : x;
    y = y < 0 ? 1 : y >= h ? h - 2 : y;
    return src[static_cast<size_t>(y) * w + x];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int site = origin ^ (x & 1) ^ ((y & 1) << 1);
      const uint32_t own = at(x, y);
      const uint32_t orth = (at(x, y - 1) + at(x, y + 1) + at(x - 1, y) + at(x + 1, y) + 2) >> 2;
      const uint32_t diag = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) >> 2;
      const uint32_t across = (at(x - 1, y) + at(x + 1, y) + 1) >> 1;
      const uint32_t vertical = (at(x, y - 1) + at(x, y + 1) + 1) >> 1;
      uint32_t r, g, b;
      switch (site) {
        case 0: r = own, g = orth, b = diag; break;
        case 1: r = across, g = own, b = vertical; break;
        case 2: r = vertical, g = own, b = across; break;
        default: r = diag, g = orth, b = own; break;
      }
      int32_t R = level[0][r], G = level[1][g], B = level[2][b];
      if (saturation != 256) {
        // Arithmetic shift: a negative product rounds toward minus infinity.
        const int32_t luma = (77 * R + 150 * G + 29 * B + 128) >> 8;
        R = std::clamp(luma + (((R - luma) * saturation) >> 8), 0, 255);
        G = std::clamp(luma + (((G - luma) * saturation) >> 8), 0, 255);
        B = std::clamp(luma + (((B - luma) * saturation) >> 8), 0, 255);
      }
      out[static_cast<size_t>(y) * w + x] =
          static_cast<uint32_t>(R) << 16 | static_cast<uint32_t>(G) << 8 | static_cast<uint32_t>(B);
    }
}

}  // namespace reference
