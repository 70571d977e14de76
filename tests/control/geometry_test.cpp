// The acquisition geometry inside SetUpCamera, through the library's export
// against the simulated camera: how the ROI is centred, snapped, sent,
// verified and written back; how the recorder memory is divided and which
// segment records; when binning is sent.
#include <gtest/gtest.h>

#include <cstdio>

#include "setup_fixture.h"

using namespace vz;

namespace {

// Models of our own beside the built-in ones: a step of 1 shows centring
// without snapping, and a RAM size that is not a multiple of 4 shows the
// quarters rounding down.
const char kModels[] = R"({
  "models": [
    { "name": "step1-2048", "base": "mono12-2048", "roiHorzStep": 1, "roiVertStep": 1 },
    { "name": "oddram-2048", "base": "mono12-2048", "ramPages": 524291 }
  ]
})";

class Geometry : public SetUpCameraTest {
 protected:
  void SetUp() override {
    SetUpCameraTest::SetUp();
    writeFile(stage.path("Ymra_cam.json"), kModels);
    stage.sim("reset");
  }
};

std::string roiCall(int x1, int y1, int x2, int y2) {
  char text[96];
  std::snprintf(text, sizeof text, "Kavri_SetROI x1=%d y1=%d x2=%d y2=%d -> 0x00000000", x1, y1, x2, y2);
  return text;
}

// A request on a camera just opened, and the ROI it sends and writes back.
struct RoiCase {
  const char *name;
  const char *model;
  int32_t binH, binV, adc;
  int32_t x1, x2, y1, y2;     // requested
  int32_t ex1, ex2, ey1, ey2;  // sent and written back
};

class RoiShaping : public Geometry, public ::testing::WithParamInterface<RoiCase> {};

TEST_P(RoiShaping, RoiIsCentredThenSnappedSentAndWrittenBack) {
  const RoiCase &c = GetParam();
  open(c.model);
  std::vector<int32_t> request = matchingRequest();
  request[BINNING_HORZ] = c.binH;
  request[BINNING_VERT] = c.binV;
  request[ADC_SETTING] = c.adc;
  request[ROI_X1] = c.x1;
  request[ROI_X2] = c.x2;
  request[ROI_Y1] = c.y1;
  request[ROI_Y2] = c.y2;
  SetUpOutcome o = setUp(request);
  EXPECT_TRUE(o.called(roiCall(c.ex1, c.ey1, c.ex2, c.ey2))) << describe(o);
  EXPECT_EQ(o.result, 0) << describe(o);
  std::vector<int32_t> expected = request;
  expected[ROI_X1] = c.ex1;
  expected[ROI_X2] = c.ex2;
  expected[ROI_Y1] = c.ey1;
  expected[ROI_Y2] = c.ey2;
  EXPECT_EQ(o.array, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RoiShaping,
    ::testing::Values(
        // Margins 100 and 248: x2 grows to 1948, snapping gives 97..1920.
        RoiCase{"RightMarginLargerCentredThenSnapped", "", 1, 1, 1, 101, 1800, 1, 2048, 97, 1920, 1, 2048},
        RoiCase{"RightMarginLargerOnStepOne", "step1-2048", 1, 1, 1, 101, 1800, 1, 2048, 101, 1948, 1, 2048},
        // Binned width 1024, margins 300 and 124: x1 moves to 125.
        RoiCase{"LeftMarginLargerOnStepOne", "step1-2048", 2, 2, 1, 301, 900, 1, 1024, 125, 900, 1, 1024},
        RoiCase{"LeftMarginLargerCentredThenSnapped", "", 2, 2, 1, 301, 900, 1, 1024, 97, 896, 1, 1024},
        RoiCase{"AdcSettingZeroOnlySnaps", "", 1, 1, 0, 101, 1800, 5, 1003, 97, 1792, 1, 1000},
        // One ADC: no ADC command, but the setting still centres.
        RoiCase{"CentredOnSingleAdcCamera", "color12-p1", 1, 1, 1, 17, 1200, 1, 1040, 17, 1376, 1, 1040},
        // No binned width to centre in: left as requested, then snapped.
        RoiCase{"HorizontalBinningZeroLeavesItUncentred", "color12-p1", 0, 1, 1, 17, 1200, 3, 1039, 17, 1200, 3,
                1038}),
    [](const ::testing::TestParamInfo<RoiCase> &info) { return std::string(info.param.name); });

TEST_F(Geometry, ShapedRoiTheCameraHoldsIsNeitherSentNorWrittenBack) {
  open();
  // Snaps to the full sensor, which the camera already has.
  std::vector<int32_t> request = matchingRequest();
  request[ROI_X1] = 5;
  request[ROI_Y1] = 3;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0);
  EXPECT_FALSE(o.called("Kavri_SetROI")) << describe(o);
  EXPECT_EQ(o.array, request);
}

