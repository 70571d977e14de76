// SetUpCamera through the library's export, against the simulated camera's
// call trace: the calls of a first and a repeated call, every failing step,
// the trigger override, cooling, conversion factor and pixel rate choices,
// and the refusals of a bad array or an unbound SDK.
#include <gtest/gtest.h>

#include "setup_fixture.h"

using namespace vz;

namespace {

// The code the simulator is told to inject. Log records compare against this unsigned value;
// kFaultCode is the signed value that SetUpCamera returns.
const uint32_t kFault = 0x80231234u;
const int32_t kFaultCode = static_cast<int32_t>(kFault);
// The code that these tests expect for a conversion factor or pixel rate index with no entry. The
// box prints it as "a0002".
const int32_t kNotOffered = 0x000A0002;

// Differs from the opened default camera in every setting that is compared
// before sending, except double image mode and trigger mode. Centring (ADC
// setting 1) and snapping make the ROI 1..992 x 1..1016 in 2 x 2 binning.
std::vector<int32_t> fullRequest() {
  // The default camera's ADC setting 1 goes out as operation=2, segment index 1 as segment=2, and
  // factor index 1 and rate index 1 as factor=150 and rate=40000000.
  std::vector<int32_t> s = matchingRequest();
  s[SEGMENT_LAYOUT] = 2;
  s[ACTIVE_SEGMENT] = 1;
  s[EXPOSURE_TIME] = 20;
  s[ADC_SETTING] = 1;
  s[BINNING_HORZ] = 2;
  s[BINNING_VERT] = 2;
  s[ROI_X1] = 3;
  s[ROI_X2] = 1000;
  s[ROI_Y1] = 5;
  s[ROI_Y2] = 1020;
  s[CONVERSION_FACTOR_INDEX] = 1;
  s[PIXEL_RATE_INDEX] = 1;
  s[COOLING_SETPOINT] = -20;
  return s;
}

// Takes the settings by value and returns the changed copy, so a caller's vector is never altered.
// It is used to predict the array after the ROI is written back.
std::vector<int32_t> withRoi(std::vector<int32_t> s, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  s[ROI_X1] = x1;
  s[ROI_X2] = x2;
  s[ROI_Y1] = y1;
  s[ROI_Y2] = y2;
  return s;
}

// A trace line without what the library's out-variables held on entry (its
// own business) and without the addresses handed to AllocateBuffer.
std::string normalised(const std::string &line) {
  // Every trace line must carry " -> "; otherwise rfind yields npos and substr throws
  // std::out_of_range.
  const std::string result = line.substr(line.rfind(" -> "));
  const std::string name = line.substr(0, line.find(' '));
  // For every Get entry point, all arguments are dropped. For example, "Kavri_GetROI x1=.. ->
  // 0x00000000" becomes "Kavri_GetROI -> 0x00000000".
  if (name.rfind("Kavri_Get", 0) == 0) return name + result;
  // AllocateBuffer keeps bufferNumber and size, which the tests check, and loses the addresses
  // that follow " buffer=".
  if (name == "Kavri_AllocateBuffer") return line.substr(0, line.find(" buffer=")) + result;
  return line;
}

std::vector<std::string> normalised(const std::vector<std::string> &lines) {
  std::vector<std::string> result;
  for (const auto &line : lines) result.push_back(normalised(line));
  return result;
}

// The records of a call that goes through: its name, the stop that starts every call, and the
// success line.
const LogRecord kStart{0, "SetUpCamera"};
const LogRecord kStopped{0, "StopCamera successful\r\n"};
const LogRecord kSuccess{0, "SetUpCamera successful\r\n"};

// A setting that is read back is sent only when it differs. The conversion factor, pixel rate and
// cooling are sent without a read. The ROI is read again after SetROI.
TEST_F(SetUpCameraTest, FirstCallSendsWhatDiffersArmsAndWritesTheRoiBack) {
  open();
  SetUpOutcome o = setUp(fullRequest());
  EXPECT_EQ(o.result, 0);
  // The AllocateBuffer size follows from the snapped ROI: 992 × 1016 = 1,007,872 pixels, times 2
  // bytes = 2,015,744.
  const std::vector<std::string> expected = {
      "Kavri_GetRecordingState -> 0x00000000",
      "Kavri_RemoveBuffer -> 0x00000000",
      "Kavri_GetCameraRamSize -> 0x00000000",
      "Kavri_SetCameraRamSegmentSize segmentSizes=262144,262144,0,0 -> 0x00000000",
      "Kavri_GetActiveRamSegment -> 0x00000000",
      "Kavri_SetActiveRamSegment segment=2 -> 0x00000000",
      "Kavri_GetDelayExposureTime -> 0x00000000",
      "Kavri_SetDelayExposureTime delay=0 exposure=20 delayTimebase=0 exposureTimebase=2 -> 0x00000000",
      "Kavri_GetADCOperation -> 0x00000000",
      "Kavri_SetADCOperation operation=2 -> 0x00000000",
      "Kavri_GetDoubleImageMode -> 0x00000000",  // already 0: not sent
      "Kavri_GetBinning -> 0x00000000",
      "Kavri_SetBinning horz=2 vert=2 -> 0x00000000",
      "Kavri_GetROI -> 0x00000000",
      "Kavri_SetROI x1=1 y1=1 x2=992 y2=1016 -> 0x00000000",
      "Kavri_GetROI -> 0x00000000",
      "Kavri_SetConversionFactor factor=150 -> 0x00000000",
      "Kavri_SetPixelRate rate=40000000 -> 0x00000000",
      "Kavri_SetCoolingSetpointTemperature setpoint=-20 -> 0x00000000",
      "Kavri_GetTriggerMode -> 0x00000000",  // already 0: not sent
      "Kavri_SetStorageMode mode=0 -> 0x00000000",
      "Kavri_SetRecorderSubmode submode=1 -> 0x00000000",
      "Kavri_ArmCamera -> 0x00000000",
      "Kavri_GetSizes -> 0x00000000",
      "Kavri_AllocateBuffer bufferNumber=-1 size=2015744 -> 0x00000000",
      "Kavri_CamLinkSetImageParameters width=992 height=1016 -> 0x00000000",
  };
  EXPECT_EQ(normalised(o.calls), expected) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{kStart, kStopped, kSuccess})) << describe(o);
  EXPECT_EQ(o.box, "");
  // Only the ROI elements change, from 3..1000 × 5..1020 to what was applied. Every other element
  // keeps the request.
  EXPECT_EQ(o.array, withRoi(fullRequest(), 1, 992, 1, 1016)) << "only the applied ROI is written back";
  EXPECT_NE(stage.sim("status").find("armed=1"), std::string::npos);
}

