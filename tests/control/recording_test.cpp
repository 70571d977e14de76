// Recording control and release through the library's exports, against the
// simulated camera's call trace: starting and stopping, every failing step,
// releasing and opening again, and the refusals once the SDK is unloaded.
#include <gtest/gtest.h>

#include "camera_session.h"
#include "fake_jni.h"
#include "log_reader.h"
#include "stage.h"

using namespace vz;

namespace {

// The code each export answers when no SDK is bound: before InitCamera, or once ReleaseCamera has
// unloaded it. The log labels it "CameraSdkNotBound".
constexpr int32_t kNotBound = 0x000A0001;
// The code the simulator injects through "fault <entry point> 0x80231234"; the command text must
// spell the same value. Log records are compared against this unsigned form.
constexpr uint32_t kFault = 0x80231234u;
// The same bits as the signed int32_t that the exports return. The value is negative, because the
// top bit is set.
const int32_t kFaultCode = static_cast<int32_t>(kFault);

// Full sensor of the default camera, software trigger, 10 ms.
std::vector<int32_t> defaultSettings() { return fullSensorSettings(2048, 2048, -12, 1); }

// Each test gets a stage of its own with an empty log, the library loaded and the camera opened
// through InitCamera, but no settings sent. The buffer only exists after setUp().
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptying the log first makes logSize() and logSince() count only this test's records.
    writeFile(stage.path("VizodozuCameraNative.log"), "");
    lib = &stage.load();
    // The trace stays off outside calls(), so InitCamera and any setup calls leave no lines in
    // what a test compares.
    stage.sim("trace off");
    // InitCamera answers with an int array whose element 0 is the result code.
    ASSERT_EQ(jni.ints(lib->InitCamera(jni.env(), nullptr))[0], 0);
  }
  // Each call makes a new Java array from defaultSettings(), so a write-back from one call never
  // reaches the next.
  int32_t setUp() { return lib->SetUpCamera(jni.env(), nullptr, jni.newInts(defaultSettings())); }
  int32_t run() { return lib->RunCOCAsVIDEO(jni.env(), nullptr); }
  int32_t stop() { return lib->StopCOC(jni.env(), nullptr); }
  int32_t release() { return lib->ReleaseCamera(jni.env(), nullptr); }
  // The SDK calls made by f, one trace line each.
  template <typename F>
  std::vector<std::string> calls(F f) {
    // The trace is cleared before it is turned on, so the lines returned belong to f alone. It is
    // turned off again before "trace get", so later calls add nothing.
    stage.sim("trace clear");
    stage.sim("trace on");
    f();
    stage.sim("trace off");
    return splitLines(stage.sim("trace get"));
  }
  std::string status(const std::string &key) { return simStatus(stage, key); }
  // The log is read in full each time and the first `first` records are skipped. std::min keeps
  // the start iterator in range: with first = 5 and 3 records, the result is empty rather than
  // undefined.
  std::vector<LogRecord> logSince(size_t first) {
    auto records = readLog(stage.path("VizodozuCameraNative.log"));
    return std::vector<LogRecord>(records.begin() + static_cast<long>(std::min(first, records.size())), records.end());
  }
  size_t logSize() { return readLog(stage.path("VizodozuCameraNative.log")).size(); }

  Stage stage;
  FakeJni jni;
  // Points into stage, so it is valid only while stage lives.
  const Exports *lib = nullptr;
};

