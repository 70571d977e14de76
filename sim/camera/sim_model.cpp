// sim_model.cpp - reading camera models from the data file.
#include "sim_model.h"

#include <limits>

namespace sim {

namespace {

using nlohmann::json;

// Reads one integer field into `target` when present, checking its range.
template <typename T>
bool ReadInt(const json &entry, const char *key, T &target, std::string &error) {
  auto it = entry.find(key);
  // A missing key is not an error: `target` keeps the value it already had, either the struct
  // default or what a base model supplied.
  if (it == entry.end()) return true;
  // Only JSON integers pass, so a value written as 12.0 is refused rather than truncated.
  if (!it->is_number_integer()) {
    error = std::string(key) + ": not an integer";
    return false;
  }
  // Widening to long long lets one pair of comparisons check both bounds for every field type read
  // here, from int16_t to uint32_t. For example, -31 read into a uint16_t fails the lower bound 0,
  // and 70000 fails the upper bound 65535.
  long long value = it->get<long long>();
  if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      value > static_cast<long long>(std::numeric_limits<T>::max())) {
    // The message carries only the key; MergeModels later puts the model name in front of it.
    error = std::string(key) + ": out of range";
    return false;
  }
  // The field is written only after the range check, so a failed read leaves it unchanged.
  target = static_cast<T>(value);
  return true;
}

// Accepts any JSON number, so 6 and 6.0 both read as 6.0. There is no range check here; the sign
// checks for some of these fields come later, in ReadModel's limits.
bool ReadReal(const json &entry, const char *key, double &target, std::string &error) {
  auto it = entry.find(key);
  if (it == entry.end()) return true;
  if (!it->is_number()) {
    error = std::string(key) + ": not a number";
    return false;
  }
  target = it->get<double>();
  return true;
}

// Reads a list whose entries must all be positive integers that fit T. An empty list passes here
// and is refused later by ReadModel's limits on pixelRates and conversionFactors.
template <typename T>
bool ReadIntList(const json &entry, const char *key, std::vector<T> &target, std::string &error) {
  auto it = entry.find(key);
  if (it == entry.end()) return true;
  if (!it->is_array()) {
    error = std::string(key) + ": not a list";
    return false;
  }
  // Entries are gathered locally and assigned all at once, so one bad entry leaves the existing
  // list (the default or the base's) intact.
  std::vector<T> values;
  for (const json &item : *it) {
    // Zero is refused along with negatives; a 0 entry would look like the terminating 0 that ends
    // these lists in the description record.
    if (!item.is_number_integer() || item.get<long long>() <= 0 ||
        item.get<long long>() > static_cast<long long>(std::numeric_limits<T>::max())) {
      error = std::string(key) + ": entries must be positive integers in range";
      return false;
    }
    values.push_back(static_cast<T>(item.get<long long>()));
  }
  target = values;
  return true;
}

// Reads one JSON object over whatever `m` already holds, then checks the result as a whole. On
// false, `error` names the problem and `m` may be partly written; MergeModels discards it in that
// case.
bool ReadModel(const json &entry, Model &m, std::string &error) {
  // The name is required even when a base is given, because MergeModels uses the name to decide
  // which existing model the entry replaces.
  if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
    error = "a model needs a \"name\"";
    return false;
  }
  m.name = entry["name"].get<std::string>();
  // The && chain stops at the first failing read, so `error` holds that field's message and the
  // later fields stay unread.
  bool ok = ReadInt(entry, "sensorType", m.sensorType, error) && ReadInt(entry, "maxWidth", m.maxWidth, error) &&
            ReadInt(entry, "maxHeight", m.maxHeight, error) && ReadInt(entry, "bitDepth", m.bitDepth, error) &&
            ReadInt(entry, "maxHorzBinning", m.maxHorzBinning, error) &&
            ReadInt(entry, "maxVertBinning", m.maxVertBinning, error) &&
            ReadInt(entry, "roiHorzStep", m.roiHorzStep, error) && ReadInt(entry, "roiVertStep", m.roiVertStep, error) &&
            ReadInt(entry, "adcCount", m.adcCount, error) && ReadIntList(entry, "pixelRates", m.pixelRates, error) &&
            ReadIntList(entry, "conversionFactors", m.conversionFactors, error) &&
            ReadInt(entry, "doubleImageSupport", m.doubleImageSupport, error) &&
            ReadInt(entry, "minCoolingSetpoint", m.minCoolingSetpoint, error) &&
            ReadInt(entry, "maxCoolingSetpoint", m.maxCoolingSetpoint, error) &&
            ReadInt(entry, "defaultCoolingSetpoint", m.defaultCoolingSetpoint, error) &&
            ReadInt(entry, "colorPattern", m.colorPattern, error) && ReadInt(entry, "cameraType", m.cameraType, error) &&
            ReadInt(entry, "serialNumber", m.serialNumber, error) &&
            ReadInt(entry, "firmwareVersion", m.firmwareVersion, error) &&
            ReadInt(entry, "hardwareVersion", m.hardwareVersion, error) &&
            ReadInt(entry, "ramPages", m.ramPages, error) && ReadInt(entry, "pageSize", m.pageSize, error) &&
            ReadInt(entry, "minExposureNs", m.minExposureNs, error) &&
            ReadInt(entry, "maxExposureMs", m.maxExposureMs, error) && ReadInt(entry, "maxDelayMs", m.maxDelayMs, error) &&
            ReadReal(entry, "darkOffset", m.darkOffset, error) && ReadReal(entry, "readNoise", m.readNoise, error) &&
            ReadReal(entry, "darkCurrent", m.darkCurrent, error) && ReadReal(entry, "sceneFlux", m.sceneFlux, error) &&
            ReadInt(entry, "hotPixels", m.hotPixels, error) && ReadReal(entry, "hotPixelFlux", m.hotPixelFlux, error) &&
            ReadInt(entry, "spots", m.spots, error) &&
            ReadReal(entry, "ambientTemperature", m.ambientTemperature, error) &&
            ReadReal(entry, "coolingTimeConstant", m.coolingTimeConstant, error);
  // The illuminant is read only after the scalar fields succeeded. All three entries are checked
  // before any is stored, so a malformed list leaves m.illuminant unchanged.
  if (ok && entry.contains("illuminant")) {
    const json &tint = entry["illuminant"];
    if (!tint.is_array() || tint.size() != 3 || !tint[0].is_number() || !tint[1].is_number() || !tint[2].is_number()) {
      error = "illuminant: a list of three numbers";
      return false;
    }
    for (int c = 0; c < 3; ++c) m.illuminant[c] = tint[c].get<double>();
  }
  if (!ok) return false;