// The segment sizes, pixel rate and cooling are remembered from the first call and not sent again.
// The conversion factor is sent on every call.
TEST_F(SetUpCameraTest, SameRequestAgainSendsOnlyTheStepsOfEveryCall) {
  open();
  ASSERT_EQ(setUp(fullRequest()).result, 0);
  SetUpOutcome o = setUp(fullRequest());
  EXPECT_EQ(o.result, 0);
  const std::vector<std::string> expected = {
      "Kavri_GetRecordingState -> 0x00000000",
      "Kavri_RemoveBuffer -> 0x00000000",
      "Kavri_GetActiveRamSegment -> 0x00000000",
      "Kavri_GetDelayExposureTime -> 0x00000000",
      "Kavri_GetADCOperation -> 0x00000000",
      "Kavri_GetDoubleImageMode -> 0x00000000",
      "Kavri_GetBinning -> 0x00000000",
      "Kavri_GetROI -> 0x00000000",
      "Kavri_SetConversionFactor factor=150 -> 0x00000000",
      "Kavri_GetTriggerMode -> 0x00000000",
      "Kavri_SetStorageMode mode=0 -> 0x00000000",
      "Kavri_SetRecorderSubmode submode=1 -> 0x00000000",
      "Kavri_ArmCamera -> 0x00000000",
      "Kavri_GetSizes -> 0x00000000",
      "Kavri_AllocateBuffer bufferNumber=0 size=2015744 -> 0x00000000",  // the earlier buffer's number
      "Kavri_CamLinkSetImageParameters width=992 height=1016 -> 0x00000000",
  };
  EXPECT_EQ(normalised(o.calls), expected) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{kStart, kStopped, kSuccess})) << describe(o);
  EXPECT_EQ(o.array, fullRequest()) << "no ROI sent, none written back";
}

// One failing SDK step of a first call that sends every setting.
struct FailingStep {
  const char *entryPoint;
  std::vector<const char *> labels;  // logged with the fault code, in order
  const char *title;                 // box title, nullptr for no box
  const char *text;                  // box text with the code in place
  bool endsCall;                     // returns the code; else goes on
  // Needed because some failures end with a later entry point: the arm failure ends on a fresh
  // GetRecordingState, and steps that go on end on kEnd.
  const char *lastCall;              // the trace's last entry point; nullptr: the failing one
  bool roiWrittenBack;
  // Default false; for rows that leave it out, a call that goes on returns 0.
  bool answered = false;             // goes on, and still answers the code (not 0)
};

// fullRequest() with double image mode and trigger mode to send as well.
std::vector<int32_t> everythingRequest() {
  // Both values differ from the opened camera, so SetDoubleImageMode and SetTriggerMode are really
  // sent and their faults can be reached.
  std::vector<int32_t> s = fullRequest();
  s[DOUBLE_IMAGE_MODE] = 1;
  s[TRIGGER_MODE] = 2;
  return s;
}