TEST_F(Geometry, RoiReadBackThatDiffersEndsTheCallWithoutWritingBack) {
  open();
  stage.sim("set roi-adjust 8");
  std::vector<int32_t> request = matchingRequest();
  request[ROI_X2] = 1024;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, -777);
  EXPECT_TRUE(o.called(roiCall(1, 1, 1024, 2048))) << describe(o);
  EXPECT_EQ(o.lastEntryPoint(), "Kavri_GetROI");
  EXPECT_EQ(o.array, request);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "SetUpCamera"}, {0, "StopCamera successful\r\n"}})) << describe(o);
#ifndef _WIN32
  EXPECT_EQ(o.box, box("JNI Setup", "Kavri_SetROI error: 0\n x1=1:x2=1024:y1=1:y2=2048\n"
                                    " realx1=1:x2=1032:y1=1:y2=2048"));
#endif
}

TEST_F(Geometry, NoBinningCommandOnACameraWithoutBinning) {
  open("color12-p1");
  std::vector<int32_t> request = matchingRequest(1392, 1040);
  request[BINNING_HORZ] = 2;
  request[BINNING_VERT] = 2;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, 0) << describe(o);
  EXPECT_FALSE(o.called("Kavri_GetBinning")) << describe(o);
  EXPECT_FALSE(o.called("Kavri_SetBinning"));
}

// A layout change on a camera just opened (active segment 1).
struct LayoutCase {
  const char *name;
  const char *model;
  int32_t code;
  int32_t segmentElement;  // element 16: the segment minus 1
  const char *sizes;
  int activeSent;          // segment sent, or -1 for none
  uint32_t result = 0;     // the camera's refusal of that segment, answered
};

