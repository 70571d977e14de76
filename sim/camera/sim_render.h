// sim_render.h - the frame generator: configure once, then render frames.
//
// The scene lives in sensor coordinates: a smooth background with a chart of
// colour patches, a few hot pixels, bright Gaussian objects that move from
// frame to frame and the frame number written in the top left corner. The
// settings decide what the sensor makes of it: the ROI crops it, binning sums
// it, the exposure time scales it, the conversion factor turns electrons into
// counts. Photon shot noise and read noise come from a generator seeded with
// (seed, frame number), so the same seed gives the same frames, and a stored
// image can be formed again later from its frame number alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim_model.h"

namespace sim {

// Everything that fixes the content of a frame but its number. Immutable once
// made: the live frames and the images kept in the recorder memory share it.
struct RenderSetup {
  std::shared_ptr<const Model> model;
  uint16_t x1 = 1, y1 = 1, x2 = 1, y2 = 1;  // ROI in binned pixels, 1-based, inclusive
  uint16_t binH = 1, binV = 1;
  double exposureSeconds = 0.01;
  bool doubleImage = false;                 // two exposures stacked vertically
  uint16_t conversionFactor = 100;          // electrons per count x 100
  uint64_t seed = 1;

  uint16_t width() const { return static_cast<uint16_t>(x2 - x1 + 1); }
  uint16_t roiHeight() const { return static_cast<uint16_t>(y2 - y1 + 1); }
  uint16_t height() const { return static_cast<uint16_t>(roiHeight() * (doubleImage ? 2 : 1)); }
  uint32_t imageBytes() const { return 2u * width() * height(); }
};

class FrameRenderer {
 public:
  // Precomputes what does not change between frames. Costs about one pass
  // over the sensor; done when the camera is armed.
  void Configure(std::shared_ptr<const RenderSetup> setup);
  const std::shared_ptr<const RenderSetup> &setup() const { return setup_; }

  // Writes width() x height() pixels for frame `frameNumber` (1-based) into
  // `out`, left-aligned in 16 bits. Allocates nothing.
  void Render(uint32_t frameNumber, uint16_t *out);

 private:
  struct SpotProfile {
    std::vector<float> gx, gy;  // binned profiles over the image's columns and rows
    int xa = 0, xb = 0, ya = 0, yb = 0;  // where they are non-zero: [xa, xb) x [ya, yb)
    float peak = 0;             // electrons per second at the centre
  };

  void RenderHalf(uint32_t frameNumber, int half, uint16_t *out);
  void PlaceSpots(double time);
  void AddCounter(uint32_t frameNumber, int row, float *electrons) const;

  std::shared_ptr<const RenderSetup> setup_;
  std::vector<float> staticFlux_;   // electrons per second per binned pixel, roiHeight rows
  std::vector<float> row_;          // electrons of the row being formed
  std::vector<uint8_t> colParity_;  // parity class of each column's first sensor column
  std::vector<SpotProfile> spots_;
  float whiteResponse_[4] = {1, 1, 1, 1};  // light of a white object per sensor pixel, by parity class
  int counterScale_ = 8;            // sensor pixels per font pixel of the frame counter
};

// The first-pixel colour of the Bayer mosaic: 0 red, 1 green, 2 blue, for the
// sensor pixel at 0-based (x, y) of a sensor with colour pattern `pattern`.
int MosaicColor(uint16_t pattern, uint32_t x, uint32_t y);

}  // namespace sim