// RunCOCAsVIDEO reads the state and sends state=1 only when it reads 0. StopCOC sends state=0 only
// when it reads 1, but always empties the queue with RemoveBuffer.
TEST_F(Recording, StartsAndStopsOnlyWhatNeedsIt) {
  ASSERT_EQ(setUp(), 0);
  EXPECT_EQ(calls([&] { EXPECT_EQ(run(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=0 -> 0x00000000",
                                      "Kavri_SetRecordingState state=1 -> 0x00000000"}));
  EXPECT_EQ(status("recording"), "1");
  // Already recording: nothing is sent.
  EXPECT_EQ(calls([&] { EXPECT_EQ(run(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=0 -> 0x00000000"}));
  EXPECT_EQ(calls([&] { EXPECT_EQ(stop(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=1 -> 0x00000000",
                                      "Kavri_SetRecordingState state=0 -> 0x00000000",
                                      "Kavri_RemoveBuffer -> 0x00000000"}));
  EXPECT_EQ(status("recording"), "0");
  // Stopped already: the queue is still emptied. (The trace shows the state
  // as last read, on entry: stopping does not change it.)
  EXPECT_EQ(calls([&] { EXPECT_EQ(stop(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=1 -> 0x00000000",
                                      "Kavri_RemoveBuffer -> 0x00000000"}));
  // One run/stop pair as the log records it: each export logs its own name, then its success line.
  // StopCOC's success comes after StopCamera's, which runs inside it.
  size_t before = logSize();
  run();
  stop();
  EXPECT_EQ(logSince(before), (std::vector<LogRecord>{{0, "RunCOCAsVIDEO"},
                                                      {0, "RunCOCAsVIDEO successful\r\n"},
                                                      {0, "StopCOC"},
                                                      {0, "StopCamera successful\r\n"},
                                                      {0, "StopCOC successful\r\n"}}));
}

// One row of the failure table: which step to fault, and what the log must show after the export's
// first record.
struct FailingCall {
  const char *name;
  bool recordingFirst;    // start recording before the call
  const char *entryPoint; // faulted
  bool stopCoc;           // the call is StopCOC (else RunCOCAsVIDEO)
  // Each record carries the fault code. A stop failure logs StopCamera's label first, then
  // StopCOC's.
  std::vector<LogRecord> failureRecords;
};

class RecordingStep : public Recording, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(RecordingStep, FailureReturnsTheCodeWithItsLabels) {
  const FailingCall &c = GetParam();
  ASSERT_EQ(setUp(), 0);
  // The fault is set after these calls, so only the call under test meets it. Recording first is
  // needed where the faulted step is only reached while recording, such as StopStop's
  // SetRecordingState.
  if (c.recordingFirst) ASSERT_EQ(run(), 0);
  stage.sim(std::string("fault ") + c.entryPoint + " 0x80231234");
  size_t before = logSize();
  EXPECT_EQ(c.stopCoc ? stop() : run(), kFaultCode);
  auto records = logSince(before);
  ASSERT_FALSE(records.empty());
  // The first record is the export's name with code 0, and it is the same in every row.
  records.erase(records.begin());  // the entry point's own name
  EXPECT_EQ(records, c.failureRecords) << describe(records);
}

// StopRemove needs no recording first: the earlier test shows RemoveBuffer is called even when
// already stopped.
INSTANTIATE_TEST_SUITE_P(
    Steps, RecordingStep,
    ::testing::Values(
        FailingCall{"RunReadState", false, "Kavri_GetRecordingState", false,
                    {{kFault, "---RunCOCAsVIDEO GetRecordingState"}}},
        FailingCall{"RunStart", false, "Kavri_SetRecordingState", false,
                    {{kFault, "---RunCOCAsVIDEO SetRecordingState"}}},
        FailingCall{"StopReadState", true, "Kavri_GetRecordingState", true,
                    {{kFault, "---StopCamera / GetRecordingState"}, {kFault, "---StopCOC / StopCamera"}}},
        FailingCall{"StopStop", true, "Kavri_SetRecordingState", true,
                    {{kFault, "---StopCamera / SetRecordingState"}, {kFault, "---StopCOC / StopCamera"}}},
        FailingCall{"StopRemove", false, "Kavri_RemoveBuffer", true,
                    {{kFault, "---StopCamera / RemoveBuffer"}, {kFault, "---StopCOC / StopCamera"}}}),
    [](const ::testing::TestParamInfo<FailingCall> &info) { return std::string(info.param.name); });

// Release runs the whole stop sequence, then frees buffer 0 and closes the camera. Only StopCamera
// and ReleaseCamera log a success line; the free and the close log none.
TEST_F(Recording, ReleaseStopsFreesClosesAndUnloads) {
  ASSERT_EQ(setUp(), 0);
  ASSERT_EQ(run(), 0);
  size_t before = logSize();
  EXPECT_EQ(calls([&] { EXPECT_EQ(release(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=0 -> 0x00000000",
                                      "Kavri_SetRecordingState state=0 -> 0x00000000",
                                      "Kavri_RemoveBuffer -> 0x00000000",
                                      "Kavri_FreeBuffer bufferNumber=0 -> 0x00000000",
                                      "Kavri_CloseCamera -> 0x00000000"}));
  EXPECT_EQ(status("open"), "0");
  EXPECT_EQ(logSince(before), (std::vector<LogRecord>{{0, "ReleaseCamera"},
                                                      {0, "StopCamera successful\r\n"},
                                                      {0, "ReleaseCamera successful"}}));

  // The SDK is unloaded and the camera forgotten: nothing is called any more,
  // and a second release answers as if no camera had been opened.
  before = logSize();
  // An empty trace shows that nothing reaches the SDK after the release. The three other exports
  // answer kNotBound, and each logs its own label.
  EXPECT_TRUE(calls([&] {
                EXPECT_EQ(release(), 0);
                EXPECT_EQ(run(), kNotBound);
                EXPECT_EQ(stop(), kNotBound);
                EXPECT_EQ(setUp(), kNotBound);
              }).empty());
  EXPECT_EQ(logSince(before), (std::vector<LogRecord>{{0, "ReleaseCamera"},
                                                      {0, "RunCOCAsVIDEO"},
                                                      {0x000A0001, "---RunCOCAsVIDEO CameraSdkNotBound"},
                                                      {0, "StopCOC"},
                                                      {0x000A0001, "---StopCOC / CameraSdkNotBound"},
                                                      {0, "SetUpCamera"},
                                                      {0x000A0001, "---SetUpCamera / CameraSdkNotBound"}}));
}

TEST_F(Recording, AfterReleaseInitCameraOpensAgainAndSetUpAllocatesANewBuffer) {
  ASSERT_EQ(setUp(), 0);
  ASSERT_EQ(release(), 0);
  // InitCamera works again after a release; rfind(prefix, 0) == 0 is a starts-with test on the
  // first trace line.
  auto init = calls([&] { EXPECT_EQ(jni.ints(lib->InitCamera(jni.env(), nullptr))[0], 0); });
  ASSERT_FALSE(init.empty());
  EXPECT_EQ(init[0].rfind("Kavri_OpenCamera cam=0 ", 0), 0u) << init[0];
  bool newBuffer = false;
  // bufferNumber=-1 in the AllocateBuffer line is what marks a new buffer rather than the one
  // released.
  for (const std::string &line : calls([&] { EXPECT_EQ(setUp(), 0); }))
    if (line.rfind("Kavri_AllocateBuffer bufferNumber=-1 ", 0) == 0) newBuffer = true;
  EXPECT_TRUE(newBuffer);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(status("recording"), "1");
}

// No setUp() here, so there is no buffer. The state reads 0, so no SetRecordingState is sent, and
// there is no FreeBuffer either; only the stop's RemoveBuffer and the close remain.
TEST_F(Recording, ReleaseWithoutABufferOnlyStopsAndCloses) {
  EXPECT_EQ(calls([&] { EXPECT_EQ(release(), 0); }),
            (std::vector<std::string>{"Kavri_GetRecordingState state=0 -> 0x00000000",
                                      "Kavri_RemoveBuffer -> 0x00000000", "Kavri_CloseCamera -> 0x00000000"}));
}

TEST_F(Recording, AFailedStopLeavesEverythingForASecondRelease) {
  ASSERT_EQ(setUp(), 0);
  // With "nth 1", only the first RemoveBuffer fails, which lets the second release below succeed.
  stage.sim("fault Kavri_RemoveBuffer 0x80231234 nth 1");
  size_t before = logSize();
  EXPECT_EQ(release(), kFaultCode);
  EXPECT_EQ(logSince(before), (std::vector<LogRecord>{{0, "ReleaseCamera"},
                                                      {kFault, "---StopCamera / RemoveBuffer"},
                                                      {kFault, "---ReleaseCamera / StopCamera"}}));
  // A failed stop ends the release before the free and the close, so the camera stays open for a
  // retry.
  EXPECT_EQ(status("open"), "1");
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(status("open"), "0");
}

TEST_F(Recording, AFailedFreeIsReportedAndTheNextReleaseFinishes) {
  ASSERT_EQ(setUp(), 0);
  stage.sim("fault Kavri_FreeBuffer 0x80231234 nth 1");
  // shownBoxes captures the message box. Its text is compared only off Windows, where the box
  // lines go to standard error.
  std::string shown = shownBoxes([&] { EXPECT_EQ(release(), kFaultCode); });
#ifndef _WIN32
  EXPECT_EQ(shown, "[Error] Kavri_FreeBuffer Error: 80231234\n");
#endif
  // The failed free stops the release before the close. The second release frees buffer 0 again,
  // so the buffer was kept.
  EXPECT_EQ(status("open"), "1");
  auto second = calls([&] { EXPECT_EQ(release(), 0); });
  EXPECT_NE(std::find(second.begin(), second.end(), "Kavri_FreeBuffer bufferNumber=0 -> 0x00000000"), second.end());
  EXPECT_EQ(status("open"), "0");
}

// The buffers are freed, so the release completes: the SDK is unloaded and
// the handle forgotten, and the close's code is the answer.
TEST_F(Recording, AFailedCloseIsReportedAnsweredAndTheReleaseStillCompletes) {
  ASSERT_EQ(setUp(), 0);
  stage.sim("fault Kavri_CloseCamera 0x80231234 nth 1");
  size_t before = logSize();
  std::string shown = shownBoxes([&] { EXPECT_EQ(release(), kFaultCode); });
#ifndef _WIN32
  EXPECT_EQ(shown, "[Error] Kavri_CloseCamera Error: 80231234\n");
#endif
  // There is no "ReleaseCamera successful" record: the close's fault is what gets logged, and the
  // release answers that code.
  EXPECT_EQ(logSince(before), (std::vector<LogRecord>{{0, "ReleaseCamera"},
                                                      {0, "StopCamera successful\r\n"},
                                                      {kFault, "---ReleaseCamera / CloseCamera"}}));
  // "queued" 0 shows that the stop's RemoveBuffer emptied the queue before the close failed.
  EXPECT_EQ(status("queued"), "0");
  EXPECT_TRUE(calls([&] {
                EXPECT_EQ(run(), kNotBound) << "the SDK is unloaded all the same";
                EXPECT_EQ(release(), 0) << "and the camera forgotten";
              }).empty());
}

// Every simulated model, as a Java session would drive it: open, set up for
// its full sensor, record, stop, release, and open again.
TEST(EveryModel, SetsUpRecordsAndReleases) {
  // Not the fixture: one stage serves every model in turn, and each model is opened by InitCamera
  // again after the previous one's release.
  Stage stage;
  FakeJni jni;
  const Exports &lib = stage.load();
  std::vector<std::string> models = splitLines(stage.sim("models"));
  // Guards against the simulator listing fewer models than the loop is meant to cover.
  ASSERT_GE(models.size(), 7u);
  for (const std::string &model : models) {
    SCOPED_TRACE(model);
    // The model is chosen before InitCamera, so the open reads that model's description.
    stage.sim("model " + model);
    std::vector<int32_t> description = jni.ints(lib.InitCamera(jni.env(), nullptr));
    ASSERT_EQ(description[0], 0);
    std::vector<int32_t> settings = defaultSettings();
    // Elements 1 and 2 of InitCamera's answer are used as the full sensor's last column and row,
    // and element 12 as the cooling setpoint.
    settings[ROI_X2] = description[1];
    settings[ROI_Y2] = description[2];
    settings[COOLING_SETPOINT] = description[12];
    jintArray array = jni.newInts(settings);
    EXPECT_EQ(lib.SetUpCamera(jni.env(), nullptr, array), 0);
    // No ROI differs from what the camera holds, so the array comes back unchanged.
    EXPECT_EQ(jni.ints(array), settings) << "the camera holds the full sensor already";
    EXPECT_EQ(lib.RunCOCAsVIDEO(jni.env(), nullptr), 0);
    EXPECT_EQ(lib.StopCOC(jni.env(), nullptr), 0);
    EXPECT_EQ(lib.ReleaseCamera(jni.env(), nullptr), 0);
  }
  // Counted across every model, so any export that left an array pinned on any path shows up here.
  EXPECT_EQ(jni.outstandingPins(), 0);
}

}  // namespace
