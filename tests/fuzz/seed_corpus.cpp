// seed_corpus.cpp - writes the fuzzer's seed inputs: a handful of whole
// sessions as a user's program makes them, from which the fuzzer's mutations
// start. tests/fuzz/corpus holds their output (seed-*) beside the inputs the
// fuzzer kept. Usage: seed_corpus <folder>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call_program.h"
#include "settings_elements.h"
#include "vendor_api.h"

using namespace fuzz;

namespace {

class Seed {
 public:
  Seed &op(Operation operation, bool smallStack = false) {
    bytes_.push_back(static_cast<uint8_t>(operation | (smallStack ? SMALL_STACK_BIT : 0)));
    return *this;
  }
  Seed &byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Seed &u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

  // Settings as plausible-value bytes (calls_fuzzer.cpp, plausibleSetting):
  // one byte per element, 27 elements.
  Seed &setUp(const std::array<uint8_t, SETTINGS_COUNT> &selectors, bool smallStack = false) {
    op(SET_UP_CAMERA, smallStack).byte(SETTINGS);
    for (uint8_t selector : selectors) byte(selector);
    return *this;
  }
  Seed &acquire(Operation which, ArrayKind kind = IMAGE_SIZED, bool newFrame = true, bool smallStack = false) {
    return op(which, smallStack).byte(kind).byte(0x11).byte(newFrame ? 1 : 0);
  }
  Seed &region(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
    // Corners read as byte - 16, sizes as the byte.
    return byte(REGION).byte(x).byte(y).byte(width).byte(height);
  }
  Seed &fault(uint8_t entryIndex, uint8_t codeSelector, uint8_t mode, uint8_t n) {
    return op(SCRIPT_FAULT).byte(entryIndex).byte(codeSelector).byte(mode).byte(n);
  }
  Seed &simOption(SimOption option, uint8_t argument = 0) {
    op(SIM_OPTION).byte(option);
    if (option != SIM_TRIGGER_PULSE && option != SIM_CLEAR_FAULTS && option != SIM_RESET) byte(argument);
    return *this;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A 32 x 32 ROI at the top left (on the ROI grid of both fuzz models), 1 ms exposures, neutral balance, display
// range 0..4095, gamma 1; the trigger mode as given.
std::array<uint8_t, SETTINGS_COUNT> smallRoi(uint8_t triggerMode) {
  std::array<uint8_t, SETTINGS_COUNT> s{};
  s[BINNING_HORZ] = s[BINNING_VERT] = 0;      // binning 1 x 1
  s[TRIGGER_MODE] = triggerMode;
  s[EXPOSURE_TIME] = 1;                       // exposure 1
  s[EXPOSURE_TIMEBASE] = 2;                   // in ms
  s[ROI_X1] = 0, s[ROI_X2] = 31;              // x 1..32
  s[ROI_Y1] = 0, s[ROI_Y2] = 31;              // y 1..32
  s[COOLING_SETPOINT] = 196;                  // cooling -60
  s[GAIN_RED] = s[GAIN_GREEN] = s[GAIN_BLUE] = 80;  // balance 100
  s[DISPLAY_MAX] = 15;                        // display maximum 4095
  s[GAMMA_PERCENT] = 60;                      // gamma 100
  s[COLOR_LUT_PARAM] = 100;
  return s;
}

// An entry point by its index in the contract's list, as the fuzzer reads it.
uint8_t entryPoint(const char *name) {
#define VZ_SDK_NAME(entry, bytes, params, args) #entry,
  static const char *const names[] = {KAVRI_SDK_ENTRY_POINTS(VZ_SDK_NAME)};
#undef VZ_SDK_NAME
  for (size_t i = 0; i < std::size(names); i++)
    if (std::strcmp(names[i], name) == 0) return static_cast<uint8_t>(i);
  std::fprintf(stderr, "no entry point %s\n", name);
  std::exit(1);
}

void write(const std::string &folder, const std::string &name, const Seed &seed) {
  const std::string path = folder + "/seed-" + name;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(seed.bytes().data(), 1, seed.bytes().size(), file) != seed.bytes().size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_corpus <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];

  // Live view: every frame kind, display range and balance, in each trigger mode.
  for (uint8_t trigger = 0; trigger < 3; trigger++) {
    Seed live;
    live.op(INIT_CAMERA).setUp(smallRoi(trigger)).op(RUN_COC);
    live.acquire(ACQUIRE).acquire(ACQUIRE_8).acquire(ACQUIRE_RGB).acquire(ACQUIRE, IMAGE_SIZED, false);
    live.op(AUTO_MIN_MAX).byte(1).region(16, 16, 32, 32);
    live.op(WHITE_BALANCE).region(16, 16, 32, 32);
    live.acquire(ACQUIRE_8).op(STOP_COC).op(RELEASE_CAMERA);
    write(folder, "live-trigger" + std::to_string(trigger), live);
  }

  // The same from a thread with a small stack.
  Seed small;
  small.op(INIT_CAMERA, true).setUp(smallRoi(0), true).op(RUN_COC, true);
  small.acquire(ACQUIRE, IMAGE_SIZED, true, true).acquire(ACQUIRE_RGB, IMAGE_SIZED, true, true);
  small.op(AUTO_MIN_MAX, true).byte(1).region(16, 16, 32, 32);
  small.op(WHITE_BALANCE, true).region(16, 16, 32, 32);
  small.op(QRY_CAM_RAM, true).op(STOP_COC, true).op(RELEASE_CAMERA, true);
  write(folder, "small-stack", small);

  // Recording into segment 2 of layout 2, then reading it back.
  Seed recorder;
  auto layout = smallRoi(0);
  layout[SEGMENT_LAYOUT] = 2, layout[ACTIVE_SEGMENT] = 1;
  recorder.op(INIT_CAMERA).setUp(layout).op(RUN_COC).acquire(ACQUIRE).acquire(ACQUIRE).op(STOP_COC);
  recorder.op(QRY_CAM_RAM).op(LOAD_CAM_RAM).byte(2).byte(1).byte(IMAGE_SIZED).byte(0);
  recorder.op(LOAD_CAM_RAM).byte(2).byte(3).byte(ONE_SHORT).byte(0).op(RELEASE_CAMERA);
  write(folder, "recorder", recorder);

  // A colour camera: colour frames and white balance.
  Seed colour;
  colour.simOption(SIM_MODEL, 1).op(INIT_CAMERA);  // fuzz-color12
  auto colourRoi = smallRoi(0);
  colourRoi[ROI_X2] = colourRoi[ROI_Y2] = 63;  // 64 x 64 on the 16 x 2 grid
  colour.setUp(colourRoi).op(RUN_COC).acquire(ACQUIRE_RGB);
  colour.op(WHITE_BALANCE).region(24, 24, 40, 40).acquire(ACQUIRE_RGB).op(RELEASE_CAMERA);
  write(folder, "colour", colour);

  // Arrays and arguments the library must refuse.
  Seed refusals;
  refusals.acquire(ACQUIRE).op(QRY_CAM_RAM).op(STOP_COC).op(INIT_CAMERA);
  refusals.op(SET_UP_CAMERA).byte(NULL_SETTINGS).op(SET_UP_CAMERA).byte(SHORT_SETTINGS).byte(SETTINGS_COUNT - 1);
  refusals.setUp(smallRoi(0)).op(RUN_COC);
  refusals.acquire(ACQUIRE, NULL_ARRAY).acquire(ACQUIRE_8, ONE_SHORT).acquire(ACQUIRE_RGB, EMPTY_ARRAY);
  refusals.op(AUTO_MIN_MAX).byte(0).byte(NULL_REGION).op(WHITE_BALANCE).byte(EMPTY_REGION);
  refusals.op(LOAD_CAM_RAM).byte(5).byte(1).byte(IMAGE_SIZED).byte(0);
  refusals.op(LOAD_CAM_RAM).byte(RAW_VALUE).u32(0x10001).byte(1).byte(NULL_ARRAY);
  refusals.op(RELEASE_CAMERA).op(RELEASE_CAMERA).op(SET_UP_CAMERA).byte(SETTINGS);
  write(folder, "refusals", refusals);

  // Failing camera calls: the arm once, then the buffer queueing from the second frame on.
  Seed faults;
  faults.fault(entryPoint("Kavri_ArmCamera"), 7, 1, 0).op(INIT_CAMERA).setUp(smallRoi(1)).setUp(smallRoi(1)).op(RUN_COC);
  faults.acquire(ACQUIRE).fault(entryPoint("Kavri_AddBuffer"), 8, 2, 1).acquire(ACQUIRE).acquire(ACQUIRE).acquire(ACQUIRE_8, IMAGE_SIZED, false);
  faults.simOption(SIM_CLEAR_FAULTS).acquire(ACQUIRE).setUp(smallRoi(1)).op(RUN_COC).acquire(ACQUIRE);
  faults.op(RELEASE_CAMERA);
  write(folder, "faults", faults);

  // Frames that never arrive, and a camera whose ROI comes back moved.
  Seed lost;
  lost.simOption(SIM_DELIVER_FRAMES, 0).op(INIT_CAMERA).setUp(smallRoi(0)).op(RUN_COC).acquire(ACQUIRE);
  lost.simOption(SIM_DELIVER_FRAMES, 1).acquire(ACQUIRE).simOption(SIM_ROI_ADJUST, 1).setUp(smallRoi(2));
  lost.op(RELEASE_CAMERA);
  write(folder, "lost-frames", lost);

  // Binned, two ADCs, in double image mode.
  Seed large;
  large.op(INIT_CAMERA);
  auto binned = smallRoi(0);
  binned[DOUBLE_IMAGE_MODE] = 1, binned[BINNING_HORZ] = binned[BINNING_VERT] = 1;
  binned[ROI_X2] = 63, binned[ROI_Y2] = 15, binned[PIXEL_RATE_INDEX] = 1, binned[ADC_SETTING] = 1;
  large.setUp(binned).op(RUN_COC).acquire(ACQUIRE).op(AUTO_MIN_MAX).byte(0).region(0, 0, 200, 200);
  large.op(RELEASE_CAMERA).op(INIT_CAMERA).setUp(binned).op(RELEASE_CAMERA);
  write(folder, "double-image", large);

  // A second InitCamera while the camera is open, then a camera of another
  // bit depth (the 16-bit model) in the same process.
  Seed reopen;
  reopen.op(INIT_CAMERA).setUp(smallRoi(0)).op(RUN_COC).acquire(ACQUIRE).op(INIT_CAMERA).setUp(smallRoi(0));
  reopen.op(RUN_COC).acquire(ACQUIRE_8).op(RELEASE_CAMERA).simOption(SIM_MODEL, 2).op(INIT_CAMERA);
  reopen.setUp(smallRoi(0)).op(RUN_COC).acquire(ACQUIRE_8).acquire(ACQUIRE_RGB);
  reopen.op(AUTO_MIN_MAX).byte(0).region(16, 16, 32, 32).op(RELEASE_CAMERA);
  write(folder, "reopen", reopen);
  return 0;
}