class SetUpCameraStep : public SetUpCameraTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(SetUpCameraStep, FailureIsReportedAndEndsTheCallOrGoesOn) {
  const FailingStep &step = GetParam();
  open();
  stage.sim(std::string("fault ") + step.entryPoint + " 0x80231234");
  SetUpOutcome o = setUp(everythingRequest());

  // A step that ends the call, or goes on but is answered, returns the fault. Every other step
  // returns 0.
  EXPECT_EQ(o.result, step.endsCall || step.answered ? kFaultCode : 0) << describe(o);
  // The two stop steps fail inside StopCamera, so for them no "StopCamera successful" record comes
  // before the labels.
  const bool stopped = std::string(step.entryPoint) != "Kavri_GetRecordingState" &&
                       std::string(step.entryPoint) != "Kavri_RemoveBuffer";
  std::vector<LogRecord> records = {kStart};
  if (stopped) records.push_back(kStopped);
  for (const char *label : step.labels) records.push_back({kFault, label});
  // The success record comes only when the call went on and was not answered with the code.
  if (!step.endsCall && !step.answered) records.push_back(kSuccess);
  EXPECT_EQ(o.records, records) << describe(o);

  const char *last = step.lastCall != nullptr ? step.lastCall : step.entryPoint;
  EXPECT_EQ(o.lastEntryPoint(), last) << describe(o);
  // Arming happens when the call went on, or when the failure is the arm itself or one of the two
  // steps after it.
  EXPECT_EQ(o.called("Kavri_ArmCamera"), !step.endsCall || std::string(step.entryPoint) == "Kavri_ArmCamera" ||
                                             std::string(step.entryPoint) == "Kavri_GetSizes" ||
                                             std::string(step.entryPoint) == "Kavri_AllocateBuffer");
  // A failed GetSizes leaves no size to allocate with, so the allocation must be skipped.
  if (std::string(step.entryPoint) == "Kavri_GetSizes") EXPECT_FALSE(o.called("Kavri_AllocateBuffer")) << describe(o);
  // The ROI is written back only when SetROI went through and the call went on, or reached the arm
  // or later.
  EXPECT_EQ(o.array, step.roiWrittenBack ? withRoi(everythingRequest(), 1, 992, 1, 1016) : everythingRequest());
#ifndef _WIN32
  EXPECT_EQ(o.box, step.title == nullptr ? "" : box(step.title, step.text));
#endif
}

const char *const kSetup = "JNI Setup";
// The last entry point of a call that runs to its end.
const char *const kEnd = "Kavri_CamLinkSetImageParameters";

