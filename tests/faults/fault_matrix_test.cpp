// Every vendor call the library makes, failed once. Each row names a call
// site (a scenario that brings the session to one entry point, one camera SDK
// or converter function that entry point calls, and which of its calls), and
// what the failure must give: the answer, the log record, the box, what the
// camera is left holding. After it the session must recover: ReleaseCamera,
// InitCamera, SetUpCamera, recording and one frame succeed.
//
// The call sites are not listed by hand alone: one run of every scenario with
// both stand-ins tracing finds the calls each entry point makes, and a site
// found without a row (a call added later) fails the test, as does a row for
// a call the library no longer makes. Contract functions the library never
// calls are named once below, so a new call to one of them is found too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camera_session.h"
#include "fake_jni.h"
#include "log_reader.h"
#include "stage.h"
#include "vendor_api.h"

using namespace vz;

namespace {

constexpr uint32_t kFault = 0x80231234u;
constexpr int32_t kFaultCode = static_cast<int32_t>(kFault);
constexpr int32_t kAcquireFailed = static_cast<int32_t>(0xA0133005u);
constexpr int32_t kCameraBusy = static_cast<int32_t>(0x80020003u);

// ---- Scenarios ------------------------------------------------------------------------

// A request that differs from a just opened default camera in every setting
// compared before sending: layout 2 recording into segment 2, 5 ms, both ADCs
// (centring a ROI already centred), double image, 2 x 2 binning, a 256 x 256
// ROI, the second factor and pixel rate, cooling -20, software trigger.
std::vector<int32_t> monoRequest() {
  std::vector<int32_t> s = fullSensorSettings(2048, 2048, -20, 1);
  s[SEGMENT_LAYOUT] = 2;
  s[ACTIVE_SEGMENT] = 1;
  s[EXPOSURE_TIME] = 5;
  s[ADC_SETTING] = 1;
  s[DOUBLE_IMAGE_MODE] = 1;
  s[BINNING_HORZ] = s[BINNING_VERT] = 2;
  s[ROI_X1] = 385, s[ROI_X2] = 640;
  s[ROI_Y1] = 1, s[ROI_Y2] = 256;
  s[CONVERSION_FACTOR_INDEX] = 1;
  s[PIXEL_RATE_INDEX] = 1;
  return s;
}

// A colour model's ROI of 256 x 256 at the sensor's corner, software trigger.
std::vector<int32_t> colourRequest() {
  std::vector<int32_t> s = fullSensorSettings(256, 256, 5, 1);
  s[PIXEL_RATE_INDEX] = 1;
  return s;
}

class Session {
 public:
  explicit Session(Stage &stage) : stage_(stage), lib_(stage.load()) {}

  std::vector<int32_t> init() { return jni_.ints(lib_.InitCamera(env(), nullptr)); }
  int32_t setUp(const std::vector<int32_t> &s) { return lib_.SetUpCamera(env(), nullptr, jni_.newInts(s)); }
  int32_t run() { return lib_.RunCOCAsVIDEO(env(), nullptr); }
  int32_t stop() { return lib_.StopCOC(env(), nullptr); }
  int32_t release() { return lib_.ReleaseCamera(env(), nullptr); }
  int32_t raw() { return lib_.Acquire(env(), nullptr, jni_.newShorts(kPixels), JNI_TRUE); }
  int32_t grey() { return lib_.Acquire8(env(), nullptr, jni_.newBytes(kPixels), JNI_TRUE); }
  int32_t colour() { return lib_.AcquireRGB(env(), nullptr, jni_.newInts(std::vector<int32_t>(kPixels, 0)), JNI_TRUE); }
  std::vector<int32_t> range() { return jni_.ints(lib_.AutoMinMax(env(), nullptr, 1, jni_.newInts({0, 0, 256, 256}))); }
  std::vector<int32_t> balance() { return jni_.ints(lib_.WhiteBalance(env(), nullptr, jni_.newInts({0, 0, 256, 256}))); }
  std::vector<int32_t> query() { return jni_.ints(lib_.QryCamRam(env(), nullptr)); }
  int32_t load() { return lib_.LoadCamRam(env(), nullptr, 2, 1, jni_.newShorts(kPixels)); }

  // Opened (model by name), set up for it, recording.
  void record(const std::string &model = "") {
    if (!model.empty()) stage_.sim("model " + model);
    ASSERT_EQ(init().at(0), 0);
    ASSERT_EQ(setUp(model.empty() ? monoRequest() : colourRequest()), 0);
    ASSERT_EQ(run(), 0);
  }

