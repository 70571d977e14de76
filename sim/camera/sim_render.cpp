// sim_render.cpp - forming the simulated frames.
//
// Divisions: random numbers and the noise table; the static scene (computed at
// Configure); the moving parts (spots, frame counter); noise and quantisation.
#include "sim_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "digit_font.h"

namespace sim {

namespace {

// ---- Random numbers and the noise table ------------------------------------

uint64_t Mix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Standard normal samples, shared by all frames. Each image row reads a window
// of it at an offset drawn from (seed, frame, half, row): one hash per row and
// a straight run of loads per pixel, which keeps a 2048 x 2048 frame well
// under 10 ms. The table is padded by the longest row, so a row starting
// anywhere in it, shifted by the ROI's first column, stays inside. Windows of different rows overlap at random places, which does
// not show in the statistics of an image.
constexpr uint32_t kNoiseSize = 1u << 18;
constexpr uint32_t kMaxRow = 16384;  // widest sensor a model may have (sim_model.cpp)

const float *NoiseTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kNoiseSize + kMaxRow);
    uint64_t state = 0x5EEDF00Dull;
    for (uint32_t i = 0; i < kNoiseSize; i += 2) {
      // Box-Muller on two uniform numbers in (0, 1].
      double u1 = (static_cast<double>(Mix64(state++) >> 11) + 1.0) / 9007199254740993.0;
      double u2 = static_cast<double>(Mix64(state++) >> 11) / 9007199254740992.0;
      double r = std::sqrt(-2.0 * std::log(u1));
      t[i] = static_cast<float>(r * std::cos(6.283185307179586 * u2));
      t[i + 1] = static_cast<float>(r * std::sin(6.283185307179586 * u2));
    }
    std::copy(t.begin(), t.begin() + kMaxRow, t.begin() + kNoiseSize);
    return t;
  }();
  return table.data();
}

// ---- The static scene --------------------------------------------------------

// Reflectance (linear red, green, blue) of the 24 patches of the chart, row by
// row; the last row is neutral, so a grey patch shows the light's tint alone
// and white balance has a known right answer.
const float kPatches[4][6][3] = {
    {{0.18f, 0.10f, 0.07f}, {0.55f, 0.36f, 0.28f}, {0.17f, 0.24f, 0.40f},
     {0.13f, 0.17f, 0.07f}, {0.30f, 0.28f, 0.52f}, {0.25f, 0.55f, 0.50f}},
    {{0.70f, 0.30f, 0.05f}, {0.10f, 0.13f, 0.45f}, {0.55f, 0.12f, 0.15f},
     {0.13f, 0.06f, 0.18f}, {0.45f, 0.55f, 0.08f}, {0.75f, 0.45f, 0.05f}},
    {{0.04f, 0.06f, 0.35f}, {0.08f, 0.35f, 0.08f}, {0.45f, 0.04f, 0.04f},
     {0.82f, 0.65f, 0.03f}, {0.55f, 0.10f, 0.38f}, {0.02f, 0.30f, 0.50f}},
    {{0.90f, 0.90f, 0.90f}, {0.59f, 0.59f, 0.59f}, {0.36f, 0.36f, 0.36f},
     {0.19f, 0.19f, 0.19f}, {0.09f, 0.09f, 0.09f}, {0.03f, 0.03f, 0.03f}},
};
constexpr float kChartBacking = 0.05f;

// Where a sensor coordinate falls on the chart along one axis: -2 outside the
// chart, -1 in the gap between patches, else the patch column or row.
int ChartIndex(double fraction, double start, int cells) {
  double cell = (fraction - start) / 0.1;
  if (cell < 0 || cell >= cells) return -2;
  double within = cell - std::floor(cell);
  return (within < 0.1 || within > 0.9) ? -1 : static_cast<int>(cell);
}

// What one sensor axis contributes to the scene, precomputed per coordinate.
struct AxisTerm {
  float vignette;  // squared distance from the centre, as a fraction of the half size
  float ramp;      // background brightness slope
  int chart;       // ChartIndex
};

std::vector<AxisTerm> Axis(uint32_t size, uint32_t first, uint32_t count, double chartStart, int cells,
                           double rampWeight) {
  std::vector<AxisTerm> terms(count);
  for (uint32_t i = 0; i < count; ++i) {
    double f = (first + i + 0.5) / size;
    terms[i].vignette = static_cast<float>((f - 0.5) * (f - 0.5) * 2.0);
    terms[i].ramp = static_cast<float>(rampWeight * f);
    terms[i].chart = ChartIndex(f, chartStart, cells);
  }
  return terms;
}

