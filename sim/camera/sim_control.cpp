// sim_control.cpp - options, models, scripted faults, the call trace and the
// SimControl commands.
//
// Divisions: entry point names; the control record; the data file; faults and
// trace as seen by the entry points; the commands.
#include "sim_control.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "sim_errors.h"

namespace sim {

// ---- Entry point names ------------------------------------------------------------

namespace {
#define SIM_ENTRY_NAME(name, bytes, params, args) #name,
const char *const kEntryNames[] = {KAVRI_SDK_ENTRY_POINTS(SIM_ENTRY_NAME)};
#undef SIM_ENTRY_NAME
#define SIM_ENTRY_PARAMS(name, bytes, params, args) #params,
const char *const kEntryParams[] = {KAVRI_SDK_ENTRY_POINTS(SIM_ENTRY_PARAMS)};
#undef SIM_ENTRY_PARAMS
}  // namespace

const char *EntryPointName(EntryPoint entry) { return kEntryNames[static_cast<int>(entry)]; }
const char *EntryPointParameters(EntryPoint entry) { return kEntryParams[static_cast<int>(entry)]; }

bool FindEntryPoint(const char *name, EntryPoint &entry) {
  for (int i = 0; i < kEntryPointCount; ++i)
    if (std::string(kEntryNames[i]) == name) {
      entry = static_cast<EntryPoint>(i);
      return true;
    }
  return false;
}

namespace {

// ---- The control record ---------------------------------------------------------------

enum class FaultMode { None, Always, Nth, From };

struct Fault {
  FaultMode mode = FaultMode::None;
  int32_t code = 0;
  uint32_t n = 0;      // nth / from: 1-based call count from when the fault was set
  uint32_t calls = 0;  // calls of the entry point since the fault was set
};

constexpr size_t kMaxTraceLines = 100000;  // the oldest half goes when reached

struct ControlRecord {
  bool loaded = false;                 // data file read (lazily, at first use)
  std::string dataFileStatus;          // what became of the data file, for "status"
  ModelList models;                    // built-in models, merged with the data file's
  Options defaults;                    // options as the data file sets them; "reset" returns here
  Options options;                     // options in force
  Fault faults[kEntryPointCount];
  std::vector<Fault> fileFaults = std::vector<Fault>(kEntryPointCount);  // faults the data file sets
  bool defaultTrace = false;           // tracing as the data file sets it
  bool trace = false;
  std::string traceFile;               // appended to when tracing; empty = none
  std::vector<std::string> traceLines;
};

std::mutex controlMutex;
ControlRecord control;  // the simulator's test controls

// ---- The data file --------------------------------------------------------------------

// Numbers in commands and in the data file: decimal or 0x hex, optionally
// negative; fault codes may use the full 32 bits.
bool ParseNumber(const std::string &text, long long &value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  int base = 10;
  if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  char *end = nullptr;
  unsigned long long magnitude = std::strtoull(text.c_str() + i, &end, base);
  if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  if (magnitude > 0x7FFFFFFFFFFFFFFFull) return false;
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

bool JsonNumber(const nlohmann::json &value, long long &out) {
  if (value.is_number_integer()) {
    out = value.get<long long>();
    return true;
  }
  return value.is_string() && ParseNumber(value.get<std::string>(), out);
}

bool ParseFault(const nlohmann::json &entry, EntryPoint &entry_point, Fault &fault, std::string &error) {
  long long code = 0, n = 0;
  if (!entry.is_object() || !entry.contains("entryPoint") || !entry["entryPoint"].is_string() ||
      !FindEntryPoint(entry["entryPoint"].get<std::string>().c_str(), entry_point)) {
    error = "fault: unknown \"entryPoint\"";
    return false;
  }
  if (!entry.contains("code") || !JsonNumber(entry["code"], code)) {
    error = "fault: \"code\" must be a number";
    return false;
  }
  fault = Fault();
  fault.code = static_cast<int32_t>(static_cast<uint32_t>(code));
  fault.mode = FaultMode::Always;
  for (const char *key : {"nth", "from"}) {
    if (!entry.contains(key)) continue;
    if (!JsonNumber(entry[key], n) || n < 1) {
      error = std::string("fault: \"") + key + "\" must be a positive number";
      return false;
    }
    fault.mode = std::string(key) == "nth" ? FaultMode::Nth : FaultMode::From;
    fault.n = static_cast<uint32_t>(n);
  }
  return true;
}

// Reads a data file's settings into a fresh record: models, default model,
// simulation options and faults. Leaves `record` unchanged on an error.
bool ApplyDataFile(const std::string &text, ControlRecord &record, std::string &error) {
  nlohmann::json file = nlohmann::json::parse(text, nullptr, false, true);
  if (file.is_discarded() || !file.is_object()) {
    error = "not a JSON object";
    return false;
  }
  ControlRecord next = record;
  if (!MergeModels(file, next.models, error)) return false;
  if (file.contains("model")) {
    if (!file["model"].is_string() || !FindModel(next.models, file["model"].get<std::string>())) {
      error = "\"model\" names no model";
      return false;
    }
    next.defaults.modelName = file["model"].get<std::string>();
  }
  if (file.contains("simulation")) {
    const nlohmann::json &simulation = file["simulation"];
    long long number = 0;
    if (!simulation.is_object()) {
      error = "\"simulation\" must be an object";
      return false;
    }
    if (simulation.contains("seed")) {
      if (!JsonNumber(simulation["seed"], number)) {
        error = "seed: not a number";
        return false;
      }
      next.defaults.seed = static_cast<uint64_t>(number);
    }
    if (simulation.contains("externalTriggerHz")) {
      if (!simulation["externalTriggerHz"].is_number() || simulation["externalTriggerHz"].get<double>() < 0) {
        error = "externalTriggerHz: not a rate";
        return false;
      }
      next.defaults.externalTriggerHz = simulation["externalTriggerHz"].get<double>();
    }
    if (simulation.contains("roiAdjust")) {
      if (!JsonNumber(simulation["roiAdjust"], number)) {
        error = "roiAdjust: not a number";
        return false;
      }
      next.defaults.roiAdjust = static_cast<int32_t>(number);
    }
    if (simulation.contains("deliverFrames")) next.defaults.deliverFrames = simulation.value("deliverFrames", true);
    if (simulation.contains("trace")) next.defaultTrace = simulation.value("trace", false);
    if (simulation.contains("traceFile")) next.traceFile = simulation.value("traceFile", std::string());
    if (simulation.contains("faults")) {
      next.fileFaults.assign(kEntryPointCount, Fault());
      for (const nlohmann::json &entry : simulation["faults"]) {
        EntryPoint entry_point;
        Fault fault;
        if (!ParseFault(entry, entry_point, fault, error)) return false;
        next.fileFaults[static_cast<int>(entry_point)] = fault;
      }
    }
  }
  record = next;
  return true;
}

void ResetToDefaults(ControlRecord &record) {
  record.options = record.defaults;
  for (int i = 0; i < kEntryPointCount; ++i) record.faults[i] = record.fileFaults[i];
  record.trace = record.defaultTrace;
  record.traceLines.clear();
}

// Built-in models and defaults, then the data file beside the DLL when there
// is one. A file that cannot be used is reported by "status" and ignored.
void LoadControl(ControlRecord &record) {
  record = ControlRecord();
  std::string error;
  if (!ApplyDataFile(BuiltInDataFile(), record, error)) record.dataFileStatus = "built-in data broken: " + error;
  const std::string path = ModuleDirectory() + "Ymra_cam.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    record.dataFileStatus = "no data file, built-in models (" + path + ")";
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    if (ApplyDataFile(text.str(), record, error))
      record.dataFileStatus = "read " + path;
    else
      record.dataFileStatus = "ignored " + path + ": " + error;
  }
  ResetToDefaults(record);
  record.loaded = true;
}

ControlRecord &Loaded() {
  if (!control.loaded) LoadControl(control);
  return control;
}

}  // namespace

// ---- Faults and trace as seen by the entry points -----------------------------------------

Options CurrentOptions() {
  std::lock_guard<std::mutex> lock(controlMutex);
  return Loaded().options;
}

std::shared_ptr<const Model> SelectedModel() {
  std::lock_guard<std::mutex> lock(controlMutex);
  ControlRecord &c = Loaded();
  auto model = FindModel(c.models, c.options.modelName);
  return model ? model : std::make_shared<const Model>(Model{"mono12-2048"});
}

CallPolicy BeginCall(EntryPoint entry) {
  std::lock_guard<std::mutex> lock(controlMutex);
  ControlRecord &c = Loaded();
  CallPolicy policy;
  policy.trace = c.trace;
  Fault &fault = c.faults[static_cast<int>(entry)];
  if (fault.mode == FaultMode::None) return policy;
  ++fault.calls;
  policy.faulted = fault.mode == FaultMode::Always || (fault.mode == FaultMode::Nth && fault.calls == fault.n) ||
                   (fault.mode == FaultMode::From && fault.calls >= fault.n);
  policy.code = fault.code;
  return policy;
}

void AppendTrace(const std::string &line) {
  std::lock_guard<std::mutex> lock(controlMutex);
  ControlRecord &c = Loaded();
  if (c.traceLines.size() >= kMaxTraceLines)
    c.traceLines.erase(c.traceLines.begin(), c.traceLines.begin() + kMaxTraceLines / 2);
  c.traceLines.push_back(line);
  if (!c.traceFile.empty()) {
    std::ofstream out(c.traceFile, std::ios::app | std::ios::binary);
    out << line << "\n";
  }
}

// ---- The commands ----------------------------------------------------------------------

namespace {

std::vector<std::string> Words(const std::string &command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Commands that touch only the control record; run under its lock.
int32_t ControlCommand(const std::vector<std::string> &w, const std::string &command, std::string &reply) {
  ControlRecord &c = Loaded();
  const int32_t invalid = static_cast<int32_t>(SIM_ERR_INVALID_PARAMETER);
  long long number = 0;
  auto fail = [&](const std::string &why) {
    reply = "error: " + why;
    return invalid;
  };
  const std::string &verb = w[0];

  if (verb == "reset" && w.size() == 1) {
    LoadControl(c);  // the data file beside the DLL again, also after a "load"
    return 0;
  }
  if (verb == "load" && w.size() >= 2) {
    // The rest of the line is the path, spaces and all.
    std::string path = command.substr(command.find("load") + 4);
    path.erase(0, path.find_first_not_of(" \t"));
    path.erase(path.find_last_not_of(" \t\r\n") + 1);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    ControlRecord next = c;
    if (!ApplyDataFile(text.str(), next, error)) return fail(path + ": " + error);
    next.dataFileStatus = "read " + path;
    ResetToDefaults(next);
    c = next;
    return 0;
  }
  if (verb == "fault" && (w.size() == 3 || w.size() == 5)) {
    EntryPoint entry;
    if (!FindEntryPoint(w[1].c_str(), entry)) return fail("unknown entry point " + w[1]);
    if (!ParseNumber(w[2], number)) return fail("bad code " + w[2]);
    Fault fault;
    fault.mode = FaultMode::Always;
    fault.code = static_cast<int32_t>(static_cast<uint32_t>(number));
    if (w.size() == 5) {
      long long n = 0;
      if ((w[3] != "nth" && w[3] != "from") || !ParseNumber(w[4], n) || n < 1)
        return fail("expected nth <n> or from <n> with n >= 1");
      fault.mode = w[3] == "nth" ? FaultMode::Nth : FaultMode::From;
      fault.n = static_cast<uint32_t>(n);
    }
    c.faults[static_cast<int>(entry)] = fault;
    return 0;
  }
  if (verb == "clear-faults" && w.size() == 1) {
    for (Fault &fault : c.faults) fault = Fault();
    return 0;
  }
  if (verb == "model" && w.size() == 2) {
    if (!FindModel(c.models, w[1])) return fail("unknown model " + w[1]);
    c.options.modelName = w[1];
    return 0;
  }
  if (verb == "models" && w.size() == 1) {
    for (const auto &model : c.models) reply += model->name + "\n";
    return 0;
  }
  if (verb == "set" && w.size() == 3) {
    const std::string &key = w[1], &value = w[2];
    if (key == "roi-adjust" && ParseNumber(value, number)) {
      c.options.roiAdjust = static_cast<int32_t>(number);
    } else if (key == "deliver-frames" && (value == "0" || value == "1")) {
      c.options.deliverFrames = value == "1";
    } else if (key == "external-trigger-hz") {
      char *end = nullptr;
      double rate = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(rate >= 0)) return fail("bad rate " + value);
      c.options.externalTriggerHz = rate;
    } else if (key == "seed" && ParseNumber(value, number)) {
      c.options.seed = static_cast<uint64_t>(number);
    } else if (key == "trace-file") {
      c.traceFile = value == "-" ? std::string() : value;
    } else {
      return fail("unknown setting or bad value: " + key + " " + value);
    }
    return 0;
  }
  if (verb == "trace" && w.size() == 2) {
    if (w[1] == "on") {
      c.trace = true;
    } else if (w[1] == "off") {
      c.trace = false;
    } else if (w[1] == "clear") {
      c.traceLines.clear();
    } else if (w[1] == "get") {
      for (const std::string &line : c.traceLines) reply += line + "\n";
    } else {
      return fail("trace on|off|clear|get");
    }
    return 0;
  }
  return fail("unknown command: " + command);
}

}  // namespace

int32_t RunCommand(const std::string &command, std::string &reply) {
  std::vector<std::string> w = Words(command);
  reply.clear();
  if (w.empty()) {
    reply = "error: empty command";
    return static_cast<int32_t>(SIM_ERR_INVALID_PARAMETER);
  }
  // Commands that ask the camera run without the control lock (lock order).
  if (w[0] == "trigger" && w.size() == 1) {
    reply = ExternalTriggerPulse() ? "accepted" : "ignored";
    return 0;
  }
  if (w[0] == "close" && w.size() == 1) {
    reply = CloseCamera() ? "closed" : "not open";
    return 0;
  }
  if (w[0] == "status" && w.size() == 1) {
    std::string camera = CameraStatus();
    std::lock_guard<std::mutex> lock(controlMutex);
    ControlRecord &c = Loaded();
    reply = camera + "nextModel=" + c.options.modelName + "\ndataFile=" + c.dataFileStatus + "\n";
    return 0;
  }
  int32_t result;
  {
    std::lock_guard<std::mutex> lock(controlMutex);
    result = ControlCommand(w, command, reply);
  }
  // Commands without an answer of their own say "ok"; listings may be empty.
  bool listing = w[0] == "models" || (w[0] == "trace" && w.size() == 2 && w[1] == "get");
  if (result == 0 && reply.empty() && !listing) reply = "ok";
  if (result == 0) WakeCamera();  // a changed trigger rate takes effect at once
  return result;
}

}  // namespace sim