  int outstandingPins() const { return jni_.outstandingPins(); }

 private:
  static constexpr size_t kPixels = 256 * 512;  // the largest image here: double image
  JNIEnv *env() { return jni_.env(); }
  Stage &stage_;
  const Exports &lib_;
  FakeJni jni_;
};

// What brings the session to the call, and the call. The call answers a
// number for the row to check: the result, or element 0 of a result array;
// for AutoMinMax and WhiteBalance, which answer values, 0.
struct Scenario {
  const char *name;
  std::function<void(Session &, Stage &)> before;
  std::function<int32_t(Session &)> call;
  bool converterOnly = false;  // its camera SDK calls are another scenario's
};

const std::vector<Scenario> &scenarios() {
  static const std::vector<Scenario> all = {
      {"InitCamera", [](Session &, Stage &) {}, [](Session &s) { return s.init().at(0); }},
      {"InitCamera again", [](Session &s, Stage &) { s.record(); }, [](Session &s) { return s.init().at(0); }},
      {"SetUpCamera", [](Session &s, Stage &) { ASSERT_EQ(s.init().at(0), 0); },
       [](Session &s) { return s.setUp(monoRequest()); }},
      // Another bit depth: the first camera's display tables go.
      {"SetUpCamera other depth",
       [](Session &s, Stage &stage) {
         s.record();
         ASSERT_EQ(s.release(), 0);
         stage.sim("model mono16-512");
         ASSERT_EQ(s.init().at(0), 0);
       },
       [](Session &s) { return s.setUp(fullSensorSettings(512, 512, -60, 1)); }, true},
      {"RunCOCAsVIDEO",
       [](Session &s, Stage &) {
         ASSERT_EQ(s.init().at(0), 0);
         ASSERT_EQ(s.setUp(monoRequest()), 0);
       },
       [](Session &s) { return s.run(); }},
      {"Acquire", [](Session &s, Stage &) { s.record(); }, [](Session &s) { return s.raw(); }},
      {"Acquire8", [](Session &s, Stage &) { s.record(); }, [](Session &s) { return s.grey(); }},
      {"AcquireRGB", [](Session &s, Stage &) { s.record(); }, [](Session &s) { return s.colour(); }},
      {"AcquireRGB colour", [](Session &s, Stage &) { s.record("color12-p1"); }, [](Session &s) { return s.colour(); }},
      {"AutoMinMax",
       [](Session &s, Stage &) {
         s.record();
         ASSERT_EQ(s.raw(), 0);
       },
       [](Session &s) { return s.range().size() == 2 ? 0 : -1; }},
      {"WhiteBalance colour",
       [](Session &s, Stage &) {
         s.record("color12-p1");
         ASSERT_EQ(s.raw(), 0);
       },
       [](Session &s) { return s.balance().size() == 3 ? 0 : -1; }},
      {"StopCOC", [](Session &s, Stage &) { s.record(); }, [](Session &s) { return s.stop(); }},
      {"QryCamRam",
       [](Session &s, Stage &) {
         s.record();
         ASSERT_EQ(s.raw(), 0);
         ASSERT_EQ(s.stop(), 0);
       },
       [](Session &s) { return s.query().at(0); }},
      {"LoadCamRam",
       [](Session &s, Stage &) {
         s.record();
         ASSERT_EQ(s.raw(), 0);
         ASSERT_EQ(s.stop(), 0);
         ASSERT_GE(s.query().at(4), 1) << "segment 2 holds the frame";
       },
       [](Session &s) { return s.load(); }},
      // Both buffers to free.
      {"ReleaseCamera",
       [](Session &s, Stage &) {
         s.record();
         ASSERT_EQ(s.raw(), 0);
         ASSERT_EQ(s.stop(), 0);
         s.query();
         ASSERT_EQ(s.load(), 0);
       },
       [](Session &s) { return s.release(); }},
  };
  return all;
}

const Scenario &scenario(const std::string &name) {
  for (const Scenario &s : scenarios())
    if (name == s.name) return s;
  ADD_FAILURE() << "no scenario " << name;
  return scenarios().front();
}

// ---- Call sites -----------------------------------------------------------------------

struct Site {
  std::string scenario;
  std::string function;  // a camera SDK or converter entry point
  int occurrence;        // which of its calls in the one entry-point call, from 1
  bool operator<(const Site &o) const {
    return std::tie(scenario, function, occurrence) < std::tie(o.scenario, o.function, o.occurrence);
  }
};

std::string describe(const Site &site) {
  return site.scenario + " / " + site.function + " #" + std::to_string(site.occurrence);
}

bool isConverterFunction(const std::string &name) {
#define CNV_NAME(n, bytes, params, args) #n,
  static const std::set<std::string> names = {KAVRI_CONVERTER_ENTRY_POINTS(CNV_NAME, CNV_NAME)};
#undef CNV_NAME
  return names.count(name) != 0;
}

std::vector<std::string> functionsCalled(const std::string &trace) {
  std::vector<std::string> names;
  for (const std::string &line : splitLines(trace)) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// The sites one scenario's call reaches, with both stand-ins tracing it.
std::vector<Site> sitesOf(const Scenario &sc) {
  Stage stage;
  Session session(stage);
  sc.before(session, stage);
  stage.sim("trace clear");
  stage.sim("trace on");
  stage.converter("trace clear");
  stage.converter("trace on");
  sc.call(session);
  std::vector<std::string> called;
  if (!sc.converterOnly) called = functionsCalled(stage.sim("trace get"));
  for (const std::string &name : functionsCalled(stage.converter("trace get"))) called.push_back(name);
  std::map<std::string, int> seen;
  std::vector<Site> sites;
  for (const std::string &name : called) sites.push_back({sc.name, name, ++seen[name]});
  session.release();
  return sites;
}

// ---- The rows -------------------------------------------------------------------------

struct Row {
  Site site;
  int32_t result;     // the scenario's answer (kFaultCode: the code failed with)
  const char *label;  // a log record with the fault code, nullptr for none
  const char *title;  // the box, nullptr for none
  const char *text;   // its text with the code in place
  const char *state;  // "key=value ..." the camera's status then holds
  bool abandoned = false;         // the camera was left open when the SDK was unloaded
  const char *title2 = nullptr;   // a second box, after the first
  const char *text2 = nullptr;
};

const char *const kInit = "JNI camera initialization";
const char *const kSetup = "JNI Setup";
const char *const kQuery = "Java_VedivuduZuduro_1_QryCamRam";
const char *const kLoad = "JNI LoadCamRam error";

const std::vector<Row> &rows() {
  static const std::vector<Row> all = {
      // ---- InitCamera, on a process's first open: each step ends the call.
      {{"InitCamera", "Kavri_OpenCamera", 1}, kFaultCode, "---InitCamera / OpenCamera", kInit,
       "Kavri_OpenCamera error: 80231234\n", "open=0"},
      {{"InitCamera", "Kavri_ResetSettingsToDefault", 1}, kFaultCode, "---InitCamera / ResetSettingsToDefault", kInit,
       "Kavri_ResetToDefault Error return: 80231234\n", "open=1"},
      {{"InitCamera", "Kavri_GetCameraDescription", 1}, kFaultCode, "---InitCamera / GetCameraDescription", kInit,
       "Kavri_GetCameraDescription Error return: 80231234\n", "open=1"},
      {{"InitCamera", "Kavri_GetCameraType", 1}, kFaultCode, "---InitCamera / GetCameraType", kInit,
       "Kavri_GetCameraType Error return: 80231234\n", "open=1"},
      {{"InitCamera", "Kavri_SetTimeouts", 1}, kFaultCode, "---InitCamera / SetTimeouts", kInit,
       "Kavri_SetTimeouts Error return: 80231234\n", "open=1"},

      // ---- InitCamera on a recording camera: it is released first. A release
      // that cannot close the camera keeps it, open and recording as it was.
      {{"InitCamera again", "Kavri_GetRecordingState", 1}, kFaultCode, "---InitCamera / ReleaseCamera", kInit,
       "Can not release the open camera: 80231234\n", "open=1 recording=1"},
      {{"InitCamera again", "Kavri_SetRecordingState", 1}, kFaultCode, "---StopCamera / SetRecordingState", kInit,
       "Can not release the open camera: 80231234\n", "open=1 recording=1"},
      {{"InitCamera again", "Kavri_RemoveBuffer", 1}, kFaultCode, "---StopCamera / RemoveBuffer", kInit,
       "Can not release the open camera: 80231234\n", "open=1 recording=0"},
      {{"InitCamera again", "Kavri_FreeBuffer", 1}, kFaultCode, "---ReleaseCamera / FreeBuffer", "Error",
       "Kavri_FreeBuffer Error: 80231234\n", "open=1", false, kInit, "Can not release the open camera: 80231234\n"},
      // The buffers are freed and the SDK unloaded; here the test's own
      // reference keeps the stand-in loaded, so the camera it could not close
      // is still open there and the new open finds it busy. A real unload
      // would have closed it.
      {{"InitCamera again", "Kavri_CloseCamera", 1}, kCameraBusy, "---ReleaseCamera / CloseCamera", "Error",
       "Kavri_CloseCamera Error: 80231234\n", "open=1", true, kInit, "Kavri_OpenCamera error: 80020003\n"},
      {{"InitCamera again", "Kavri_OpenCamera", 1}, kFaultCode, "---InitCamera / OpenCamera", kInit,
       "Kavri_OpenCamera error: 80231234\n", "open=0"},
      {{"InitCamera again", "Kavri_ResetSettingsToDefault", 1}, kFaultCode, "---InitCamera / ResetSettingsToDefault",
       kInit, "Kavri_ResetToDefault Error return: 80231234\n", "open=1 recording=0"},
      {{"InitCamera again", "Kavri_GetCameraDescription", 1}, kFaultCode, "---InitCamera / GetCameraDescription", kInit,
       "Kavri_GetCameraDescription Error return: 80231234\n", "open=1"},
      {{"InitCamera again", "Kavri_GetCameraType", 1}, kFaultCode, "---InitCamera / GetCameraType", kInit,
       "Kavri_GetCameraType Error return: 80231234\n", "open=1"},
      {{"InitCamera again", "Kavri_SetTimeouts", 1}, kFaultCode, "---InitCamera / SetTimeouts", kInit,
       "Kavri_SetTimeouts Error return: 80231234\n", "open=1"},

      // ---- SetUpCamera, every step sending: a step that ends the call leaves
      // the camera unarmed; one that goes on leaves it armed.
      {{"SetUpCamera", "Kavri_GetRecordingState", 1}, kFaultCode, "---StopCamera / GetRecordingState", nullptr, nullptr,
       "armed=0"},
      {{"SetUpCamera", "Kavri_RemoveBuffer", 1}, kFaultCode, "---StopCamera / RemoveBuffer", nullptr, nullptr, "armed=0"},
      // The segment steps go on and answer: frames would go elsewhere.
      {{"SetUpCamera", "Kavri_GetCameraRamSize", 1}, kFaultCode, "---SetUpCamera / GetCameraRamSize", nullptr, nullptr,
       "armed=1"},
      {{"SetUpCamera", "Kavri_SetCameraRamSegmentSize", 1}, kFaultCode, "---SetUpCamera / SetCameraRamSegmentSize",
       nullptr, nullptr, "armed=1"},
      // A failed query made good by the set that follows.
      {{"SetUpCamera", "Kavri_GetActiveRamSegment", 1}, 0, "---SetUpCamera / GetActiveRamSegment", nullptr, nullptr,
       "armed=1 activeSegment=2"},
      {{"SetUpCamera", "Kavri_SetActiveRamSegment", 1}, kFaultCode, "---SetUpCamera / SetActiveRamSegment", nullptr,
       nullptr, "armed=1 activeSegment=1"},
      {{"SetUpCamera", "Kavri_GetDelayExposureTime", 1}, kFaultCode, "---SetUpCamera / GetDelayExposureTime", kSetup,
       "Kavri_GetDelayExposureTime error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetDelayExposureTime", 1}, kFaultCode, "---SetUpCamera / SetDelayExposureTime", kSetup,
       "Kavri_SetDelayExposureTime error: 80231234\n exposure:5,\ttimebase:2", "armed=0"},
      {{"SetUpCamera", "Kavri_GetADCOperation", 1}, 0, "---SetUpCamera / GetADCOperation", kSetup,
       "Kavri_GetADCOperation error: 80231234\n", "armed=1"},
      {{"SetUpCamera", "Kavri_SetADCOperation", 1}, 0, "---SetUpCamera / SetADCOperation", kSetup,
       "Kavri_SetADCOperation error: 80231234\n", "armed=1"},
      {{"SetUpCamera", "Kavri_GetDoubleImageMode", 1}, kFaultCode, "---SetUpCamera / GetDoubleImageMode", kSetup,
       "GetDoubleImageMode error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetDoubleImageMode", 1}, kFaultCode, "---SetUpCamera / SetDoubleImageMode", kSetup,
       "SetDoubleImageMode error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_GetBinning", 1}, kFaultCode, "---SetUpCamera / GetBinning", kSetup,
       "Kavri_GetBinning error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetBinning", 1}, kFaultCode, "---SetUpCamera / SetBinning", kSetup,
       "Kavri_SetBinning error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_GetROI", 1}, kFaultCode, "---SetUpCamera / GetROI", "Auto-Exposure",
       "Kavri_GetROI error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetROI", 1}, kFaultCode, "---SetUpCamera / SetROI", kSetup,
       "Kavri_SetROI error: 80231234\n x1385:x2640:y11:y2256", "armed=0"},
      // The read-back failing leaves the ROI read before the send: a mismatch.
      {{"SetUpCamera", "Kavri_GetROI", 2}, -777, nullptr, kSetup,
       "Kavri_SetROI error: 80231234\n x1=385:x2=640:y1=1:y2=256\n realx1=1:x2=2048:y1=1:y2=2048", "armed=0"},
      {{"SetUpCamera", "Kavri_SetConversionFactor", 1}, kFaultCode, "---SetUpCamera / SetConversionFactor", kSetup,
       "Kavri_SetConversionFactor error: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetPixelRate", 1}, 0, "---SetUpCamera / SetPixelRate", kSetup,
       "Kavri_SetPixelRate error: 80231234\n", "armed=1"},
      {{"SetUpCamera", "Kavri_SetCoolingSetpointTemperature", 1}, 0, "---SetUpCamera / SetCoolingSetpointTemperature",
       kSetup, "Kavri_SetCoolingSetpointTemperature error: 80231234\n", "armed=1"},
      // Its answer is not needed: the mode is sent as when the camera's differs.
      {{"SetUpCamera", "Kavri_GetTriggerMode", 1}, 0, nullptr, nullptr, nullptr, "armed=1 triggerMode=1"},
      {{"SetUpCamera", "Kavri_SetTriggerMode", 1}, kFaultCode, "---SetUpCamera / SetTriggerMode", kSetup,
       "Kavri_SetTriggerMode Error return: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetStorageMode", 1}, kFaultCode, "---SetUpCamera / SetStorageMode", kSetup,
       "Kavri_SetStorageMode Error return: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_SetRecorderSubmode", 1}, kFaultCode, "---SetUpCamera / SetRecorderSubmode", kSetup,
       "Kavri_SetRecorderSubmode Error return: 80231234\n", "armed=0"},
      {{"SetUpCamera", "Kavri_ArmCamera", 1}, kFaultCode, "---SetUpCamera / ArmCamera", "Error",
       "Kavri_ArmCamera error: 80231234 \nrecordingstate: 0\nhbin: 2\nvbin: 2\nx1: 385 ->x2 640: ->y1: 1 ->y2256",
       "armed=0"},
      {{"SetUpCamera", "Kavri_GetSizes", 1}, kFaultCode, "---SetUpCamera / GetSizes", kSetup,
       "Kavri_GetSizes error: 80231234\n", "armed=1"},
      {{"SetUpCamera", "Kavri_AllocateBuffer", 1}, kFaultCode, "---SetUpCamera / AllocateBuffer", kSetup,
       "Kavri_AllocateBuffer error: 80231234\n", "armed=1"},
      // Optional, its answer not needed.
      {{"SetUpCamera", "Kavri_CamLinkSetImageParameters", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      // The display tables: a table not made is made by the next update; a
      // range not set is set by it. Nothing is reported.
      {{"SetUpCamera", "CREATE_COLORLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera", "CONVERT_SET_COL_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera", "CREATE_BWLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera", "CREATE_PSEUDOLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera", "CONVERT_SET_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera", "CONVERT_SET_EX", 2}, 0, nullptr, nullptr, nullptr, "armed=1"},

      // ---- A camera of another bit depth: the earlier tables go (a table
      // the converter does not delete is dropped all the same).
      {{"SetUpCamera other depth", "DELETE_COLORLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CREATE_COLORLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CONVERT_SET_COL_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "DELETE_BWLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "DELETE_PSEUDOLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CREATE_BWLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CREATE_PSEUDOLUT_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CONVERT_SET_EX", 1}, 0, nullptr, nullptr, nullptr, "armed=1"},
      {{"SetUpCamera other depth", "CONVERT_SET_EX", 2}, 0, nullptr, nullptr, nullptr, "armed=1"},

      // ---- Recording.
      {{"RunCOCAsVIDEO", "Kavri_GetRecordingState", 1}, kFaultCode, "---RunCOCAsVIDEO GetRecordingState", nullptr,
       nullptr, "recording=0"},
      {{"RunCOCAsVIDEO", "Kavri_SetRecordingState", 1}, kFaultCode, "---RunCOCAsVIDEO SetRecordingState", nullptr,
       nullptr, "recording=0"},
      {{"StopCOC", "Kavri_GetRecordingState", 1}, kFaultCode, "---StopCamera / GetRecordingState", nullptr, nullptr,
       "recording=1"},
      {{"StopCOC", "Kavri_SetRecordingState", 1}, kFaultCode, "---StopCamera / SetRecordingState", nullptr, nullptr,
       "recording=1"},
      {{"StopCOC", "Kavri_RemoveBuffer", 1}, kFaultCode, "---StopCamera / RemoveBuffer", nullptr, nullptr,
       "recording=0"},

      // ---- Frames: nothing is waited for after a failed trigger or queueing.
      {{"Acquire", "Kavri_ForceTrigger", 1}, kAcquireFailed, "---Acquire / ForceTrigger", "Error",
       "Kavri_ForceTrigger error(hex): 80231234\n", "queued=0"},
      {{"Acquire", "Kavri_AddBuffer", 1}, kAcquireFailed, "---Acquire / AddBuffer", "Error",
       "Kavri_AddBuffer error: 80231234\n", "queued=0"},
      {{"Acquire8", "Kavri_ForceTrigger", 1}, kAcquireFailed, "---Acquire / ForceTrigger", "Error",
       "Kavri_ForceTrigger error(hex): 80231234\n", "queued=0"},
      {{"Acquire8", "Kavri_AddBuffer", 1}, kAcquireFailed, "---Acquire / AddBuffer", "Error",
       "Kavri_AddBuffer error: 80231234\n", "queued=0"},
      // A conversion that did not happen is answered: the array is stale.
      {{"Acquire8", "CONV_BUF_12TO8_EX", 1}, kFaultCode, "---Acquire / Convert", nullptr, nullptr, "queued=0"},
      {{"AcquireRGB", "Kavri_ForceTrigger", 1}, kAcquireFailed, "---Acquire / ForceTrigger", "Error",
       "Kavri_ForceTrigger error(hex): 80231234\n", "queued=0"},
      {{"AcquireRGB", "Kavri_AddBuffer", 1}, kAcquireFailed, "---Acquire / AddBuffer", "Error",
       "Kavri_AddBuffer error: 80231234\n", "queued=0"},
      {{"AcquireRGB", "CONV_BUF_12TOPSEUDO_EX", 1}, kFaultCode, "---Acquire / Convert", nullptr, nullptr, "queued=0"},
      {{"AcquireRGB colour", "Kavri_ForceTrigger", 1}, kAcquireFailed, "---Acquire / ForceTrigger", "Error",
       "Kavri_ForceTrigger error(hex): 80231234\n", "queued=0"},
      {{"AcquireRGB colour", "Kavri_AddBuffer", 1}, kAcquireFailed, "---Acquire / AddBuffer", "Error",
       "Kavri_AddBuffer error: 80231234\n", "queued=0"},
      {{"AcquireRGB colour", "CONV_BUF_12TOCOL_EX", 1}, kFaultCode, "---Acquire / Convert", nullptr, nullptr,
       "queued=0"},

      // ---- Display range and balance: the tables' updates are not reported.
      {{"AutoMinMax", "CONVERT_SET_COL_EX", 1}, 0, nullptr, nullptr, nullptr, ""},
      {{"AutoMinMax", "CONVERT_SET_EX", 1}, 0, nullptr, nullptr, nullptr, ""},
      {{"AutoMinMax", "CONVERT_SET_EX", 2}, 0, nullptr, nullptr, nullptr, ""},
      // A failed measurement is the neutral balance.
      {{"WhiteBalance colour", "AUTOBALANCE", 1}, 0, nullptr, nullptr, nullptr, ""},
      {{"WhiteBalance colour", "CONVERT_SET_COL_EX", 1}, 0, nullptr, nullptr, nullptr, ""},

      // ---- Recorder memory: a query's failed half leaves its elements 0.
      {{"QryCamRam", "Kavri_GetImageStruct", 1}, 0, "---QryCamRam / GetImageStruct", kQuery,
       "Kavri_GetImageStruct: 80231234\n", ""},
      {{"QryCamRam", "Kavri_GetTemperature", 1}, 0, "---QryCamRam / GetTemperature", kQuery,
       "Kavri_GetTemperature: 80231234\n", ""},
      {{"LoadCamRam", "Kavri_AllocateBuffer", 1}, kFaultCode, "---LoadCamRam / AllocateBuffer", kLoad,
       "Kavri_AllocateBuffer error: 80231234\nrequested size :262144 loadsize", ""},
      {{"LoadCamRam", "Kavri_GetImage", 1}, kFaultCode, "---LoadCamRam / GetImage", kLoad,
       "GetImage error:-2145185228\nSegment: 2\nFirst/last Image number: 1", ""},

      // ---- Release: a failure before the close keeps the camera for a
      // second release; a failed close still ends the session.
      {{"ReleaseCamera", "Kavri_GetRecordingState", 1}, kFaultCode, "---ReleaseCamera / StopCamera", nullptr, nullptr,
       "open=1"},
      {{"ReleaseCamera", "Kavri_RemoveBuffer", 1}, kFaultCode, "---ReleaseCamera / StopCamera", nullptr, nullptr,
       "open=1"},
      {{"ReleaseCamera", "Kavri_FreeBuffer", 1}, kFaultCode, "---ReleaseCamera / FreeBuffer", "Error",
       "Kavri_FreeBuffer Error: 80231234\n", "open=1"},
      {{"ReleaseCamera", "Kavri_FreeBuffer", 2}, kFaultCode, "---ReleaseCamera / FreeBuffer", "Error",
       "Kavri_FreeBuffer Error: 80231234\n", "open=1"},
      {{"ReleaseCamera", "Kavri_CloseCamera", 1}, kFaultCode, "---ReleaseCamera / CloseCamera", "Error",
       "Kavri_CloseCamera Error: 80231234\n", "open=1", true},
  };
  return all;
}

