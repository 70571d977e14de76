// sim_model.h - simulated camera models and the data file that describes them.
//
// A model carries everything the SDK reports about a camera (the description
// and type records) plus what the simulation needs to form images (noise,
// scene brightness, recorder memory). Models come from Ymra_cam.json beside the
// DLL; the same file is compiled in, so the simulator works without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

struct Model {
  std::string name;

  // Description record (what Kavri_GetCameraDescription reports).
  uint16_t sensorType = 0;              // bit 0 set: colour sensor with a Bayer mosaic
  uint16_t maxWidth = 2048;             // sensor width, pixels
  uint16_t maxHeight = 2048;            // sensor height, pixels
  uint16_t bitDepth = 12;               // bits per pixel; counts arrive left-aligned in 16 bits
  uint16_t maxHorzBinning = 4;
  uint16_t maxVertBinning = 4;
  uint16_t roiHorzStep = 32;            // ROI grid, binned pixels
  uint16_t roiVertStep = 8;
  uint16_t adcCount = 2;                // ADC operation 1..adcCount; each ADC reads a share of every row
  std::vector<uint32_t> pixelRates{10000000, 40000000};  // Hz; the first is the default
  std::vector<uint16_t> conversionFactors{100, 150};     // electrons per count x 100; the first is the default
  uint16_t doubleImageSupport = 1;
  int16_t minCoolingSetpoint = -30;     // degrees C
  int16_t maxCoolingSetpoint = 20;
  int16_t defaultCoolingSetpoint = -12;
  uint16_t colorPattern = 1;            // 1-4: which colour the sensor's first pixel sees (README)

  // Type record.
  uint16_t cameraType = 0x100;
  uint32_t serialNumber = 20061234;
  uint32_t firmwareVersion = 0x00010400;
  uint32_t hardwareVersion = 0x00020000;

  // Recorder memory.
  uint32_t ramPages = 524288;           // RAM size in pages
  uint16_t pageSize = 4096;             // bytes per page

  // Timing limits.
  uint32_t minExposureNs = 1000;
  uint32_t maxExposureMs = 100000;
  uint32_t maxDelayMs = 1000;

  // Image formation.
  double darkOffset = 100;              // counts added to every pixel
  double readNoise = 6;                 // electrons rms per (binned) pixel
  double darkCurrent = 1;               // electrons per second per pixel
  double sceneFlux = 120000;            // electrons per second at the brightest background
  uint32_t hotPixels = 24;              // count, at fixed places derived from the serial number
  double hotPixelFlux = 300000;         // electrons per second in a hot pixel
  uint32_t spots = 5;                   // moving Gaussian objects, 0..8
  double illuminant[3] = {1, 1, 1};     // red, green, blue tint of the light (colour models)

  // Temperatures.
  double ambientTemperature = 20;       // degrees C; the sensor starts here at open
  double coolingTimeConstant = 4;       // seconds for the sensor to cover 63% of the way to the setpoint

  bool isColor() const { return (sensorType & 1) != 0; }
  uint32_t maxCount() const { return (1u << bitDepth) - 1; }
};

using ModelList = std::vector<std::shared_ptr<const Model>>;

// The models compiled into the DLL (the shipped Ymra_cam.json).
const std::string &BuiltInDataFile();

// Reads the "models" array of a data file over `models`: a model whose name is
// already there replaces it, a new name is appended. Each model starts from the
// defaults above, or from the model its "base" names, so a file entry needs
// only the fields that differ. Returns
// false with `error` set when a model is malformed; `models` is then unchanged.
bool MergeModels(const nlohmann::json &file, ModelList &models, std::string &error);

std::shared_ptr<const Model> FindModel(const ModelList &models, const std::string &name);

}  // namespace sim
