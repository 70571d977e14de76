// InitCamera through the library's export, against the simulated camera:
// the description array, the calls sent to the SDK, every failing step, and
// the guard that keeps the other entry points from unbound vendor code.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "camera_session.h"
#include "fake_jni.h"
#include "log_reader.h"
#include "stage.h"

using namespace vz;

namespace {

// The default simulated camera as InitCamera describes it.
const std::vector<int32_t> kDefaultCamera = {
    0,    2048, 2048, 1, 2, 2, 4, 4, 32, 8, -30, 20, -12, 0x100, 20061234, 0, 12,
    0,    0,    0,    0, 0, 0, 0, 0,  0, 0,   0,  0,   0,     0,        0};

const std::string kTitle = "JNI camera initialization";

std::string withoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

class InitCamera : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(logPath(), ""); }
  std::string logPath() { return stage.path("VizodozuCameraNative.log"); }
  std::vector<int32_t> initCamera() { return jni.ints(stage.load().InitCamera(jni.env(), nullptr)); }
  // The message box text on standard error (Linux); empty on Windows, where
  // the real MessageBoxA answers at once without a display.
  std::vector<int32_t> initCameraCapturingReport(std::string *report) {
    const Exports &lib = stage.load();
#ifndef _WIN32
    ::testing::internal::CaptureStderr();
#endif
    std::vector<int32_t> result = jni.ints(lib.InitCamera(jni.env(), nullptr));
#ifndef _WIN32
    *report = ::testing::internal::GetCapturedStderr();
#else
    report->clear();
#endif
    return result;
  }
  Stage stage;
  FakeJni jni;
};

TEST_F(InitCamera, DescribesTheDefaultCamera) {
  stage.sim("trace on");
  const std::string before = currentDirectory();
  std::vector<int32_t> result = initCamera();
  EXPECT_EQ(result, kDefaultCamera);
  EXPECT_EQ(currentDirectory(), before) << "the caller's directory must be current again";
  EXPECT_EQ(jni.arraysCreatedByLibrary(), 1);

  std::vector<std::string> expectedCalls = {
      "Kavri_OpenCamera cam=0 cameraNumber=0 cwd=" + withoutTrailingSeparator(stage.dir()) + " -> 0x00000000",
      "Kavri_ResetSettingsToDefault -> 0x00000000",
      "Kavri_GetCameraDescription structSize=436 -> 0x00000000",
      "Kavri_GetCameraType structSize=1364 -> 0x00000000",
      "Kavri_SetTimeouts timeouts=200,5000,2500 size=12 -> 0x00000000",
  };
  EXPECT_EQ(splitLines(stage.sim("trace get")), expectedCalls);
  auto records = readLog(logPath());
  EXPECT_EQ(records, (std::vector<LogRecord>{{0, "InitCamera"}, {0, "InitCamera successful\r\n"}})) << describe(records);
}

// A second InitCamera on an open camera releases it first, so the open that
// follows is a fresh one (no earlier handle handed in) and succeeds.
TEST_F(InitCamera, SecondCallReleasesTheOpenCameraAndOpensAgain) {
  ASSERT_EQ(initCamera(), kDefaultCamera);
  stage.sim("trace on");
  const size_t mark = readLog(logPath()).size();
  EXPECT_EQ(initCamera(), kDefaultCamera);
  std::vector<std::string> calls = splitLines(stage.sim("trace get"));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"Kavri_GetRecordingState state=0 -> 0x00000000",
                                      "Kavri_RemoveBuffer -> 0x00000000", "Kavri_CloseCamera -> 0x00000000"}));
  EXPECT_EQ(calls[3].rfind("Kavri_OpenCamera cam=0 cameraNumber=0 ", 0), 0u) << calls[3];
  auto records = readLog(logPath());
  EXPECT_EQ(std::vector<LogRecord>(records.begin() + static_cast<std::ptrdiff_t>(mark), records.end()),
            (std::vector<LogRecord>{{0, "InitCamera"},
                                    {0, "ReleaseCamera"},
                                    {0, "StopCamera successful\r\n"},
                                    {0, "ReleaseCamera successful"},
                                    {0, "InitCamera successful\r\n"}}));
  EXPECT_EQ(simStatus(stage, "open"), "1");
}