// Contract functions the library never calls in any scenario.
const std::set<std::string> &neverCalled() {
  static const std::set<std::string> names = {
    "Kavri_AddBufferEx",
    "Kavri_CancelImages",
    "Kavri_CheckDeviceAvailability",
    "Kavri_ClearRamSegment",
    "Kavri_GetAcqEnblSignalStatus",
    "Kavri_GetAcquireMode",
    "Kavri_GetBufferStatus",
    "Kavri_GetCOCRuntime",
    "Kavri_GetCameraBusyStatus",
    "Kavri_GetCameraHealthStatus",
    "Kavri_GetCameraRamSegmentSize",
    "Kavri_GetConversionFactor",
    "Kavri_GetCoolingSetpointTemperature",
    "Kavri_GetDelayExposureTimeTable",
    "Kavri_GetExpTrigSignalStatus",
    "Kavri_GetGeneral",
    "Kavri_GetIRSensitivity",
    "Kavri_GetNumberOfImagesInSegment",
    "Kavri_GetOffsetMode",
    "Kavri_GetPendingBuffer",
    "Kavri_GetPixelRate",
    "Kavri_GetPowerDownMode",
    "Kavri_GetRecorderSubmode",
    "Kavri_GetRecordingStruct",
    "Kavri_GetSegmentImageSettings",
    "Kavri_GetSegmentStruct",
    "Kavri_GetSensorFormat",
    "Kavri_GetSensorStruct",
    "Kavri_GetStorageMode",
    "Kavri_GetStorageStruct",
    "Kavri_GetTimestampMode",
    "Kavri_GetTimingStruct",
    "Kavri_GetUserPowerDownTime",
    "Kavri_InitiateSelftestProcedure",
    "Kavri_SetAcquireMode",
    "Kavri_SetDateTime",
    "Kavri_SetDelayExposureTimeTable",
    "Kavri_SetIRSensitivity",
    "Kavri_SetOffsetMode",
    "Kavri_SetPowerDownMode",
    "Kavri_SetRecordingStruct",
    "Kavri_SetSensorFormat",
    "Kavri_SetSensorStruct",
    "Kavri_SetStorageStruct",
    "Kavri_SetTimestampMode",
    "Kavri_SetTimingStruct",
    "Kavri_SetUserPowerDownTime",
  };
  return names;
}

