// InitCamera against every camera model of the simulator's data file: the
// description array must carry each model's values as the file gives them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_jni.h"
#include "stage.h"

using namespace vz;
using nlohmann::json;

namespace {

// The data file is read from the stage directory, which the simulator also reads.
json modelsFile() { return json::parse(readFile(joinPath(nativePath(VZ_STAGE_DIR), "Ymra_cam.json"))); }

// The names are collected in file order. They become the test parameters, so each model in the
// file gets its own test.
std::vector<std::string> modelNames() {
  std::vector<std::string> names;
  const json file = modelsFile();
  for (const auto &model : file.at("models")) names.push_back(model.at("name").get<std::string>());
  return names;
}

std::vector<int32_t> expectedDescription(const json &model) {
  // Element 0 stays 0 for success, and elements 17 to 31 stay 0.
  std::vector<int32_t> expected(32, 0);
  expected[1] = model.at("maxWidth");
  expected[2] = model.at("maxHeight");
  expected[3] = model.at("doubleImageSupport");
  expected[4] = model.at("adcCount");
  // Element 5 is the number of conversion factors, not a value from the list.
  expected[5] = static_cast<int32_t>(model.at("conversionFactors").size());
  expected[6] = model.at("maxHorzBinning");
  expected[7] = model.at("maxVertBinning");
  expected[8] = model.at("roiHorzStep");
  expected[9] = model.at("roiVertStep");
  expected[10] = model.at("minCoolingSetpoint");
  expected[11] = model.at("maxCoolingSetpoint");
  expected[12] = model.at("defaultCoolingSetpoint");
  expected[13] = model.at("cameraType");
  // The serial number is read as unsigned and cast, so a value above INT32_MAX arrives as its bit
  // pattern.
  expected[14] = static_cast<int32_t>(model.at("serialNumber").get<uint32_t>());
  // Only the lowest bit of sensorType is compared.
  expected[15] = model.at("sensorType").get<int>() & 1;
  expected[16] = model.at("bitDepth");
  return expected;
}

class EveryModel : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryModel, InitCameraDescribesIt) {
  json model;
  const json file = modelsFile();
  // If no name matches, model stays null and the at() calls in expectedDescription throw, so the
  // test fails.
  for (const auto &candidate : file.at("models"))
    if (candidate.at("name") == GetParam()) model = candidate;
  Stage stage;
  stage.sim("model " + GetParam());
  FakeJni jni;
  std::vector<int32_t> result = jni.ints(stage.load().InitCamera(jni.env(), nullptr));
  EXPECT_EQ(result, expectedDescription(model));
}

INSTANTIATE_TEST_SUITE_P(Simulator, EveryModel, ::testing::ValuesIn(modelNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_'; for example, "color12-p1" becomes
                           // "color12_p1".
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
