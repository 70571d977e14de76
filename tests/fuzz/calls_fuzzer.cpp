// calls_fuzzer.cpp - a libFuzzer target: sequences of calls to the library's
// 12 exports, made as the JVM makes them (through the tests' fake JNIEnv),
// against the simulated camera with faults scripted from the input.
//
// The input is a program of operations (call_program.h). Every input starts
// from a released camera and small simulated sensors (see resetSession), so
// that a sequence makes small frames quickly. Arrays are null, empty, of the
// image's size, one short of it, a little longer, or of any length up to
// 64 Ki elements; settings and region elements are a plausible value chosen
// by one byte, or any 32-bit value. Results are checked where the library's
// contract is plain: every array handed out is given back, and the result
// arrays have their documented lengths, and a value that does not fit its
// field (a settings element, the LoadCamRam segment) is refused with its
// code. A new frame is not asked for where none can come (see frameCanCome):
// the wait would only time out.
#include <jni.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "call_program.h"
#include "fake_jni.h"
#include "fatal.h"
#include "platform.h"
#include "settings_elements.h"
#include "sim_errors.h"
#include "vendor_api.h"

namespace {

using vz::fatal;

// ---- The library and the simulator, loaded once per process ------------------

struct Exports {
  jintArray(JNICALL *InitCamera)(JNIEnv *, jobject);
  jint(JNICALL *SetUpCamera)(JNIEnv *, jobject, jintArray);
  jint(JNICALL *RunCOCAsVIDEO)(JNIEnv *, jobject);
  jint(JNICALL *StopCOC)(JNIEnv *, jobject);
  jint(JNICALL *ReleaseCamera)(JNIEnv *, jobject);
  jint(JNICALL *Acquire)(JNIEnv *, jobject, jshortArray, jboolean);
  jint(JNICALL *Acquire8)(JNIEnv *, jobject, jbyteArray, jboolean);
  jint(JNICALL *AcquireRGB)(JNIEnv *, jobject, jintArray, jboolean);
  jintArray(JNICALL *AutoMinMax)(JNIEnv *, jobject, jint, jintArray);
  jintArray(JNICALL *WhiteBalance)(JNIEnv *, jobject, jintArray);
  jintArray(JNICALL *QryCamRam)(JNIEnv *, jobject);
  jint(JNICALL *LoadCamRam)(JNIEnv *, jobject, jint, jint, jshortArray);
};

typedef int32_t(KAVRI_CALL *SimControlFn)(const char *command, char *reply, uint32_t replySize);

Exports lib;
SimControlFn simControl;

// CALLS_FUZZER_VERBOSE set: each call and its answer on standard error, to
// read what an input does (calls_fuzzer <file> runs one).
const bool verbose = std::getenv("CALLS_FUZZER_VERBOSE") != nullptr;


template <typename F>
void resolve(HMODULE module, F &slot, const char *name) {
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) fatal("calls_fuzzer", "%s is not exported", name);
  std::memcpy(&slot, &address, sizeof slot);
}

// The library from the fuzz build's stage folder, which loads its vendor
// libraries from there too. The simulator is loaded here as well, so that
// its controls and scripted faults outlive the library's unloading it.
void loadOnce() {
  const std::string stage = VZ_STAGE_DIR "/";
  HMODULE library = LoadLibraryA((stage + "VizodozuCameraNative.dll").c_str());
  HMODULE simulator = LoadLibraryA((stage + "Ymra_cam.dll").c_str());
  if (library == nullptr || simulator == nullptr)
    fatal("calls_fuzzer", "cannot load the library or the simulator from %s", VZ_STAGE_DIR);
#define VZ_RESOLVE(method) resolve(library, lib.method, "Java_VedivuduZuduro_1_" #method)
  VZ_RESOLVE(InitCamera);
  VZ_RESOLVE(SetUpCamera);
  VZ_RESOLVE(RunCOCAsVIDEO);
  VZ_RESOLVE(StopCOC);
  VZ_RESOLVE(ReleaseCamera);
  VZ_RESOLVE(Acquire);
  VZ_RESOLVE(Acquire8);
  VZ_RESOLVE(AcquireRGB);
  VZ_RESOLVE(AutoMinMax);
  VZ_RESOLVE(WhiteBalance);
  VZ_RESOLVE(QryCamRam);
  VZ_RESOLVE(LoadCamRam);
#undef VZ_RESOLVE
  resolve(simulator, simControl, "SimControl");
}

