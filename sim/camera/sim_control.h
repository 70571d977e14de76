// sim_control.h - what a test or a user can change about the simulator:
// options, camera models, scripted faults and the call trace, set from the
// data file beside the DLL and from the exported SimControl function.
//
// Locking: this part has its own mutex. The camera (sim_camera.h) may call
// in here while it holds its own lock, never the other way round: SimControl
// releases this part's lock before it asks the camera anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim_model.h"
#include "sim_sdk.h"

namespace sim {

struct Options {
  uint64_t seed = 1;                 // noise generator seed, taken when the camera is armed
  double externalTriggerHz = 10;     // external trigger rate in trigger mode 2; 0 = no triggers
  int32_t roiAdjust = 0;             // added to the right edge of every ROI sent
  bool deliverFrames = true;         // false: frames are recorded but never reach a buffer
  std::string modelName = "mono12-2048";  // model of the next Kavri_OpenCamera
};

Options CurrentOptions();
// The model that Kavri_OpenCamera uses now.
std::shared_ptr<const Model> SelectedModel();

// What an entry point must do with this call: return a scripted code instead
// of running, and whether to trace it. Counts the call for "nth"/"from" faults.
struct CallPolicy {
  bool faulted = false;
  int32_t code = 0;
  bool trace = false;
};
CallPolicy BeginCall(EntryPoint entry);
void AppendTrace(const std::string &line);

// Runs one SimControl command; `reply` receives its text. 0 on success.
int32_t RunCommand(const std::string &command, std::string &reply);

// The directory of this DLL, with its trailing separator (sim_module.cpp).
std::string ModuleDirectory();

// Whether the process is ending (set from DllMain on Windows, sim_exports.cpp).
bool ProcessEnding();
void SetProcessEnding();

// Hooks into the camera, for SimControl (sim_camera.cpp; CloseCamera in
// sim_open_close.cpp).
std::string CameraStatus();
bool ExternalTriggerPulse();
void WakeCamera();
bool CloseCamera();  // false when no camera was open

}  // namespace sim