  // Limits that keep the records and the image formation consistent. The
  // description leaves room for 24 pixel rates and 46 conversion factors
  // plus their terminating 0; the renderer keeps rows up to 16384 pixels.
  const char *problem = nullptr;
  // Only the first failing limit is reported. The checks see the final values, including defaults
  // and base fields. For example, an entry that sets only maxHeight 8 fails on sensor size. An
  // entry that sets only defaultCoolingSetpoint 25 against the default max of 20 fails the min <=
  // default <= max rule, while -30, -12, 20 passes.
  if (m.maxWidth < 16 || m.maxWidth > 16384 || m.maxHeight < 16 || m.maxHeight > 16384)
    problem = "sensor size outside 16..16384";
  else if (m.bitDepth < 8 || m.bitDepth > 16)
    problem = "bitDepth outside 8..16";
  else if (m.maxHorzBinning < 1 || m.maxVertBinning < 1 || m.maxHorzBinning > 16 || m.maxVertBinning > 16)
    problem = "binning limits outside 1..16";
  else if (m.roiHorzStep < 1 || m.roiVertStep < 1)
    problem = "ROI steps must be at least 1";
  else if (m.adcCount < 1 || m.adcCount > 4)
    problem = "adcCount outside 1..4";
  else if (m.pixelRates.empty() || m.pixelRates.size() > 24)
    problem = "pixelRates needs 1..24 entries";
  else if (m.conversionFactors.empty() || m.conversionFactors.size() > 46)
    problem = "conversionFactors needs 1..46 entries";
  else if (m.minCoolingSetpoint > m.defaultCoolingSetpoint || m.defaultCoolingSetpoint > m.maxCoolingSetpoint)
    problem = "cooling limits must satisfy min <= default <= max";
  else if (m.ramPages < 1 || m.pageSize < 512)
    problem = "recorder memory needs ramPages >= 1 and pageSize >= 512";
  else if (m.minExposureNs < 1 || m.maxExposureMs < 1)
    problem = "exposure limits must be positive";
  else if (m.spots > 8)
    problem = "spots outside 0..8";
  else if (m.readNoise < 0 || m.darkCurrent < 0 || m.sceneFlux < 0 || m.hotPixelFlux < 0 || m.darkOffset < 0 ||
           m.illuminant[0] < 0 || m.illuminant[1] < 0 || m.illuminant[2] < 0)
    problem = "image formation values must not be negative";
  else if (m.coolingTimeConstant <= 0)
    problem = "coolingTimeConstant must be positive";
  // `problem` points to a string literal; copying it into `error` gives the bare message, which
  // MergeModels then prefixes with the model name.
  if (problem != nullptr) {
    error = problem;
    return false;
  }
  return true;
}

}  // namespace