std::string sim(const std::string &command) {
  std::array<char, 4096> reply{};
  simControl(command.c_str(), reply.data(), static_cast<uint32_t>(reply.size()));
  if (verbose && command != "status") std::fprintf(stderr, "  simulator: %s -> %s\n", command.c_str(), reply.data());
  return reply.data();
}

// What the harness reads of the simulator's status.
struct Camera {
  bool open = false;
  bool recording = false;
  long triggerMode = 0;
  size_t pixels = 0;  // of the image as armed (the full sensor before any arm)
};

Camera camera() {
  const std::string status = sim("status");
  auto value = [&status](const char *key) {
    const std::string prefix = std::string("\n") + key + "=";
    const size_t at = ("\n" + status).find(prefix);
    return at == std::string::npos ? 0L : std::strtol(status.c_str() + at + prefix.size() - 1, nullptr, 10);
  };
  Camera c;
  c.open = value("open") != 0;
  c.recording = value("recording") != 0;
  c.triggerMode = value("triggerMode");
  c.pixels = static_cast<size_t>(value("width")) * static_cast<size_t>(value("height"));
  return c;
}

// ---- Reading the input -----------------------------------------------------------

class Program {
 public:
  Program(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool done() const { return next_ >= size_; }
  uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }
  // Little endian; each read in its own statement, as the operands of | are
  // evaluated in no fixed order.
  uint16_t u16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t next_ = 0;
};

using namespace fuzz;
using vz::FakeJni;

// The largest image of any model (2048 x 2048, doubled in double image mode).
constexpr size_t LONGEST_ARRAY = size_t{2048} * 4096;

// A Java array's length, relative to the image it is meant for; nothing for null.
std::optional<size_t> arrayLength(Program &in, size_t imagePixels) {
  imagePixels = std::min(imagePixels, LONGEST_ARRAY);
  switch (in.byte() % 8) {
    case NULL_ARRAY: return std::nullopt;
    case EMPTY_ARRAY: return 0;
    case ONE_SHORT: return imagePixels > 0 ? imagePixels - 1 : 0;
    case LONGER: return imagePixels + 1 + in.byte() % 8;
    case ANY_LENGTH: return in.u16();
    default: return imagePixels;
  }
}

// A region array: x, y, width, height around the small frames the harness
// asks for, of four elements mostly; null, empty, short and long ones too.
std::optional<std::vector<int32_t>> regionArray(Program &in) {
  const uint8_t kind = in.byte() % 8;
  if (kind == NULL_REGION) return std::nullopt;
  const size_t length = kind == EMPTY_REGION ? 0
                        : kind == SHORT_REGION ? 1 + in.byte() % 3
                        : kind == LONG_REGION ? 5 + in.byte() % 4
                                              : 4;
  std::vector<int32_t> region(length);
  for (size_t i = 0; i < length; i++) {
    const uint8_t sel = in.byte();
    if (sel >= RAW_VALUE) region[i] = static_cast<int32_t>(in.u32());
    else region[i] = (i % 4) < 2 ? sel - 16 : sel;  // corners a little outside the frame too
  }
  return region;
}