// Rows are in call order and named by their entry point. GetTriggerMode has no labels and returns
// 0: its failure is not reported.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetUpCameraStep,
    ::testing::Values(
        FailingStep{"Kavri_GetRecordingState",
                    {"---StopCamera / GetRecordingState", "---SetUpCamera / StopCamera"},
                    nullptr, nullptr, true, nullptr, false},
        FailingStep{"Kavri_RemoveBuffer",
                    {"---StopCamera / RemoveBuffer", "---SetUpCamera / StopCamera"},
                    nullptr, nullptr, true, nullptr, false},
        // The segment steps go on and answer their code: frames would go to
        // another segment than the one asked for.
        FailingStep{"Kavri_GetCameraRamSize", {"---SetUpCamera / GetCameraRamSize"}, nullptr, nullptr, false, kEnd, true,
                    true},
        FailingStep{"Kavri_SetCameraRamSegmentSize", {"---SetUpCamera / SetCameraRamSegmentSize"}, nullptr, nullptr,
                    false, kEnd, true, true},
        // A failed query made good by the set that follows: the segment is right.
        FailingStep{"Kavri_GetActiveRamSegment", {"---SetUpCamera / GetActiveRamSegment"}, nullptr, nullptr, false,
                    kEnd, true},
        FailingStep{"Kavri_SetActiveRamSegment", {"---SetUpCamera / SetActiveRamSegment"}, nullptr, nullptr, false,
                    kEnd, true, true},
        FailingStep{"Kavri_GetDelayExposureTime", {"---SetUpCamera / GetDelayExposureTime"}, kSetup,
                    "Kavri_GetDelayExposureTime error: 80231234\n", true, nullptr, false},
        FailingStep{"Kavri_SetDelayExposureTime", {"---SetUpCamera / SetDelayExposureTime"}, kSetup,
                    "Kavri_SetDelayExposureTime error: 80231234\n exposure:20,\ttimebase:2", true, nullptr, false},
        FailingStep{"Kavri_GetADCOperation", {"---SetUpCamera / GetADCOperation"}, kSetup,
                    "Kavri_GetADCOperation error: 80231234\n", false, kEnd, true},
        FailingStep{"Kavri_SetADCOperation", {"---SetUpCamera / SetADCOperation"}, kSetup,
                    "Kavri_SetADCOperation error: 80231234\n", false, kEnd, true},
        FailingStep{"Kavri_GetDoubleImageMode", {"---SetUpCamera / GetDoubleImageMode"}, kSetup,
                    "GetDoubleImageMode error: 80231234\n", true, nullptr, false},
        FailingStep{"Kavri_SetDoubleImageMode", {"---SetUpCamera / SetDoubleImageMode"}, kSetup,
                    "SetDoubleImageMode error: 80231234\n", true, nullptr, false},
        FailingStep{"Kavri_GetBinning", {"---SetUpCamera / GetBinning"}, kSetup, "Kavri_GetBinning error: 80231234\n",
                    true, nullptr, false},
        FailingStep{"Kavri_SetBinning", {"---SetUpCamera / SetBinning"}, kSetup, "Kavri_SetBinning error: 80231234\n",
                    true, nullptr, false},
        FailingStep{"Kavri_GetROI", {"---SetUpCamera / GetROI"}, "Auto-Exposure", "Kavri_GetROI error: 80231234\n",
                    true, nullptr, false},
        FailingStep{"Kavri_SetROI", {"---SetUpCamera / SetROI"}, kSetup,
                    "Kavri_SetROI error: 80231234\n x11:x2992:y11:y21016", true, nullptr, false},
        FailingStep{"Kavri_SetConversionFactor", {"---SetUpCamera / SetConversionFactor"}, kSetup,
                    "Kavri_SetConversionFactor error: 80231234\n", true, nullptr, true},
        FailingStep{"Kavri_SetPixelRate", {"---SetUpCamera / SetPixelRate"}, kSetup,
                    "Kavri_SetPixelRate error: 80231234\n", false, kEnd, true},
        FailingStep{"Kavri_SetCoolingSetpointTemperature", {"---SetUpCamera / SetCoolingSetpointTemperature"}, kSetup,
                    "Kavri_SetCoolingSetpointTemperature error: 80231234\n", false, kEnd, true},
        // Its result is not tested: the mode is sent as when the camera's differs.
        FailingStep{"Kavri_GetTriggerMode", {}, nullptr, nullptr, false, kEnd, true},
        FailingStep{"Kavri_SetTriggerMode", {"---SetUpCamera / SetTriggerMode"}, kSetup,
                    "Kavri_SetTriggerMode Error return: 80231234\n", true, nullptr, true},
        FailingStep{"Kavri_SetStorageMode", {"---SetUpCamera / SetStorageMode"}, kSetup,
                    "Kavri_SetStorageMode Error return: 80231234\n", true, nullptr, true},
        FailingStep{"Kavri_SetRecorderSubmode", {"---SetUpCamera / SetRecorderSubmode"}, kSetup,
                    "Kavri_SetRecorderSubmode Error return: 80231234\n", true, nullptr, true},
        FailingStep{"Kavri_ArmCamera", {"---SetUpCamera / ArmCamera"}, "Error",
                    "Kavri_ArmCamera error: 80231234 \nrecordingstate: 0\nhbin: 2\nvbin: 2\n"
                    "x1: 1 ->x2 992: ->y1: 1 ->y21016",
                    true, "Kavri_GetRecordingState", true},
        // Without the armed size no buffer can be sized for it: nothing is allocated.
        FailingStep{"Kavri_GetSizes", {"---SetUpCamera / GetSizes"}, kSetup, "Kavri_GetSizes error: 80231234\n", true,
                    nullptr, true},
        FailingStep{"Kavri_AllocateBuffer", {"---SetUpCamera / AllocateBuffer"}, kSetup,
                    "Kavri_AllocateBuffer error: 80231234\n", true, nullptr, true}),
    [](const ::testing::TestParamInfo<FailingStep> &info) { return std::string(info.param.entryPoint); });

// The arm failure's box shows the recording state read after the failure,
// not the one StopCamera found.
TEST_F(SetUpCameraTest, ArmFailureReportsTheStateReadAfterIt) {
  open();
  ASSERT_EQ(setUp(fullRequest()).result, 0);
  // Recording is started, so the StopCamera inside the next call has to send state=0. That is what
  // the check on SetRecordingState below relies on.
  ASSERT_EQ(stage.load().RunCOCAsVIDEO(jni.env(), nullptr), 0);
  stage.sim("fault Kavri_ArmCamera 0x80231234");
  std::vector<int32_t> request = fullRequest();
  // Vertical binning 4 makes the ROI and binning differ again, so the failing arm follows fresh
  // SetBinning and SetROI calls. The box shows vbin 4 and y2 496 for the requested 500.
  request[BINNING_VERT] = 4;
  request[ROI_Y2] = 500;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, kFaultCode);
  EXPECT_TRUE(o.called("Kavri_SetRecordingState state=0 ")) << describe(o) << "\nthe camera was recording";
  // After the arm fails, the recording state is read once more for the box, so GetRecordingState
  // is the last call.
  EXPECT_EQ(o.lastEntryPoint(), "Kavri_GetRecordingState");
  EXPECT_FALSE(o.called("Kavri_AllocateBuffer"));