float Luminance(const float rgb[3], const double tint[3]) {
  return static_cast<float>(0.2126 * rgb[0] * tint[0] + 0.7152 * rgb[1] * tint[1] + 0.0722 * rgb[2] * tint[2]);
}

// ---- The moving parts ----------------------------------------------------------

// Size (fraction of the sensor width), brightness (multiple of the scene
// flux) and motion (radians per frame, phase) of each spot.
struct SpotPath {
  float sigma, brightness, wx, wy, px, py;
};
const SpotPath kSpotPaths[8] = {
    {0.012f, 6.0f, 0.050f, 0.037f, 0.0f, 1.2f},  {0.020f, 3.0f, -0.031f, 0.043f, 2.1f, 0.3f},
    {0.008f, 9.0f, 0.067f, -0.029f, 4.0f, 2.6f}, {0.016f, 4.5f, 0.023f, 0.059f, 1.0f, 5.0f},
    {0.010f, 7.0f, -0.047f, -0.053f, 3.3f, 4.1f}, {0.025f, 2.0f, 0.019f, 0.021f, 5.5f, 0.9f},
    {0.006f, 12.0f, 0.083f, 0.071f, 0.7f, 3.7f}, {0.014f, 5.0f, -0.061f, 0.017f, 2.9f, 1.8f},
};

}  // namespace

int MosaicColor(uint16_t pattern, uint32_t x, uint32_t y) {
  // Pattern code 1-4 (any other low nibble counts as 1) puts red at the
  // sensor's first pixel (1), right of it (2), below it (3) or diagonally (4);
  // blue sits diagonally opposite red in every 2 x 2 cell, green elsewhere.
  uint32_t code = pattern & 0xF;
  if (code < 1 || code > 4) code = 1;
  uint32_t position = ((y & 1) << 1 | (x & 1)) ^ (code - 1);
  return position == 0 ? 0 : position == 3 ? 2 : 1;
}