// A plausible value for settings element `index`, from one byte; the ROI's
// far corners are placed relative to the near ones, within 64 pixels.
int32_t plausibleSetting(size_t index, uint8_t sel, const std::vector<int32_t> &s) {
  switch (index) {
    case SEGMENT_LAYOUT: return sel % 6;                        // 5 past the codes
    case DOUBLE_IMAGE_MODE: return sel % 2;
    case BINNING_HORZ: case BINNING_VERT: return 1 + sel % 4;
    case CONVERSION_FACTOR_INDEX: return sel % 3;
    case TRIGGER_MODE: return sel % 3;
    case EXPOSURE_TIME: return sel % 4;                         // in its timebase: short frames
    case EXPOSURE_TIMEBASE: return sel % 3;                     // ns, us, ms
    case ROI_X1: case ROI_Y1: return 1 + sel;
    case ROI_X2: return static_cast<int32_t>(int64_t{s[ROI_X1]} + sel % 64);
    case ROI_Y2: return static_cast<int32_t>(int64_t{s[ROI_Y1]} + sel % 64);
    case PIXEL_RATE_INDEX: return sel % 4;
    case ACTIVE_SEGMENT: return sel % 5;                        // recorder segment - 1
    case COOLING_SETPOINT: return static_cast<int8_t>(sel);
    case ADC_SETTING: return sel % 3;
    case GAIN_RED: case GAIN_GREEN: case GAIN_BLUE: return 20 + sel;
    case DISPLAY_MIN: return sel * 16;
    case DISPLAY_MAX: return sel * 256 + 255;
    case GAMMA_PERCENT: return 40 + sel;
    default: return sel;
  }
}

std::optional<std::vector<int32_t>> settingsArray(Program &in) {
  const uint8_t kind = in.byte() % 8;
  if (kind == NULL_SETTINGS) return std::nullopt;
  const size_t length = kind == SHORT_SETTINGS  ? in.byte() % SETTINGS_COUNT
                        : kind == LONG_SETTINGS ? SETTINGS_COUNT + in.byte() % 6
                                                : SETTINGS_COUNT;
  std::vector<int32_t> s(length);
  for (size_t i = 0; i < length; i++) {
    const uint8_t sel = in.byte();
    s[i] = sel >= RAW_VALUE ? static_cast<int32_t>(in.u32()) : plausibleSetting(i, sel, s);
  }
  return s;
}

// ---- Calls -------------------------------------------------------------------------

// Result codes of the refusals the harness checks (README, "Result codes").
constexpr jint RESULT_SDK_NOT_BOUND = 0x000A0001;
constexpr jint RESULT_BAD_SETTINGS = 0x000A0003;
constexpr jint RESULT_NO_SEGMENT = 0x000A0006;

// Whether a settings array of SETTINGS_COUNT elements or more holds in each
// 16-bit field a value the field can take: from 0 to 65535, but the recorder
// segment from -1 to 65534, since it is sent plus one.
bool fitsItsFields(const std::vector<int32_t> &settings) {
  if (settings.size() < SETTINGS_COUNT) return true;
  for (size_t element : {DOUBLE_IMAGE_MODE, BINNING_HORZ, BINNING_VERT, CONVERSION_FACTOR_INDEX, TRIGGER_MODE, ROI_X1,
                         ROI_X2, ROI_Y1, ROI_Y2, ADC_SETTING})
    if (settings[element] < 0 || settings[element] > 0xFFFF) return false;
  return settings[ACTIVE_SEGMENT] >= -1 && settings[ACTIVE_SEGMENT] <= 0xFFFE;
}

// The session as the harness follows it: what sizes arrays are made for.
struct Session {
  FakeJni jni;
  std::array<size_t, 4> segmentPixels{};  // image size per recorder segment, from the last QryCamRam
  bool deliverFrames = true;               // the simulator's options as last set
  bool externalTriggers = true;
};

// Whether a frame can reach a queued buffer: never while the camera does not
// record, or does not deliver, or waits for triggers that do not come (in
// mode 1 the library's own software trigger comes with a new frame).
bool frameCanCome(const Session &s, const Camera &c, bool newFrame) {
  if (!c.open || !c.recording || !s.deliverFrames) return false;
  if (c.triggerMode == 2) return s.externalTriggers;
  return c.triggerMode == 0 || newFrame;
}