#ifndef _WIN32
  EXPECT_EQ(o.box, box("Error", "Kavri_ArmCamera error: 80231234 \nrecordingstate: 0\nhbin: 2\nvbin: 4\n"
                                "x1: 1 ->x2 992: ->y1: 1 ->y2496"));
#endif
}

// Camera types without a free-running mode get 1 for a requested 0; the
// array keeps the request. Other types get 0 sent as asked.
TEST_F(SetUpCameraTest, TriggerModeZeroBecomesOneOnACameraWithoutFreeRun) {
  // mono14-1600 is a 1600 × 1200 sensor, so the request matches its full frame.
  open("mono14-1600");
  std::vector<int32_t> request = matchingRequest(1600, 1200);
  SetUpOutcome first = setUp(request);
  EXPECT_EQ(first.result, 0) << describe(first);
  EXPECT_TRUE(first.called("Kavri_SetTriggerMode mode=1 ")) << describe(first);
  // The array keeps the requested 0 while the camera receives 1: the override is never written
  // back.
  EXPECT_EQ(first.array[TRIGGER_MODE], 0);
  EXPECT_NE(stage.sim("status").find("triggerMode=1"), std::string::npos);

  SetUpOutcome second = setUp(request);
  // The comparison is made against the mode the camera holds, which is 1 after the override. So
  // the same request of 0 is not sent again.
  EXPECT_FALSE(second.called("Kavri_SetTriggerMode")) << "the camera already holds 1\n" << describe(second);
}

TEST_F(SetUpCameraTest, TriggerModeZeroIsSentAsAskedOnTheDefaultCamera) {
  // On the default camera, the mode is first moved to 2, so that a request of 0 differs and must
  // really be sent.
  open();
  std::vector<int32_t> request = matchingRequest();
  request[TRIGGER_MODE] = 2;
  ASSERT_TRUE(setUp(request).called("Kavri_SetTriggerMode mode=2 "));
  request[TRIGGER_MODE] = 0;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.called("Kavri_SetTriggerMode mode=0 ")) << describe(o);
}

// Cooling commands of two calls with the same setpoint request.
struct CoolingCase {
  const char *name;
  const char *model;
  int32_t request;
  const char *first;   // setpoint sent by the first call, nullptr for none
  const char *second;  // by the repeated call
};

class SetUpCameraCooling : public SetUpCameraTest, public ::testing::WithParamInterface<CoolingCase> {};

TEST_P(SetUpCameraCooling, SetpointIsClampedAndSentWhenItDiffers) {
  const CoolingCase &c = GetParam();
  open(c.model);
  // color12-p1 has a 1392 × 1040 sensor; other rows use the default camera's 2048 × 2048.
  std::vector<int32_t> request = c.model == std::string("color12-p1") ? matchingRequest(1392, 1040) : matchingRequest();
  request[COOLING_SETPOINT] = c.request;
  // The same request goes out twice; `first` is checked on the first call and `second` on the
  // repeat.
  for (const char *expected : {c.first, c.second}) {
    SetUpOutcome o = setUp(request);
    EXPECT_EQ(o.result, 0) << describe(o);
    EXPECT_EQ(o.array[COOLING_SETPOINT], c.request) << "the clamp changes the session, not the array";
    std::vector<std::string> sent;
    for (const auto &line : o.calls)
      if (line.rfind("Kavri_SetCoolingSetpointTemperature", 0) == 0) sent.push_back(line);
    if (expected == nullptr) {
      EXPECT_EQ(sent, std::vector<std::string>{});
    } else {
      EXPECT_EQ(sent, std::vector<std::string>{std::string("Kavri_SetCoolingSetpointTemperature setpoint=") +
                                               expected + " -> 0x00000000"});
    }
  }
}