// ---- Completeness ---------------------------------------------------------------------

// One scenario's call, traced by both stand-ins, makes exactly the calls its
// rows name. (One scenario a process, as every test here: the library's
// session is process-wide, and a process loads one copy of the library.)
class CallSites : public ::testing::TestWithParam<Scenario> {};

TEST_P(CallSites, AreExactlyTheRowsOfTheScenario) {
  const Scenario &sc = GetParam();
  std::set<Site> found;
  for (const Site &site : sitesOf(sc)) found.insert(site);
  std::set<Site> listed;
  for (const Row &row : rows())
    if (row.site.scenario == sc.name) EXPECT_TRUE(listed.insert(row.site).second) << "two rows for " << describe(row.site);
  std::ostringstream missing, stale;
  for (const Site &site : found)
    if (!listed.count(site)) missing << "  " << describe(site) << "\n";
  for (const Site &site : listed)
    if (!found.count(site)) stale << "  " << describe(site) << "\n";
  EXPECT_EQ(missing.str(), "") << "call sites without a row";
  EXPECT_EQ(stale.str(), "") << "rows for calls the library does not make";
}

std::string scenarioName(const ::testing::TestParamInfo<Scenario> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CallSites, ::testing::ValuesIn(scenarios()), scenarioName);

// Every function of the contract is either called at a site of the rows
// (which the test above holds to the calls really made) or named as never
// called; a name in both lists is out of date.
TEST(FaultMatrix, EveryContractFunctionIsCalledOrNamedAsNeverCalled) {
  std::set<std::string> called, contract;
  for (const Row &row : rows()) called.insert(row.site.function);
  for (const Row &row : rows()) EXPECT_NO_FATAL_FAILURE(scenario(row.site.scenario));
#define CONTRACT_NAME(n, bytes, params, args) contract.insert(#n);
  KAVRI_SDK_ENTRY_POINTS(CONTRACT_NAME)
  KAVRI_CONVERTER_ENTRY_POINTS(CONTRACT_NAME, CONTRACT_NAME)
#undef CONTRACT_NAME
  for (const std::string &name : contract) {
    const bool isCalled = called.count(name) != 0, listedNever = neverCalled().count(name) != 0;
    EXPECT_NE(isCalled, listedNever) << name << (isCalled ? " is called, yet listed as never called"
                                                          : " is neither called at a site nor listed as never called");
  }
  for (const std::string &name : neverCalled()) EXPECT_TRUE(contract.count(name)) << name << " is not in the contract";
}