// Runs a call on a thread with a 64 KiB stack (a Java thread made with a
// small stackSize, or one deep in Java frames), or on this one.
template <typename Call>
void run(bool smallStack, Call &&call) {
  if (!smallStack) {
    call();
    return;
  }
  constexpr size_t SMALL_STACK = 64 * 1024;
  // A guard of 1 MiB below the stack: a frame larger than a page jumps over
  // an ordinary guard page into whatever lies below and writes there unseen;
  // into this guard it faults, and ASan reports the overflow.
  constexpr size_t STACK_GUARD = 1024 * 1024;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, SMALL_STACK);
  pthread_attr_setguardsize(&attributes, STACK_GUARD);
  pthread_t thread;
  auto body = [](void *f) -> void * {
    (*static_cast<std::remove_reference_t<Call> *>(f))();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, body, &call) != 0)
    fatal("calls_fuzzer", "cannot start a thread with a small stack");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// A result array must be there with its documented length.
std::vector<int32_t> expectResult(Session &s, jintArray array, size_t length, const char *method) {
  if (array == nullptr) fatal("calls_fuzzer", "%s answered null", method);
  std::vector<int32_t> values = s.jni.ints(array);
  if (values.size() != length)
    fatal("calls_fuzzer", "%s answered %zu elements, not %zu", method, values.size(), length);
  return values;
}

// fuzz_models.json's two, then the built-in ones.
const char *const MODELS[] = {"fuzz-mono12", "fuzz-color12", "mono16-512", "mono14-1600", "mono12-2048",
                              "color12-p1",  "color12-p2",   "color12-p3", "color12-p4"};

// The camera SDK's entry points by name, in the contract's order.
#define VZ_SDK_NAME(name, bytes, params, args) #name,
const char *const SDK_ENTRY_POINTS[] = {KAVRI_SDK_ENTRY_POINTS(VZ_SDK_NAME)};
#undef VZ_SDK_NAME

// Codes a scripted fault returns: 0 (the call does nothing yet succeeds),
// the simulator's own, and a few of no meaning.
constexpr uint32_t FAULT_CODES[] = {0,
                                    SIM_ERR_INVALID_PARAMETER,
                                    SIM_ERR_VALUE_OUT_OF_RANGE,
                                    SIM_ERR_INVALID_HANDLE,
                                    SIM_ERR_CAMERA_BUSY,
                                    SIM_ERR_RECORDING,
                                    SIM_ERR_NOT_ARMED,
                                    SIM_ERR_ARM_ROI,
                                    SIM_ERR_BUFFER_NUMBER,
                                    SIM_ERR_BUFFER_SIZE,
                                    SIM_ERR_NO_MEMORY,
                                    SIM_ERR_IMAGE_NUMBER,
                                    1,
                                    0xFFFFFFFFu,
                                    0x102};  // WAIT_TIMEOUT's value

void scriptFault(Program &in) {
  const char *entry = SDK_ENTRY_POINTS[in.byte() % std::size(SDK_ENTRY_POINTS)];
  const uint8_t sel = in.byte();
  const uint32_t code = sel >= RAW_VALUE ? in.u32() : FAULT_CODES[sel % std::size(FAULT_CODES)];
  std::string command = std::string("fault ") + entry + " " + std::to_string(code);
  const uint8_t mode = in.byte() % 3;
  const int n = 1 + in.byte() % 8;
  if (mode == 1) command += " nth " + std::to_string(n);
  if (mode == 2) command += " from " + std::to_string(n);
  sim(command);
}

void simOption(Session &s, Program &in) {
  switch (in.byte() % 8) {
    case SIM_MODEL: sim(std::string("model ") + MODELS[in.byte() % std::size(MODELS)]); break;
    case SIM_ROI_ADJUST: sim("set roi-adjust " + std::to_string(static_cast<int8_t>(in.byte()))); break;
    case SIM_DELIVER_FRAMES:
      s.deliverFrames = in.byte() % 4 != 0;
      sim(std::string("set deliver-frames ") + (s.deliverFrames ? "1" : "0"));
      break;
    case SIM_EXTERNAL_TRIGGER:
      s.externalTriggers = in.byte() % 2 != 0;
      sim(std::string("set external-trigger-hz ") + (s.externalTriggers ? "1000" : "0"));
      break;
    case SIM_TRIGGER_PULSE: sim("trigger"); break;
    case SIM_CLEAR_FAULTS: sim("clear-faults"); break;
    case SIM_SEED: sim("set seed " + std::to_string(in.u32())); break;
    default:  // the shipped data file: its models, delivery, triggers at 10 Hz
      sim("reset");
      s.deliverFrames = s.externalTriggers = true;
      break;
  }
}