void FrameRenderer::Configure(std::shared_ptr<const RenderSetup> setup) {
  setup_ = std::move(setup);
  const RenderSetup &s = *setup_;
  const Model &m = *s.model;
  const uint32_t width = s.width(), height = s.roiHeight();
  const uint32_t firstCol = (s.x1 - 1u) * s.binH, firstRow = (s.y1 - 1u) * s.binV;
  const uint32_t cols = width * s.binH, rows = height * s.binV;

  // Background, chart and dark current, summed over each binning block.
  std::vector<AxisTerm> xs = Axis(m.maxWidth, firstCol, cols, 0.2, 6, 0.25);
  std::vector<AxisTerm> ys = Axis(m.maxHeight, firstRow, rows, 0.3, 4, 0.10);
  staticFlux_.assign(static_cast<size_t>(width) * height, 0.0f);
  const float flux = static_cast<float>(m.sceneFlux);
  float neutral[3];  // the light reflected by reflectance 1, as each pixel sees it
  for (int c = 0; c < 3; ++c) neutral[c] = flux * static_cast<float>(m.illuminant[c]);
  const float grey[3] = {1, 1, 1};
  const float monoLight = flux * Luminance(grey, m.illuminant);
  for (uint32_t r = 0; r < rows; ++r) {
    float *target = &staticFlux_[static_cast<size_t>(r / s.binV) * width];
    const AxisTerm &y = ys[r];
    for (uint32_t c = 0; c < cols; ++c) {
      const AxisTerm &x = xs[c];
      float vignette = 1.0f - 0.9f * (x.vignette + y.vignette);
      const float *reflectance = nullptr;
      float plain = 0;  // reflectance of a neutral area
      if (x.chart >= 0 && y.chart >= 0) {
        reflectance = kPatches[y.chart][x.chart];
      } else if (x.chart >= -1 && y.chart >= -1) {
        plain = kChartBacking;
      } else {
        plain = 0.35f + x.ramp + y.ramp;
      }
      float value;
      if (m.isColor()) {
        int color = MosaicColor(m.colorPattern, firstCol + c, firstRow + r);
        value = neutral[color] * (reflectance != nullptr ? reflectance[color] : plain);
      } else {
        value = reflectance != nullptr ? flux * Luminance(reflectance, m.illuminant) : monoLight * plain;
      }
      target[c / s.binH] += vignette * value + static_cast<float>(m.darkCurrent);
    }
  }

  // Hot pixels at places fixed by the serial number: the same camera always
  // has the same defects, whatever the seed.
  for (uint32_t i = 0; i < m.hotPixels; ++i) {
    uint64_t h = Mix64((static_cast<uint64_t>(m.serialNumber) << 20) ^ i);
    uint32_t x = static_cast<uint32_t>(h % m.maxWidth), y = static_cast<uint32_t>((h >> 32) % m.maxHeight);
    if (x < firstCol || x >= firstCol + cols || y < firstRow || y >= firstRow + rows) continue;
    staticFlux_[static_cast<size_t>((y - firstRow) / s.binV) * width + (x - firstCol) / s.binH] +=
        static_cast<float>(m.hotPixelFlux);
  }

  // A white object's light as seen by a binned pixel, averaged over its block,
  // by the parity of the block's first sensor column and row (the mosaic
  // repeats every 2 pixels). The spot profiles supply the sum over the block.
  for (int parity = 0; parity < 4; ++parity) {
    double sum = 0;
    for (uint32_t dy = 0; dy < s.binV; ++dy)
      for (uint32_t dx = 0; dx < s.binH; ++dx) {
        uint32_t x = (parity & 1) + dx, y = (parity >> 1) + dy;
        sum += m.isColor() ? m.illuminant[MosaicColor(m.colorPattern, x, y)] : Luminance(grey, m.illuminant);
      }
    whiteResponse_[parity] = static_cast<float>(sum / (s.binH * s.binV));
  }
  colParity_.resize(width);
  for (uint32_t i = 0; i < width; ++i) colParity_[i] = static_cast<uint8_t>(((firstCol + i * s.binH) & 1));

  row_.assign(width, 0.0f);
  spots_.assign(std::min<uint32_t>(m.spots, 8), SpotProfile());
  for (SpotProfile &spot : spots_) {
    spot.gx.assign(width, 0.0f);
    spot.gy.assign(height, 0.0f);
  }
  counterScale_ = CounterCellPixels(m.maxWidth);
}

void FrameRenderer::PlaceSpots(double time) {
  const RenderSetup &s = *setup_;
  const Model &m = *s.model;
  const int width = s.width(), height = s.roiHeight();
  for (size_t i = 0; i < spots_.size(); ++i) {
    const SpotPath &path = kSpotPaths[i];
    SpotProfile &spot = spots_[i];
    double sigma = path.sigma * m.maxWidth;
    double cx = m.maxWidth * (0.5 + 0.35 * std::sin(path.wx * time + path.px));
    double cy = m.maxHeight * (0.5 + 0.35 * std::sin(path.wy * time + path.py));
    spot.peak = static_cast<float>(path.brightness * m.sceneFlux);
    // Profile along one axis, each binned entry the sum over its block,
    // limited to 4 sigma around the centre.
    auto profile = [sigma](double centre, int first, int bin, int count, std::vector<float> &g, int &a, int &b) {
      double lo = centre - 4 * sigma, hi = centre + 4 * sigma;
      a = std::max(0, static_cast<int>(std::floor(lo / bin)) - first);
      b = std::min(count, static_cast<int>(std::ceil(hi / bin)) - first + 1);
      if (b < a) b = a;
      double k = -0.5 / (sigma * sigma);
      for (int i = a; i < b; ++i) {
        double sum = 0;
        for (int d = 0; d < bin; ++d) {
          double p = (first + i) * bin + d + 0.5 - centre;
          sum += std::exp(k * p * p);
        }
        g[i] = static_cast<float>(sum);
      }
    };
    profile(cx, s.x1 - 1, s.binH, width, spot.gx, spot.xa, spot.xb);
    profile(cy, s.y1 - 1, s.binV, height, spot.gy, spot.ya, spot.yb);
  }
}