class SegmentLayout : public Geometry, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SegmentLayout, CodeDividesTheRamAndLimitsTheActiveSegment) {
  const LayoutCase &c = GetParam();
  open(c.model);
  std::vector<int32_t> request = matchingRequest();
  request[SEGMENT_LAYOUT] = c.code;
  request[ACTIVE_SEGMENT] = c.segmentElement;
  SetUpOutcome o = setUp(request);
  EXPECT_EQ(o.result, static_cast<int32_t>(c.result)) << describe(o);
  EXPECT_TRUE(o.called(std::string("Kavri_SetCameraRamSegmentSize segmentSizes=") + c.sizes + " -> 0x00000000"))
      << describe(o);
  if (c.activeSent < 0) {
    EXPECT_FALSE(o.called("Kavri_SetActiveRamSegment")) << describe(o);
  } else {
    EXPECT_TRUE(o.called("Kavri_SetActiveRamSegment segment=" + std::to_string(c.activeSent) + " ")) << describe(o);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SegmentLayout,
    ::testing::Values(
        LayoutCase{"OneLimitsSegmentThree", "", 1, 2, "393216,131072,0,0", -1},
        LayoutCase{"TwoKeepsSegmentTwo", "", 2, 1, "262144,262144,0,0", 2},
        LayoutCase{"ThreeKeepsSegmentThree", "", 3, 2, "262144,131072,131072,0", 3},
        LayoutCase{"ThreeLimitsSegmentFour", "", 3, 3, "262144,131072,131072,0", -1},
        LayoutCase{"FourKeepsSegmentFour", "", 4, 3, "131072,131072,131072,131072", 4},
        LayoutCase{"FiveIsOneSegment", "", 5, 2, "524288,0,0,0", -1},
        LayoutCase{"NegativeIsOneSegment", "", -1, 2, "524288,0,0,0", -1},
        // Element 16 = -1 asks for segment 0; only codes 0 and above 4 reset
        // it. The camera has no segment 0: its refusal is the answer.
        LayoutCase{"TwoKeepsSegmentZero", "", 2, -1, "262144,262144,0,0", 0, 0x80050001u},
        LayoutCase{"QuartersRoundDown", "oddram-2048", 1, 0, "393216,131072,0,0", -1},
        LayoutCase{"OneSegmentTakesAllTheRam", "oddram-2048", 7, 0, "524291,0,0,0", -1}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// The segment layout is sent only when its code changes; code 0 is where the
// session starts, so a first call with it sends nothing. The limit on the
// active segment belongs to the change alone.
TEST_F(Geometry, LayoutIsSentOnlyWhenTheCodeChanges) {
  open();
  std::vector<int32_t> request = matchingRequest();
  SetUpOutcome first = setUp(request);
  EXPECT_FALSE(first.called("Kavri_GetCameraRamSize")) << describe(first);
  EXPECT_FALSE(first.called("Kavri_SetCameraRamSegmentSize"));

  request[SEGMENT_LAYOUT] = 1;
  request[ACTIVE_SEGMENT] = 3;
  SetUpOutcome change = setUp(request);
  EXPECT_TRUE(change.called("Kavri_SetCameraRamSegmentSize segmentSizes=393216,131072,0,0 ")) << describe(change);
  EXPECT_FALSE(change.called("Kavri_SetActiveRamSegment")) << "segment 4 is limited to 1 on the change";

  SetUpOutcome same = setUp(request);
  EXPECT_EQ(same.result, 0);
  EXPECT_FALSE(same.called("Kavri_GetCameraRamSize")) << describe(same);
  EXPECT_TRUE(same.called("Kavri_SetActiveRamSegment segment=4 ")) << "no change, no limit\n" << describe(same);

  request[SEGMENT_LAYOUT] = 0;
  request[ACTIVE_SEGMENT] = 2;
  SetUpOutcome back = setUp(request);
  EXPECT_TRUE(back.called("Kavri_SetCameraRamSegmentSize segmentSizes=524288,0,0,0 ")) << describe(back);
  EXPECT_TRUE(back.called("Kavri_SetActiveRamSegment segment=1 ")) << "code 0 records into segment 1\n"
                                                                   << describe(back);
}

// A layout the camera did not take is not taken as applied: the call goes
// on, answers the failure (frames would go to another segment than asked),
// and the next call sends the layout again.
struct LayoutFailure {
  const char *entryPoint;
  const char *label;
  bool sizesSent;  // the failing call still sent the sizes
};

class SegmentFailure : public Geometry, public ::testing::WithParamInterface<LayoutFailure> {};

TEST_P(SegmentFailure, IsAnsweredAndTheNextCallSendsTheLayoutAgain) {
  const LayoutFailure &c = GetParam();
  open();
  stage.sim(std::string("fault ") + c.entryPoint + " 0x80231234 nth 1");
  std::vector<int32_t> request = matchingRequest();
  request[SEGMENT_LAYOUT] = 2;
  request[ACTIVE_SEGMENT] = 1;
  SetUpOutcome failed = setUp(request);
  EXPECT_EQ(failed.result, static_cast<int32_t>(0x80231234u)) << describe(failed);
  EXPECT_EQ(failed.called("Kavri_SetCameraRamSegmentSize"), c.sizesSent) << describe(failed);
  EXPECT_TRUE(failed.called("Kavri_ArmCamera")) << "the call goes on\n" << describe(failed);
  EXPECT_TRUE(failed.called("Kavri_AllocateBuffer")) << describe(failed);
  EXPECT_NE(std::find(failed.records.begin(), failed.records.end(), LogRecord{0x80231234u, c.label}),
            failed.records.end())
      << describe(failed);
  EXPECT_EQ(std::find(failed.records.begin(), failed.records.end(), LogRecord{0, "SetUpCamera successful\r\n"}),
            failed.records.end())
      << describe(failed);

  SetUpOutcome again = setUp(request);
  EXPECT_EQ(again.result, 0) << describe(again);
  EXPECT_TRUE(again.called("Kavri_SetCameraRamSegmentSize segmentSizes=262144,262144,0,0 -> 0x00000000"))
      << describe(again);
  EXPECT_EQ(simStatus(stage, "activeSegment"), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SegmentFailure,
    ::testing::Values(LayoutFailure{"Kavri_GetCameraRamSize", "---SetUpCamera / GetCameraRamSize", false},
                      LayoutFailure{"Kavri_SetCameraRamSegmentSize", "---SetUpCamera / SetCameraRamSegmentSize", true}),
    [](const ::testing::TestParamInfo<LayoutFailure> &info) { return std::string(info.param.entryPoint); });

// The segment recorded into failing to be set: answered, sent again next time.
TEST_F(Geometry, FailedActiveSegmentIsAnsweredAndSentAgain) {
  open();
  stage.sim("fault Kavri_SetActiveRamSegment 0x80231234 nth 1");
  std::vector<int32_t> request = matchingRequest();
  request[SEGMENT_LAYOUT] = 2;
  request[ACTIVE_SEGMENT] = 1;
  SetUpOutcome failed = setUp(request);
  EXPECT_EQ(failed.result, static_cast<int32_t>(0x80231234u)) << describe(failed);
  EXPECT_TRUE(failed.called("Kavri_AllocateBuffer")) << describe(failed);
  SetUpOutcome again = setUp(request);
  EXPECT_EQ(again.result, 0) << describe(again);
  EXPECT_TRUE(again.called("Kavri_SetActiveRamSegment segment=2 -> 0x00000000")) << describe(again);
}

// A later step that ends the call answers its own code.
TEST_F(Geometry, LaterFailureAnswersItsOwnCode) {
  open();
  stage.sim("fault Kavri_SetCameraRamSegmentSize 0x80231234 nth 1");
  stage.sim("fault Kavri_ArmCamera 0x80235678 nth 1");
  std::vector<int32_t> request = matchingRequest();
  request[SEGMENT_LAYOUT] = 2;
  EXPECT_EQ(setUp(request).result, static_cast<int32_t>(0x80235678u));
}

}  // namespace