// Java arrays of each element type, null when asked for.
jshortArray shorts(Session &s, std::optional<size_t> length, uint8_t fill) {
  return length ? s.jni.newShorts(*length, static_cast<int16_t>(fill * 257)) : nullptr;
}

const char *const OPERATION_NAMES[] = {"InitCamera", "SetUpCamera", "RunCOCAsVIDEO", "StopCOC",  "ReleaseCamera",
                                        "Acquire",    "Acquire8",    "AcquireRGB",    "AutoMinMax", "WhiteBalance",
                                        "QryCamRam",  "LoadCamRam",  "fault",         "simulator"};
static_assert(std::size(OPERATION_NAMES) == OPERATION_COUNT);

void call(Session &s, Program &in) {
  const uint8_t code = in.byte();
  const auto operation = static_cast<Operation>((code & OPERATION_BITS) % OPERATION_COUNT);
  const bool smallStack = (code & SMALL_STACK_BIT) != 0;
  JNIEnv *env = s.jni.env();
  const auto started = std::chrono::steady_clock::now();
  int32_t answer = 0;            // the call's result code
  std::vector<int32_t> values;   // or its result array

  switch (operation) {
    case INIT_CAMERA:
      run(smallStack, [&] { values = expectResult(s, lib.InitCamera(env, nullptr), 32, "InitCamera"); });
      break;
    case SET_UP_CAMERA: {
      auto settings = settingsArray(in);
      jintArray array = settings ? s.jni.newInts(*settings) : nullptr;
      run(smallStack, [&] { answer = lib.SetUpCamera(env, nullptr, array); });
      if (settings && !fitsItsFields(*settings) && answer != RESULT_BAD_SETTINGS && answer != RESULT_SDK_NOT_BOUND)
        fatal("calls_fuzzer", "SetUpCamera took a value its field cannot hold and answered 0x%08X",
              static_cast<unsigned>(answer));
      break;
    }
    case RUN_COC: run(smallStack, [&] { answer = lib.RunCOCAsVIDEO(env, nullptr); }); break;
    case STOP_COC: run(smallStack, [&] { answer = lib.StopCOC(env, nullptr); }); break;
    case RELEASE_CAMERA: run(smallStack, [&] { answer = lib.ReleaseCamera(env, nullptr); }); break;
    case ACQUIRE: case ACQUIRE_8: case ACQUIRE_RGB: {
      const Camera c = camera();
      const auto length = arrayLength(in, c.pixels);
      const auto fill = static_cast<int8_t>(in.byte());
      const auto newFrame = static_cast<jboolean>(in.byte());
      // A new frame that cannot come would hold the sequence for the whole
      // (shortened) wait; an array too short is refused before any wait.
      if (newFrame != JNI_FALSE && length && *length >= c.pixels && !frameCanCome(s, c, true)) return;
      if (operation == ACQUIRE) {
        jshortArray pixels = shorts(s, length, fill);
        run(smallStack, [&] { answer = lib.Acquire(env, nullptr, pixels, newFrame); });
      } else if (operation == ACQUIRE_8) {
        jbyteArray pixels = length ? s.jni.newBytes(*length, fill) : nullptr;
        run(smallStack, [&] { answer = lib.Acquire8(env, nullptr, pixels, newFrame); });
      } else {
        jintArray pixels = length ? s.jni.newInts(std::vector<int32_t>(*length, fill)) : nullptr;
        run(smallStack, [&] { answer = lib.AcquireRGB(env, nullptr, pixels, newFrame); });
      }
      break;
    }
    case AUTO_MIN_MAX: {
      const uint8_t sel = in.byte();
      const int32_t useAreaThreshold = sel >= RAW_VALUE ? static_cast<int32_t>(in.u32()) : sel % 2;
      auto region = regionArray(in);
      jintArray array = region ? s.jni.newInts(*region) : nullptr;
      run(smallStack, [&] { values = expectResult(s, lib.AutoMinMax(env, nullptr, useAreaThreshold, array), 2, "AutoMinMax"); });
      break;
    }
    case WHITE_BALANCE: {
      auto region = regionArray(in);
      jintArray array = region ? s.jni.newInts(*region) : nullptr;
      run(smallStack, [&] { values = expectResult(s, lib.WhiteBalance(env, nullptr, array), 3, "WhiteBalance"); });
      break;
    }
    case QRY_CAM_RAM:
      run(smallStack, [&] { values = expectResult(s, lib.QryCamRam(env, nullptr), 32, "QryCamRam"); });
      for (size_t n = 0; n < 4; n++)
        s.segmentPixels[n] = static_cast<size_t>(static_cast<uint32_t>(values[3 * n + 2])) *
                             static_cast<uint32_t>(values[3 * n + 3]);
      break;
    case LOAD_CAM_RAM: {
      const uint8_t segmentSel = in.byte();
      const int32_t segment = segmentSel >= RAW_VALUE ? static_cast<int32_t>(in.u32()) : segmentSel % 6;
      const uint8_t imageSel = in.byte();
      const int32_t image = imageSel >= RAW_VALUE ? static_cast<int32_t>(in.u32()) : imageSel % 4;
      const size_t pixels = segment >= 1 && segment <= 4 ? s.segmentPixels[segment - 1] : camera().pixels;
      const auto length = arrayLength(in, pixels);
      jshortArray array = shorts(s, length, in.byte());
      run(smallStack, [&] { answer = lib.LoadCamRam(env, nullptr, segment, image, array); });
      if ((segment < 1 || segment > 4) && answer != RESULT_NO_SEGMENT && answer != RESULT_SDK_NOT_BOUND)
        fatal("calls_fuzzer", "LoadCamRam(%d) answered 0x%08X, not the refusal of a segment", segment,
              static_cast<unsigned>(answer));
      break;
    }
    case SCRIPT_FAULT: scriptFault(in); return;
    case SIM_OPTION: simOption(s, in); return;
    case OPERATION_COUNT: break;
  }
  if (!verbose) return;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::fprintf(stderr, "%s%s (%lld us) -> ", OPERATION_NAMES[operation], smallStack ? " (small stack)" : "",
               static_cast<long long>(took.count()));
  if (values.empty()) std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(answer));
  for (size_t i = 0; i < values.size(); i++) std::fprintf(stderr, "%d%s", values[i], i + 1 < values.size() ? " " : "\n");
}

// Every input starts and ends alike: no faults, the camera released (closed
// through the simulator where the library lost its handle), and the models
// and options of fuzz_models.json: small 12-bit sensors (small frames, small
// display tables) with every feature of their built-in bases, and external
// triggers at 1 kHz. Ending the same way frees within the input what it
// allocated, so that libFuzzer's leak check sees a balanced input.
void resetSession(Session &s) {
  sim("clear-faults");
  for (int attempt = 0; attempt < 3 && camera().open; attempt++) lib.ReleaseCamera(s.jni.env(), nullptr);
  if (camera().open) sim("close");
  sim("load " VZ_FUZZ_MODELS);
  s.deliverFrames = s.externalTriggers = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  loadOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Session session;
  resetSession(session);
  Program program(data, size);
  while (!program.done()) {
    call(session, program);
    if (session.jni.outstandingPins() != 0)
      fatal("calls_fuzzer", "a call kept %d Java arrays", session.jni.outstandingPins());
  }
  resetSession(session);
  return 0;
}