void FrameRenderer::AddCounter(uint32_t frameNumber, int row, float *electrons) const {
  const RenderSetup &s = *setup_;
  const int scale = counterScale_, origin = COUNTER_ORIGIN_CELLS * scale;
  int sensorRow = (s.y1 - 1 + row) * s.binV + s.binV / 2;
  int fontRow = (sensorRow - origin) / scale;
  if (sensorRow < origin || fontRow >= DIGIT_ROWS) return;

  char text[16];
  int digits = 0;
  for (uint32_t n = frameNumber; digits == 0 || n > 0; n /= 10) text[digits++] = static_cast<char>(n % 10);
  std::reverse(text, text + digits);

  // The font is sampled at the block's centre; the block gathers that light on all its pixels.
  const float brightness = static_cast<float>(3.0 * s.model->sceneFlux * s.exposureSeconds * s.binH * s.binV);
  const int parityRow = (((s.y1 - 1 + row) * s.binV) & 1) << 1;
  const int end = origin + digits * DIGIT_PITCH * scale;
  const int width = s.width();
  int first = std::max(0, origin / s.binH - (s.x1 - 1) - 1);
  int last = std::min(width, end / s.binH - (s.x1 - 1) + 1);
  for (int i = first; i < last; ++i) {
    int sensorCol = (s.x1 - 1 + i) * s.binH + s.binH / 2;
    if (sensorCol < origin || sensorCol >= end) continue;
    int fontCol = (sensorCol - origin) / scale;
    int column = fontCol % DIGIT_PITCH;
    if (column >= DIGIT_COLUMNS) continue;  // gap between digits
    if (DIGIT_FONT[static_cast<int>(text[fontCol / DIGIT_PITCH])][fontRow] & (4 >> column))
      electrons[i] += brightness * whiteResponse_[parityRow | colParity_[i]];
  }
}

void FrameRenderer::Render(uint32_t frameNumber, uint16_t *out) {
  RenderHalf(frameNumber, 0, out);
  if (setup_->doubleImage)
    RenderHalf(frameNumber, 1, out + static_cast<size_t>(setup_->width()) * setup_->roiHeight());
}

void FrameRenderer::RenderHalf(uint32_t frameNumber, int half, uint16_t *out) {
  const RenderSetup &s = *setup_;
  const Model &m = *s.model;
  const int width = s.width(), height = s.roiHeight();
  const float exposure = static_cast<float>(s.exposureSeconds);
  const float countsPerElectron = 100.0f / s.conversionFactor;
  const float readVariance = static_cast<float>(m.readNoise * m.readNoise);
  const float offset = static_cast<float>(m.darkOffset) + 0.5f;  // + 0.5: round to nearest below
  const float maxCount = static_cast<float>(m.maxCount());
  const int shift = 16 - m.bitDepth;
  const float *noise = NoiseTable();
  const uint64_t frameKey = Mix64(s.seed) ^ Mix64((static_cast<uint64_t>(frameNumber) << 1) | half);

  // The second image of a double exposure sees the objects half a frame later.
  PlaceSpots(frameNumber + 0.5 * half);

  float *electrons = row_.data();
  for (int y = 0; y < height; ++y) {
    const float *flux = &staticFlux_[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) electrons[x] = flux[x] * exposure;

    const int parityRow = (((s.y1 - 1 + y) * s.binV) & 1) << 1;
    for (const SpotProfile &spot : spots_) {
      if (y < spot.ya || y >= spot.yb) continue;
      float rowWeight = spot.peak * exposure * spot.gy[y];
      float weight[2] = {rowWeight * whiteResponse_[parityRow], rowWeight * whiteResponse_[parityRow | 1]};
      for (int x = spot.xa; x < spot.xb; ++x) electrons[x] += weight[colParity_[x]] * spot.gx[x];
    }
    AddCounter(frameNumber, y, electrons);

    // Shot noise (variance = electrons) and read noise, then counts. The
    // noise is keyed by the binned sensor row and column, not the image's, so
    // an ROI frame is an exact crop of the full frame with the same number.
    const uint64_t sensorRow = static_cast<uint64_t>(s.y1 - 1 + y);
    const float *z = noise + Mix64(frameKey + sensorRow) % kNoiseSize + (s.x1 - 1);
    uint16_t *target = out + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      float e = electrons[x];
      float counts = offset + (e + std::sqrt(e + readVariance) * z[x]) * countsPerElectron;
      counts = std::min(std::max(counts, 0.0f), maxCount);
      target[x] = static_cast<uint16_t>(static_cast<int32_t>(counts) << shift);
    }
  }
}

}  // namespace sim