// ---- Each row -------------------------------------------------------------------------

class FaultAt : public ::testing::TestWithParam<Row> {};

TEST_P(FaultAt, IsAnsweredReportedAndTheSessionRecovers) {
  const Row &row = GetParam();
  Stage stage;
  writeFile(stage.path("VizodozuCameraNative.log"), "");
  Session session(stage);
  const Scenario &sc = scenario(row.site.scenario);
  ASSERT_NO_FATAL_FAILURE(sc.before(session, stage));

  const std::string fault = "fault " + row.site.function + " " + std::to_string(kFault) + " nth " +
                            std::to_string(row.site.occurrence);
  if (isConverterFunction(row.site.function)) stage.converter(fault);
  else stage.sim(fault);
  const size_t mark = readLog(stage.path("VizodozuCameraNative.log")).size();
  int32_t result = 0;
  const std::string boxes = shownBoxes([&] { result = sc.call(session); });
  stage.sim("clear-faults");
  stage.converter("clear-faults");

  EXPECT_EQ(result, row.result) << std::hex << "0x" << result;
  std::vector<LogRecord> records = readLog(stage.path("VizodozuCameraNative.log"));
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(mark, records.size())));
  if (row.label != nullptr)
    EXPECT_NE(std::find(records.begin(), records.end(), LogRecord{kFault, row.label}), records.end())
        << describe(records);
  else
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const LogRecord &r) { return r.code == kFault; }), 0)
        << describe(records);