// A camera that cannot be released (here: its recording cannot be stopped)
// stays open and usable; InitCamera answers the release's code and opens
// nothing over it.
TEST_F(InitCamera, SecondCallKeepsACameraThatCannotBeReleased) {
  ASSERT_EQ(initCamera(), kDefaultCamera);
  stage.sim("fault Kavri_GetRecordingState 0x80231234 nth 1");
  stage.sim("trace on");
  std::string report;
  std::vector<int32_t> result = initCameraCapturingReport(&report);
  std::vector<int32_t> expected(32, 0);
  expected[0] = static_cast<int32_t>(0x80231234u);
  EXPECT_EQ(result, expected);
  EXPECT_EQ(stage.sim("trace get").find("Kavri_OpenCamera"), std::string::npos);
  auto records = readLog(logPath());
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(std::vector<LogRecord>(records.end() - 2, records.end()),
            (std::vector<LogRecord>{{0x80231234u, "---InitCamera / ReleaseCamera"},
                                    {0x80231234u, "InitCamera failed\r\n"}}));
#ifndef _WIN32
  EXPECT_EQ(report, "[" + kTitle + "] Can not release the open camera: 80231234\n");
#endif
  // Still the same camera: it answers, and a release now closes it.
  EXPECT_EQ(simStatus(stage, "open"), "1");
  EXPECT_NE(stage.load().RunCOCAsVIDEO(jni.env(), nullptr), 0x000A0001) << "the SDK is still bound";
  EXPECT_EQ(stage.load().ReleaseCamera(jni.env(), nullptr), 0);
  EXPECT_EQ(simStatus(stage, "open"), "0");
}

// After a failed open the SDK is still loaded; ReleaseCamera unloads it (no
// SDK call: there is no camera), and the next InitCamera starts afresh.
TEST_F(InitCamera, ReleaseAfterAFailedOpenUnloadsAndTheNextOpenSucceeds) {
  stage.sim("fault Kavri_OpenCamera 0x80231234 nth 1");
  std::string report;
  ASSERT_EQ(initCameraCapturingReport(&report)[0], static_cast<int32_t>(0x80231234u));
  stage.sim("trace on");
  EXPECT_EQ(stage.load().ReleaseCamera(jni.env(), nullptr), 0);
  EXPECT_EQ(stage.load().RunCOCAsVIDEO(jni.env(), nullptr), 0x000A0001) << "the SDK is unloaded";
  EXPECT_EQ(stage.sim("trace get"), "");
  EXPECT_EQ(initCamera(), kDefaultCamera);
}

// Failed opens in a row: each InitCamera drops the SDK the one before left.
TEST_F(InitCamera, FailedOpensInARowLeaveNoHandleBehind) {
  stage.sim("fault Kavri_OpenCamera 0x80231234 nth 1");
  std::string report;
  ASSERT_EQ(initCameraCapturingReport(&report)[0], static_cast<int32_t>(0x80231234u));
  stage.sim("trace on");
  EXPECT_EQ(initCamera(), kDefaultCamera);
  std::vector<std::string> calls = splitLines(stage.sim("trace get"));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].rfind("Kavri_OpenCamera cam=0 ", 0), 0u) << calls[0];
}

// The library holds one reference to each vendor library: after two opens
// and a release, nothing of the SDK is left loaded. Only where the platform
// really unloads a library (not under the sanitizers, which keep every
// library mapped, nor where the loader cannot unload the stand-in).
TEST(InitCameraReferences, TwoOpensAndAReleaseLeaveTheSdkUnloaded) {
  Stage stage;
  FakeJni jni;
  {
    HMODULE probe = LoadLibraryA(stage.path("Ymra_cam.dll").c_str());
    ASSERT_NE(probe, nullptr);
    FreeLibrary(probe);
    if (GetModuleHandleA("Ymra_cam.dll") != nullptr) GTEST_SKIP() << "this platform keeps the stand-in loaded";
  }
  const Exports &lib = stage.load();
  ASSERT_EQ(jni.ints(lib.InitCamera(jni.env(), nullptr))[0], 0);
  ASSERT_EQ(jni.ints(lib.InitCamera(jni.env(), nullptr))[0], 0);
  EXPECT_NE(GetModuleHandleA("Ymra_cam.dll"), nullptr);
  ASSERT_EQ(lib.ReleaseCamera(jni.env(), nullptr), 0);
  EXPECT_EQ(GetModuleHandleA("Ymra_cam.dll"), nullptr) << "a reference to the SDK was left behind";
  EXPECT_NE(GetModuleHandleA("kavricnv.dll"), nullptr) << "the converter stays";
}

struct FailingStep {
  const char *entryPoint;
  const char *label;
  const char *message;        // with the code in place
  size_t filledUpTo;          // elements 1..filledUpTo hold the camera's values
};