// On the default camera, requests outside the range are clamped (-40 to -30, 25 to 20) and sent on
// both calls. An in-range request is sent only once.
INSTANTIATE_TEST_SUITE_P(
    Setpoints, SetUpCameraCooling,
    ::testing::Values(CoolingCase{"BelowMinimumSendsMinimumEveryCall", "", -40, "-30", "-30"},
                      CoolingCase{"AboveMaximumSendsMaximumEveryCall", "", 25, "20", "20"},
                      CoolingCase{"InRangeSentOnce", "", -20, "-20", nullptr},
                      // The camera's own default is sent once after the open too: the open
                      // reset the camera, and nothing about it is assumed.
                      CoolingCase{"DefaultSentOnceAfterTheOpen", "", -12, "-12", nullptr},
                      CoolingCase{"UncooledCameraGetsNone", "color12-p1", -5, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<CoolingCase> &info) { return std::string(info.param.name); });

// A failed pixel rate or cooling command goes on, and the next call sends it again.
TEST_F(SetUpCameraTest, FailedPixelRateAndCoolingAreSentAgainByTheNextCall) {
  open();
  // "nth 1" makes only the first call of each entry point fail, so the second setUp can succeed.
  stage.sim("fault Kavri_SetPixelRate 0x80231234 nth 1");
  stage.sim("fault Kavri_SetCoolingSetpointTemperature 0x80231234 nth 1");
  std::vector<int32_t> request = matchingRequest();
  request[PIXEL_RATE_INDEX] = 1;
  request[COOLING_SETPOINT] = -20;
  SetUpOutcome first = setUp(request);
  // Neither failure ends the call or changes its answer: both boxes are shown, and the arm still
  // follows.
  EXPECT_EQ(first.result, 0);
  EXPECT_TRUE(first.called("Kavri_ArmCamera"));
#ifndef _WIN32
  EXPECT_EQ(first.box, box(kSetup, "Kavri_SetPixelRate error: 80231234\n") +
                           box(kSetup, "Kavri_SetCoolingSetpointTemperature error: 80231234\n"));
#endif
  SetUpOutcome second = setUp(request);
  EXPECT_TRUE(second.called("Kavri_SetPixelRate rate=40000000 -> 0x00000000")) << describe(second);
  EXPECT_TRUE(second.called("Kavri_SetCoolingSetpointTemperature setpoint=-20 -> 0x00000000")) << describe(second);
  SetUpOutcome third = setUp(request);
  // Once both have gone through, the third call sends neither.
  EXPECT_FALSE(third.called("Kavri_SetPixelRate"));
  EXPECT_FALSE(third.called("Kavri_SetCoolingSetpointTemperature"));
}

// InitCamera resets the camera to its defaults: the pixel rate and cooling
// sent before the release are not on the camera any more, so the same
// request after a new open sends them again (and still only once).
TEST_F(SetUpCameraTest, PixelRateAndCoolingAreSentAgainAfterANewOpen) {
  open();
  std::vector<int32_t> request = matchingRequest();
  request[PIXEL_RATE_INDEX] = 1;
  request[COOLING_SETPOINT] = -20;
  ASSERT_EQ(setUp(request).result, 0);
  ASSERT_EQ(stage.load().ReleaseCamera(jni.env(), nullptr), 0);
  // A new open: the values that the session remembered from before the release no longer stop the
  // resend.
  open();
  SetUpOutcome reopened = setUp(request);
  EXPECT_EQ(reopened.result, 0) << describe(reopened);
  EXPECT_TRUE(reopened.called("Kavri_SetPixelRate rate=40000000 -> 0x00000000")) << describe(reopened);
  EXPECT_TRUE(reopened.called("Kavri_SetCoolingSetpointTemperature setpoint=-20 -> 0x00000000")) << describe(reopened);
  SetUpOutcome again = setUp(request);
  EXPECT_FALSE(again.called("Kavri_SetPixelRate")) << describe(again);
  EXPECT_FALSE(again.called("Kavri_SetCoolingSetpointTemperature")) << describe(again);
  // A request of the camera's own defaults is sent too: nothing is assumed.
  ASSERT_EQ(stage.load().ReleaseCamera(jni.env(), nullptr), 0);
  open();
  SetUpOutcome defaults = setUp(matchingRequest());
  // After a fresh open, even the defaults (rate index 0 as 10000000, setpoint -12) are sent once.
  EXPECT_TRUE(defaults.called("Kavri_SetPixelRate rate=10000000 -> 0x00000000")) << describe(defaults);
  EXPECT_TRUE(defaults.called("Kavri_SetCoolingSetpointTemperature setpoint=-12 -> 0x00000000")) << describe(defaults);
}

// One index case: its test name, the model to open (empty for the default camera), and the index
// to request.
struct Index {
  const char *name;
  const char *model;
  int32_t index;
};

std::string indexName(const ::testing::TestParamInfo<Index> &info) { return info.param.name; }

std::vector<int32_t> requestFor(const std::string &model) {
  // Each model gets its own full sensor, so nothing but the index differs from what the camera
  // holds.
  return model == "mono14-1600" ? matchingRequest(1600, 1200) : matchingRequest();
}

// The factors end at the first 0 entry; an index at or past it is refused
// without a command, and the call ends.
class SetUpCameraFactorIndex : public SetUpCameraTest, public ::testing::WithParamInterface<Index> {};

// The call ends before arming, and returns kNotOffered rather than a fault. The stop has already
// run, so its success record comes before the label.
TEST_P(SetUpCameraFactorIndex, UnlistedFactorEndsTheCall) {
  open(GetParam().model);
  std::vector<int32_t> request = requestFor(GetParam().model);
  request[CONVERSION_FACTOR_INDEX] = GetParam().index;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, kNotOffered);
  EXPECT_FALSE(o.called("Kavri_SetConversionFactor")) << describe(o);
  EXPECT_FALSE(o.called("Kavri_ArmCamera"));
  EXPECT_EQ(o.records,
            (std::vector<LogRecord>{kStart, kStopped, {0xA0002u, "---SetUpCamera / SetConversionFactor"}}))
      << describe(o);
#ifndef _WIN32
  EXPECT_EQ(o.box, box(kSetup, "Kavri_SetConversionFactor error: a0002\n"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Indices, SetUpCameraFactorIndex,
                         ::testing::Values(Index{"AtTheEndMarker", "", 2}, Index{"PastThreeFactors", "mono14-1600", 3},
                                           Index{"FarOut", "", 47}),
                         indexName);

TEST_F(SetUpCameraTest, ListedFactorsAreSentByValue) {
  open("mono14-1600");
  std::vector<int32_t> request = matchingRequest(1600, 1200);
  // The last of mono14-1600's three factors. It is sent as its value, not its index.
  request[CONVERSION_FACTOR_INDEX] = 2;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.called("Kavri_SetConversionFactor factor=50 -> 0x00000000")) << describe(o);
}

// An index outside the 24 rates or at a 0 entry is reported, the call goes
// on, and the next call reports it again.
class SetUpCameraRateIndex : public SetUpCameraTest, public ::testing::WithParamInterface<Index> {};

TEST_P(SetUpCameraRateIndex, UnlistedRateIsReportedAndTheCallGoesOn) {
  open(GetParam().model);
  std::vector<int32_t> request = requestFor(GetParam().model);
  request[PIXEL_RATE_INDEX] = GetParam().index;
  // Two calls show that a refused rate is not remembered: the second call reports it again in the
  // same way.
  for (int call = 1; call <= 2; call++) {
    SCOPED_TRACE("call " + std::to_string(call));
    SetUpOutcome o = setUp(request);
    EXPECT_EQ(o.result, 0);
    EXPECT_FALSE(o.called("Kavri_SetPixelRate")) << describe(o);
    // The call runs to its end, so everything after the pixel rate is still sent.
    EXPECT_EQ(o.lastEntryPoint(), "Kavri_CamLinkSetImageParameters");
    EXPECT_EQ(o.records,
              (std::vector<LogRecord>{kStart, kStopped, {0xA0002u, "---SetUpCamera / SetPixelRate"}, kSuccess}))
        << describe(o);
#ifndef _WIN32
    EXPECT_EQ(o.box, box(kSetup, "Kavri_SetPixelRate error: a0002\n"));
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(Indices, SetUpCameraRateIndex,
                         ::testing::Values(Index{"AtAZeroEntry", "", 2}, Index{"Negative", "", -1},
                                           Index{"PastTheRecord", "", 24}, Index{"FarOut", "", 1000}),
                         indexName);

// Arrays that are refused before anything is sent.
struct BadArray {
  const char *name;
  // -1 stands for a null jintArray; any other value is the array's length.
  int length;  // -1 for null
};

class SetUpCameraBadArray : public SetUpCameraTest, public ::testing::WithParamInterface<BadArray> {};

TEST_P(SetUpCameraBadArray, IsRefusedBeforeAnythingIsSent) {
  open();
  jintArray array = nullptr;
  std::vector<int32_t> values;
  if (GetParam().length >= 0) {
    values = matchingRequest();
    values.resize(static_cast<size_t>(GetParam().length));
    array = jni.newInts(values);
  }
  SetUpOutcome o = setUpArray(array);
  // No calls, and no "StopCamera successful" record: the array is refused before even the stop.
  EXPECT_EQ(o.result, 0x000A0003);
  EXPECT_EQ(o.calls, std::vector<std::string>{});
  EXPECT_EQ(o.records, (std::vector<LogRecord>{kStart, {0xA0003u, "---SetUpCamera / SettingsArray"}}))
      << describe(o);
  // For a null array, setUpArray reads nothing back and o.array stays empty, so only real arrays
  // are checked for being left unchanged.
  if (array != nullptr) EXPECT_EQ(o.array, values);
}

INSTANTIATE_TEST_SUITE_P(Arrays, SetUpCameraBadArray,
                         ::testing::Values(BadArray{"Null", -1}, BadArray{"Empty", 0},
                                           BadArray{"OneShort", SETTINGS_COUNT - 1}),
                         [](const ::testing::TestParamInfo<BadArray> &info) { return std::string(info.param.name); });

// A value its field cannot hold would reach the camera as another, valid
// one (65536 as 0): refused before anything is taken or sent.
struct BadValue {
  const char *name;
  SettingsElement element;
  int32_t value;
};

class SetUpCameraBadValue : public SetUpCameraTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(SetUpCameraBadValue, IsRefusedBeforeAnythingIsSent) {
  open();
  std::vector<int32_t> request = matchingRequest();
  // Each row changes one element of a request that otherwise matches. So a refusal can only come
  // from that value.
  request[GetParam().element] = GetParam().value;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0x000A0003);
  EXPECT_EQ(o.calls, std::vector<std::string>{});
  // Like the bad array, refused before the stop, with the "SettingsValue" label instead of
  // "SettingsArray".
  EXPECT_EQ(o.records, (std::vector<LogRecord>{kStart, {0xA0003u, "---SetUpCamera / SettingsValue"}}))
      << describe(o);
  EXPECT_EQ(o.array, request);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetUpCameraBadValue,
    ::testing::Values(BadValue{"DoubleImageNegative", DOUBLE_IMAGE_MODE, -1},
                      BadValue{"BinningWraps", BINNING_HORZ, 65537}, BadValue{"BinningVertNegative", BINNING_VERT, -2},
                      BadValue{"FactorIndexWraps", CONVERSION_FACTOR_INDEX, 65536},
                      BadValue{"FactorIndexNegative", CONVERSION_FACTOR_INDEX, -1},
                      BadValue{"TriggerWrapsToFreeRun", TRIGGER_MODE, 65536}, BadValue{"RoiCornerWraps", ROI_X1, 65544},
                      BadValue{"RoiEndWraps", ROI_X2, 65536 + 2048}, BadValue{"RoiRowNegative", ROI_Y1, -1},
                      BadValue{"RoiLastRowWraps", ROI_Y2, 0x10000 + 2048},
                      BadValue{"SegmentWraps", ACTIVE_SEGMENT, 65535}, BadValue{"SegmentBelowZero", ACTIVE_SEGMENT, -2},
                      BadValue{"AdcWraps", ADC_SETTING, 65536}),
    [](const ::testing::TestParamInfo<BadValue> &info) { return std::string(info.param.name); });

// The timebase is sent as its low 16 bits, as it always was: 65538 is 2 (ms).
TEST_F(SetUpCameraTest, TimebaseKeepsItsLowSixteenBits) {
  open();
  std::vector<int32_t> request = matchingRequest();
  request[EXPOSURE_TIME] = 20;
  // 65536 + 2 = 65538; its low 16 bits are 2, which the timebase check below expects.
  request[EXPOSURE_TIMEBASE] = 65536 + 2;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0) << describe(o);
  EXPECT_TRUE(o.called("Kavri_SetDelayExposureTime delay=0 exposure=20 delayTimebase=0 exposureTimebase=2 "))
      << describe(o);
}

TEST_F(SetUpCameraTest, LongerArrayIsSetUpAndItsExtraElementsLeftAlone) {
  open();
  std::vector<int32_t> request = withRoi(matchingRequest(), 1, 1024, 1, 2048);
  // Three extra elements past SETTINGS_COUNT. The requested ROI is already snapped, so the whole
  // array comes back equal.
  request.insert(request.end(), {7, -8, 9});
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0) << describe(o);
  EXPECT_TRUE(o.called("Kavri_SetROI x1=1 y1=1 x2=1024 y2=2048 ")) << describe(o);
  EXPECT_EQ(o.array, request);
}