// All changes go to `merged`, a copy of the list of shared pointers. It is assigned to `models`
// only after every entry has been read and checked, so one bad entry leaves the caller's list as
// it was. A file without a "models" key changes nothing and succeeds.
bool MergeModels(const json &file, ModelList &models, std::string &error) {
  auto it = file.find("models");
  if (it == file.end()) return true;
  if (!it->is_array()) {
    error = "\"models\" must be a list";
    return false;
  }
  ModelList merged = models;
  for (const json &entry : *it) {
    Model model;
    // "base" names a model (built in or earlier in the file) to start from.
    if (entry.is_object() && entry.contains("base")) {
      // The lookup searches `merged`, so a base may be a built-in model or one defined or replaced
      // earlier in this file, but not one defined later. A non-string base is reported the same
      // way as an unknown name.
      auto base = entry["base"].is_string() ? FindModel(merged, entry["base"].get<std::string>()) : nullptr;
      if (!base) {
        error = "\"base\" names no model";
        return false;
      }
      // The copy includes the base's name; ReadModel then overwrites it with the entry's own name.
      model = *base;
    }
    if (!ReadModel(entry, model, error)) {
      // When the name is missing, model.name is still empty ("?") or is the base's name if a base
      // was given.
      error = "model " + (model.name.empty() ? std::string("?") : model.name) + ": " + error;
      return false;
    }
    // Each model becomes a new shared const object, so a replacement changes the list's pointer,
    // not the old object: anyone already holding it, such as cam.model, keeps the version it had.
    auto shared = std::make_shared<const Model>(model);
    bool replaced = false;
    // Every list element with this name is replaced, not just the first; a new name is appended
    // after the built-ins and the earlier entries.
    for (auto &existing : merged)
      if (existing->name == model.name) {
        existing = shared;
        replaced = true;
      }
    if (!replaced) merged.push_back(shared);
  }
  models = merged;
  return true;
}

// A linear search that returns the first exact, case-sensitive name match, or null when no model
// matches.
std::shared_ptr<const Model> FindModel(const ModelList &models, const std::string &name) {
  for (const auto &model : models)
    if (model->name == name) return model;
  return nullptr;
}

}  // namespace sim