class InitCameraStep : public InitCamera, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(InitCameraStep, FailureEndsTheCallWithItsCodeLabelAndMessage) {
  const FailingStep &step = GetParam();
  const int32_t code = static_cast<int32_t>(0x80231234u);
  stage.sim(std::string("fault ") + step.entryPoint + " 0x80231234");
  const std::string before = currentDirectory();
  std::string report;
  std::vector<int32_t> result = initCameraCapturingReport(&report);

  std::vector<int32_t> expected(32, 0);
  expected[0] = code;
  for (size_t i = 1; i <= step.filledUpTo; i++) expected[i] = kDefaultCamera[i];
  EXPECT_EQ(result, expected);
  EXPECT_EQ(currentDirectory(), before);
  auto records = readLog(logPath());
  std::vector<LogRecord> expectedRecords = {
      {0, "InitCamera"}, {0x80231234u, step.label}, {0x80231234u, "InitCamera failed\r\n"}};
  EXPECT_EQ(records, expectedRecords) << describe(records);
#ifndef _WIN32
  EXPECT_EQ(report, "[" + kTitle + "] " + step.message);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitCameraStep,
    ::testing::Values(
        FailingStep{"Kavri_OpenCamera", "---InitCamera / OpenCamera", "Kavri_OpenCamera error: 80231234\n", 0},
        FailingStep{"Kavri_ResetSettingsToDefault", "---InitCamera / ResetSettingsToDefault",
                    "Kavri_ResetToDefault Error return: 80231234\n", 0},
        FailingStep{"Kavri_GetCameraDescription", "---InitCamera / GetCameraDescription",
                    "Kavri_GetCameraDescription Error return: 80231234\n", 0},
        FailingStep{"Kavri_GetCameraType", "---InitCamera / GetCameraType",
                    "Kavri_GetCameraType Error return: 80231234\n", 12},
        FailingStep{"Kavri_SetTimeouts", "---InitCamera / SetTimeouts", "Kavri_SetTimeouts Error return: 80231234\n",
                    16}),
    [](const ::testing::TestParamInfo<FailingStep> &info) { return std::string(info.param.entryPoint); });

struct BindingFailure {
  const char *name;
  const char *remove;         // file removed from the stage, or nullptr
  const char *variant;        // variant folder replacing a stand-in, or nullptr
  const char *variantFile;
  uint32_t code;
  const char *label;
  const char *message;
};

class InitCameraBinding : public InitCamera, public ::testing::WithParamInterface<BindingFailure> {};

TEST_P(InitCameraBinding, FailureOpensNoCameraAndReportsTheLoad) {
  const BindingFailure &c = GetParam();
  if (c.remove != nullptr) stage.remove(c.remove);
  if (c.variant != nullptr) stage.useVariant(c.variant, c.variantFile);
  std::string report;
  std::vector<int32_t> result = initCameraCapturingReport(&report);
  std::vector<int32_t> expected(32, 0);
  expected[0] = static_cast<int32_t>(c.code);
  EXPECT_EQ(result, expected);
  auto records = readLog(logPath());
  std::vector<LogRecord> expectedRecords = {{0, "InitCamera"}, {c.code, c.label}, {c.code, "InitCamera failed\r\n"}};
  EXPECT_EQ(records, expectedRecords) << describe(records);
#ifndef _WIN32
  EXPECT_EQ(report, "[" + kTitle + "] " + c.message);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, InitCameraBinding,
    ::testing::Values(
        BindingFailure{"SdkFileMissing", "Ymra_cam.dll", nullptr, nullptr, 126, "---InitCamera / getKessa",
                       "Can not load Ymra_cam.dll: 7e\n"},
        BindingFailure{"SdkNameMissing", nullptr, "sdk_no_first", "Ymra_cam.dll", 0xA0000, "---InitCamera / getKessa",
                       "Can not load Ymra_cam.dll: a0000\n"},
        BindingFailure{"ConverterFileMissing", "kavricnv.dll", nullptr, nullptr, 126,
                       "---InitCamera / LoadConvertDll", "Can not load kavricnv.dll: 7e\n"},
        BindingFailure{"ConverterNameMissing", nullptr, "cnv_no_deletebw", "kavricnv.dll", 1,
                       "---InitCamera / LoadConvertDll", "Can not load kavricnv.dll: 1\n"}),
    [](const ::testing::TestParamInfo<BindingFailure> &info) { return std::string(info.param.name); });

TEST(InitCameraLocation, LibraryUnderAnotherFileNameOpensNoCamera) {
  Stage stage("OtherName.dll");
  FakeJni jni;
  std::vector<int32_t> result = jni.ints(stage.load().InitCamera(jni.env(), nullptr));
  EXPECT_NE(result[0], 0);
  EXPECT_EQ(std::vector<int32_t>(result.begin() + 1, result.end()), std::vector<int32_t>(31, 0));
}