#ifndef _WIN32
  EXPECT_EQ(boxes, (row.title == nullptr ? "" : box(row.title, row.text)) +
                       (row.title2 == nullptr ? "" : box(row.title2, row.text2)));
#endif
  std::istringstream expected(row.state);
  for (std::string pair; expected >> pair;) {
    const std::string key = pair.substr(0, pair.find('='));
    EXPECT_EQ(key + "=" + simStatus(stage, key), pair);
  }
  EXPECT_EQ(session.outstandingPins(), 0);

  // The session recovers, on the default camera.
  if (row.abandoned) EXPECT_EQ(stage.sim("close"), "closed");
  stage.sim("model mono12-2048");
  EXPECT_EQ(session.release(), 0);
  EXPECT_EQ(session.init().at(0), 0);
  EXPECT_EQ(session.setUp(monoRequest()), 0);
  EXPECT_EQ(session.run(), 0);
  EXPECT_EQ(session.raw(), 0);
  EXPECT_EQ(session.release(), 0);
}

std::string rowName(const ::testing::TestParamInfo<Row> &info) {
  std::string name = info.param.site.scenario + "_" + info.param.site.function + "_" +
                     std::to_string(info.param.site.occurrence);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sites, FaultAt, ::testing::ValuesIn(rows()), rowName);

}  // namespace