TEST_F(SetUpCameraTest, BeforeInitCameraNothingIsSent) {
  // No open(): no InitCamera has run, so the trace is turned on here, and logMark_ stays 0.
  stage.sim("trace on");
  SetUpOutcome o = setUp(fullRequest());
  EXPECT_EQ(o.result, 0x000A0001);
  EXPECT_EQ(o.calls, std::vector<std::string>{});
  EXPECT_EQ(o.array, fullRequest());
}

TEST_F(SetUpCameraTest, AfterReleaseCameraNothingIsSent) {
  open();
  ASSERT_EQ(setUp(fullRequest()).result, 0);
  ASSERT_EQ(stage.load().ReleaseCamera(jni.env(), nullptr), 0);
  SetUpOutcome o = setUp(fullRequest());
  // logMark_ was set by open(), so the release's records come before this call's. Only the last
  // two belong to SetUpCamera.
  const std::vector<LogRecord> &records = o.records;  // the release's records first
  EXPECT_EQ(o.result, 0x000A0001);
  EXPECT_EQ(o.calls, std::vector<std::string>{});
  ASSERT_GE(records.size(), 2u) << describe(o);
  EXPECT_EQ(std::vector<LogRecord>(records.end() - 2, records.end()),
            (std::vector<LogRecord>{kStart, {0xA0001u, "---SetUpCamera / CameraSdkNotBound"}}))
      << describe(o);
  EXPECT_EQ(o.array, fullRequest());
}

}  // namespace