#ifndef _WIN32
TEST(InitCameraLocation, DirectoryTooLongForAVendorPathOpensNoCamera) {
  Stage stage;
  // A folder whose path leaves no room for "Ymra_cam.dll" in 260 characters,
  // while the library's own path still fits.
  std::string deep = stage.dir();
  std::string sub(246 - deep.size(), 'd');
  deep += sub + "/";
  std::filesystem::create_directories(deep);
  for (const char *name : {"VizodozuCameraNative.dll", "Ymra_cam.dll", "kavricnv.dll"})
    std::filesystem::copy_file(stage.path(name), deep + name);
  HMODULE library = LoadLibraryA((deep + "VizodozuCameraNative.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto init = reinterpret_cast<jintArray (*)(JNIEnv *, jobject)>(GetProcAddress(library, "Java_VedivuduZuduro_1_InitCamera"));
  FakeJni jni;
  std::vector<int32_t> result = jni.ints(init(jni.env(), nullptr));
  EXPECT_EQ(result[0], 206);  // the Windows code for a name that does not fit
  EXPECT_EQ(std::vector<int32_t>(result.begin() + 1, result.end()), std::vector<int32_t>(31, 0));
}
#endif

// Entry points that need the camera SDK refuse, without calling into it,
// while it is not bound: before InitCamera, and after one whose binding failed
// half way (the SDK stays loaded with a partial table).
void expectRefusals(const Exports &lib, FakeJni &jni) {
  const int32_t notBound = 0x000A0001;
  const int32_t acquireFailed = static_cast<int32_t>(0xA0133005u);
  EXPECT_EQ(lib.SetUpCamera(jni.env(), nullptr, jni.newInts(std::vector<int32_t>(SETTINGS_COUNT, 0))), notBound);
  EXPECT_EQ(lib.RunCOCAsVIDEO(jni.env(), nullptr), notBound);
  EXPECT_EQ(lib.StopCOC(jni.env(), nullptr), notBound);
  jshortArray shorts = jni.newShorts(16, 7);
  EXPECT_EQ(lib.Acquire(jni.env(), nullptr, shorts, JNI_TRUE), acquireFailed);
  EXPECT_EQ(jni.shorts(shorts), std::vector<int16_t>(16, 7));
  EXPECT_EQ(lib.Acquire8(jni.env(), nullptr, jni.newBytes(16), JNI_FALSE), acquireFailed);
  EXPECT_EQ(lib.AcquireRGB(jni.env(), nullptr, jni.newInts(std::vector<int32_t>(16, 0)), JNI_TRUE), acquireFailed);
  // No frame to measure: the limits and balance as they stand (the initial ones).
  EXPECT_EQ(jni.ints(lib.AutoMinMax(jni.env(), nullptr, 0, jni.newInts({0, 0, 4, 4}))), (std::vector<int32_t>{0, 4095}));
  EXPECT_EQ(jni.ints(lib.WhiteBalance(jni.env(), nullptr, jni.newInts({0, 0, 4, 4}))), std::vector<int32_t>(3, 0));
  EXPECT_EQ(jni.ints(lib.QryCamRam(jni.env(), nullptr)), std::vector<int32_t>(32, 0));
  EXPECT_EQ(lib.LoadCamRam(jni.env(), nullptr, 1, 1, jni.newShorts(16)), notBound);
  EXPECT_EQ(jni.outstandingPins(), 0);
}

TEST(EntryPointGuard, BeforeInitCameraNothingIsCalled) {
  Stage stage;
  FakeJni jni;
  const Exports &lib = stage.load();
  expectRefusals(lib, jni);
  EXPECT_EQ(lib.ReleaseCamera(jni.env(), nullptr), 0) << "no camera was opened";
}

TEST(EntryPointGuard, AfterAFailedBindingNothingIsCalled) {
  Stage stage;
  stage.useVariant("sdk_no_86th", "Ymra_cam.dll");
  FakeJni jni;
  const Exports &lib = stage.load();
#ifndef _WIN32
  ::testing::internal::CaptureStderr();
#endif
  ASSERT_EQ(jni.ints(lib.InitCamera(jni.env(), nullptr))[0], 0xA0000);
#ifndef _WIN32
  ::testing::internal::GetCapturedStderr();
#endif
  stage.sim("trace on");
  expectRefusals(lib, jni);
  EXPECT_EQ(lib.ReleaseCamera(jni.env(), nullptr), 0);
  EXPECT_EQ(stage.sim("trace get").find("Kavri_"), std::string::npos) << "no SDK call may be made";
}

}  // namespace
