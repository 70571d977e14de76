// Tests of the simulated camera SDK through its exported entry points, loaded
// from the stage folder as the library loads it. Ordered from the simplest
// (describing the camera) to recording, the recorder memory and the test
// controls. Timing checks use generous bounds only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "sim_errors.h"
#include "stage.h"
#include "vendor_api.h"

namespace {

// Turns a SIM_ERR_* value into the int32_t that every entry point returns, so EXPECT_EQ compares
// like with like; a code with the top bit set becomes the negative int32_t with the same bits.
constexpr int32_t Code(uint32_t error) { return static_cast<int32_t>(error); }
// Builds a (width, height) pair of the same type Sizes() returns, so the two compare directly; it
// also serves for the binning pair checked in the reset test.
std::pair<uint16_t, uint16_t> Size(uint16_t w, uint16_t h) { return {w, h}; }

// What AllocateBuffer hands back. A number of -1 asks for a new buffer, which is why Allocate
// starts from it. A buffer number already in use resizes that buffer instead, and -2 or a number
// never given out is refused. The event is the one each test waits on for a delivered frame.
struct Buffer {
  int16_t number = -1;
  uint16_t *pixels = nullptr;
  KavriEvent event = nullptr;
};

// A record as a careless caller may hand it over: every byte garbage but the
// structSize the SDK checks.
template <typename Record>
Record Garbage(uint16_t structSize) {
  Record record;
  // Filling every byte, padding included, makes any field the SDK leaves unwritten show up as 0xCC
  // rather than as a lucky zero; structSize is written afterwards, so it is the only meaningful
  // field.
  std::memset(&record, 0xCC, sizeof record);
  record.structSize = structSize;
  return record;
}

// Mean count above the dark offset (counts are left-aligned by 16 - bitDepth bits).
double MeanSignal(const std::vector<uint16_t> &pixels, int bitDepth, double offset) {
  // Shifts each pixel down to its count, then subtracts the dark offset. Example at 12 bits: raw
  // 0x0640 (1600) >> 4 = 100, minus offset 100 = 0. An empty vector divides 0 by 0 and gives NaN.
  double sum = 0;
  for (uint16_t p : pixels) sum += (p >> (16 - bitDepth)) - offset;
  return sum / pixels.size();
}

// Fixture giving each test its own Stage and SDK entry points. Sim drives the simulator's
// controls, and Open, Close and cam_ track the single open camera. The reset before and after each
// test keeps options, faults and the model from carrying over between tests.
class SimCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion failing in SetUp skips the test body, so no test runs against a stage whose
    // simulator or SimControl export could not be found.
    ASSERT_NE(stage_.simulator(), nullptr);
    ASSERT_NE(sdk_.SimControl, nullptr);
    Sim("reset");  // a hard-linked stage shares the module, and its state, with earlier tests of this process
  }

  // Closes a camera the test left open before resetting. The close result is ignored, so a test
  // that already failed is not reported twice. SimControl is checked again because SetUp may have
  // stopped on exactly that assertion.
  void TearDown() override {
    if (cam_ != nullptr) sdk_.Kavri_CloseCamera(cam_);
    if (sdk_.SimControl != nullptr) Sim("reset");
  }

  // The status is checked with a non-fatal EXPECT, so a wrong code is reported with the command
  // and reply, and the test goes on. Callers pass `expected` for commands that must be refused.
  std::string Sim(const std::string &command, int32_t expected = 0) {
    int32_t result = 0;
    std::string reply = stage_.sim(command, &result);
    EXPECT_EQ(result, expected) << command << ": " << reply;
    return reply;
  }

  // An empty model keeps whatever model the simulator already has. Fatal assertions here return
  // only from Open, not from the test calling it, so later calls in that test may still run with a
  // null cam_.
  void Open(const std::string &model = "") {
    if (!model.empty()) Sim("model " + model);
    ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&cam_, 0));
    ASSERT_NE(cam_, nullptr);
  }

  // Clearing cam_ stops TearDown from closing the same handle a second time, which would fail with
  // an invalid-handle code.
  void Close() {
    ASSERT_EQ(0, sdk_.Kavri_CloseCamera(cam_));
    cam_ = nullptr;
  }

  // A band of 64 full rows at the fastest readout: frames take a few ms.
  void ArmFastBand(uint16_t triggerMode, uint32_t exposureMs = 5) {
    // Full-width band of 64 rows with a 5 ms exposure in timebase 2 (ms) and no delay. At 40 MHz
    // on two ADCs, readout is 2048 × 64 / 80e6 = 1.6384 ms. The arm at the end fixes the image at
    // 2048 × 64, so buffers of 2048 × 64 × 2 bytes fit it.
    ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 2048, 64));
    ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, exposureMs, 2, 2));
    ASSERT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
    ASSERT_EQ(0, sdk_.Kavri_SetADCOperation(cam_, 2));
    ASSERT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, triggerMode));
    ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  }

  Buffer Allocate(uint32_t bytes) {
    // number stays -1 so the SDK picks the next free number. On failure the EXPECT records it, and
    // the returned Buffer keeps -1 and null pointers.
    Buffer b;
    EXPECT_EQ(0, sdk_.Kavri_AllocateBuffer(cam_, &b.number, bytes, &b.pixels, &b.event));
    return b;
  }

  std::pair<uint16_t, uint16_t> Sizes() {
    // Only the armed image size is returned; the maximum sizes are read and dropped. The pair is
    // compared with Size() and with description fields.
    uint16_t w = 0, h = 0, mw = 0, mh = 0;
    EXPECT_EQ(0, sdk_.Kavri_GetSizes(cam_, &w, &h, &mw, &mh));
    return {w, h};
  }

  // True only for WAIT_OBJECT_0, so a time-out and a failed wait both read as false. A wait of 0
  // ms polls without blocking.
  static bool Signalled(KavriEvent event, DWORD milliseconds) {
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
  }

  // Software trigger, retried while the camera is still busy with a frame.
  void Trigger() {
    // At most 200 attempts 10 ms apart, about 2 s, before the test is failed. `taken` is 1 only
    // when the camera accepted this trigger; 0 means it was still busy or not recording.
    for (int attempt = 0; attempt < 200; ++attempt) {
      uint16_t taken = 0;
      ASSERT_EQ(0, sdk_.Kavri_ForceTrigger(cam_, &taken));
      if (taken == 1) return;
      Sleep(10);
    }
    FAIL() << "trigger never taken";
  }

  // One software-triggered frame through `b`, copied out.
  std::vector<uint16_t> GrabTriggered(const Buffer &b) {
    // The size is read before queueing, so the copy length is the armed width × height. The buffer
    // must hold at least that many pixels. If no frame arrives, the copy still takes whatever the
    // buffer holds, and the failed EXPECT marks the test.
    auto size = Sizes();
    EXPECT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
    Trigger();
    EXPECT_TRUE(Signalled(b.event, 5000)) << "no frame within 5 s";
    return std::vector<uint16_t>(b.pixels, b.pixels + static_cast<size_t>(size.first) * size.second);
  }

  // Opens `model` with `seed`, arms the settings `configure` sends (trigger
  // mode 1), records and returns frame 1; closes again.
  template <typename Configure>
  std::vector<uint16_t> FirstFrame(const std::string &model, uint64_t seed, Configure configure) {
    // The seed is set before Open, and configure runs after Open but before the arm, so its
    // settings take effect. Example with the defaults: 2048 × 2048 gives a buffer of 8,388,608
    // bytes. Assertions inside `configure` return only from that lambda.
    Sim("set seed " + std::to_string(seed));
    Open(model);
    configure();
    EXPECT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 1));
    EXPECT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
    auto size = Sizes();
    Buffer b = Allocate(2u * size.first * size.second);
    EXPECT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
    std::vector<uint16_t> frame = GrabTriggered(b);
    Close();
    return frame;
  }

  vz::Stage stage_;
  // Bound from stage_ during construction, so stage_ must stay declared above sdk_; members are
  // initialised in declaration order.
  const vz::SdkEntryPoints &sdk_ = stage_.sdk();
  // Null means no camera is open, and TearDown closes only a non-null handle.
  KavriHandle cam_ = nullptr;
};

// ---- Describing the camera ---------------------------------------------------------------

TEST_F(SimCamera, DefaultModelDescribesItselfExactly) {
  Open();
  // Garbage input shows that the SDK writes every listed field, rather than the test reading
  // values the caller happened to leave.
  auto d = Garbage<CameraDescription>(KAVRI_DESCRIPTION_SIZE);
  ASSERT_EQ(0, sdk_.Kavri_GetCameraDescription(cam_, &d));
  EXPECT_EQ(d.structSize, KAVRI_DESCRIPTION_SIZE);
  EXPECT_EQ(d.sensorType, 0);
  EXPECT_EQ(d.maxWidth, 2048);
  EXPECT_EQ(d.maxHeight, 2048);
  EXPECT_EQ(d.bitDepth, 12);
  EXPECT_EQ(d.maxHorzBinning, 4);
  EXPECT_EQ(d.maxVertBinning, 4);
  EXPECT_EQ(d.roiHorzStep, 32);
  EXPECT_EQ(d.roiVertStep, 8);
  EXPECT_EQ(d.adcCount, 2);
  // The rate and factor arrays list the offered values and end with 0; only the first three
  // entries are checked.
  EXPECT_EQ((std::vector<uint32_t>(d.pixelRates, d.pixelRates + 3)), (std::vector<uint32_t>{10000000, 40000000, 0}));
  EXPECT_EQ((std::vector<uint16_t>(d.conversionFactors, d.conversionFactors + 3)), (std::vector<uint16_t>{100, 150, 0}));
  EXPECT_EQ(d.doubleImageSupport, 1);
  EXPECT_EQ(d.minCoolingSetpoint, -30);
  EXPECT_EQ(d.maxCoolingSetpoint, 20);
  EXPECT_EQ(d.defaultCoolingSetpoint, -12);
  EXPECT_EQ(d.colorPattern, 1);
  EXPECT_EQ(d.reserved4, 0) << "unlisted bytes are cleared, not left as the caller had them";

  auto t = Garbage<CameraTypeRecord>(KAVRI_CAMERA_TYPE_SIZE);
  ASSERT_EQ(0, sdk_.Kavri_GetCameraType(cam_, &t));
  // Compared against fixed values, so a change to the default model must change this test too.
  EXPECT_EQ(t.cameraType, 0x100);
  EXPECT_EQ(t.serialNumber, 20061234u);
  // Byte 20, in the part the contract leaves to the SDK: the simulator's model name.
  EXPECT_STREQ(reinterpret_cast<const char *>(t.reserved12 + 8), "mono12-2048");
}

TEST_F(SimCamera, RecordsWithAWrongStructSizeAreRefused) {
  Open();
  struct Case {
    const char *what;
    size_t size;
    std::function<int32_t(void *)> call;
  };
  const Case cases[] = {
      {"description", KAVRI_DESCRIPTION_SIZE, [&](void *r) { return sdk_.Kavri_GetCameraDescription(cam_, r); }},
      {"camera type", KAVRI_CAMERA_TYPE_SIZE, [&](void *r) { return sdk_.Kavri_GetCameraType(cam_, r); }},
      {"image info", KAVRI_IMAGE_INFO_SIZE, [&](void *r) { return sdk_.Kavri_GetImageStruct(cam_, r); }},
      {"segment info", KAVRI_SEGMENT_INFO_SIZE, [&](void *r) { return sdk_.Kavri_GetSegmentStruct(cam_, 1, r); }},
  };
  for (const Case &c : cases) {
    // Room for the record and more; every record starts with its structSize.
    std::vector<uint8_t> record(c.size + 2, 0xCC);
    // Two bytes short of the real size, so the size is plausible but wrong; for the description
    // (436 bytes in the trace test) the record claims 434.
    uint16_t wrong = static_cast<uint16_t>(c.size - 2);
    std::memcpy(record.data(), &wrong, 2);
    EXPECT_EQ(Code(SIM_ERR_WRONG_STRUCT_SIZE), c.call(record.data())) << c.what;
    // Byte 2 is the first byte after the structSize field, so it still holding 0xCC shows nothing
    // was written before the refusal.
    EXPECT_EQ(record[2], 0xCC) << c.what << ": a refused record is left alone";
  }
  // The image info also needs each segment entry's size.
  auto info = Garbage<CameraImageInfo>(KAVRI_IMAGE_INFO_SIZE);
  // Segments 0 to 2 get a valid size while segment 3 keeps 0xCCCC, so the call is refused; once
  // segment 3 is set, it succeeds. Every segment entry is checked, not just the first.
  for (int segment = 0; segment < 3; ++segment) info.segments[segment].structSize = KAVRI_SEGMENT_INFO_SIZE;
  EXPECT_EQ(Code(SIM_ERR_WRONG_STRUCT_SIZE), sdk_.Kavri_GetImageStruct(cam_, &info));
  info.segments[3].structSize = KAVRI_SEGMENT_INFO_SIZE;
  EXPECT_EQ(0, sdk_.Kavri_GetImageStruct(cam_, &info));
}

// What the library's InitCamera does, step by step, including its second
// call in one process, which opens again with the handle of the first open.
TEST_F(SimCamera, OpenResetDescribeAndTimeoutsAsInitCameraCallsThem) {
  KavriHandle first = nullptr;
  ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&first, 0));
  cam_ = first;
  EXPECT_EQ(0, sdk_.Kavri_ResetSettingsToDefault(cam_));
  uint32_t timeouts[3] = {200, 5000, 2500};
  // 12 bytes is three uint32_t time-outs; 13 is refused with the struct-size code, and a null
  // array with invalid-parameter.
  EXPECT_EQ(0, sdk_.Kavri_SetTimeouts(cam_, timeouts, 12));
  EXPECT_EQ(Code(SIM_ERR_WRONG_STRUCT_SIZE), sdk_.Kavri_SetTimeouts(cam_, timeouts, 13));
  EXPECT_EQ(Code(SIM_ERR_INVALID_PARAMETER), sdk_.Kavri_SetTimeouts(cam_, nullptr, 12));

  // Opening again with the variable already holding the open handle succeeds and gives that same
  // handle back. A fresh null variable instead gets camera-busy and is left null.
  KavriHandle again = first;
  EXPECT_EQ(0, sdk_.Kavri_OpenCamera(&again, 0));
  EXPECT_EQ(again, first);

  KavriHandle other = nullptr;
  EXPECT_EQ(Code(SIM_ERR_CAMERA_BUSY), sdk_.Kavri_OpenCamera(&other, 0));
  EXPECT_EQ(other, nullptr);
  // Only camera number 0 exists, so number 1 reports no camera even with the open handle passed
  // in.
  EXPECT_EQ(Code(SIM_ERR_NO_CAMERA), sdk_.Kavri_OpenCamera(&again, 1));
  EXPECT_EQ(Code(SIM_ERR_INVALID_PARAMETER), sdk_.Kavri_OpenCamera(nullptr, 0));

  // After a close the old handle is dead, and a new open (with the stale
  // handle still in the variable, as the library leaves it) gives a new one.
  Close();
  uint16_t mode = 0;
  // The closed handle is refused before and after the reopen; the new handle differs, so a stale
  // handle never reaches the new session.
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_GetTriggerMode(first, &mode));
  KavriHandle reopened = first;
  ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&reopened, 0));
  cam_ = reopened;
  EXPECT_NE(reopened, first);
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_GetTriggerMode(first, &mode));
  EXPECT_EQ(0, sdk_.Kavri_GetTriggerMode(reopened, &mode));
}

// Every model describes a consistent camera and arms at its defaults.
TEST_F(SimCamera, EveryModelIsConsistent) {
  // The "models" reply is one name per line; blank lines, such as a trailing newline, are skipped.
  std::istringstream names(Sim("models"));
  std::vector<std::string> models;
  for (std::string name; std::getline(names, name);)
    if (!name.empty()) models.push_back(name);
  ASSERT_GE(models.size(), 4u);
  // Counting distinct bit depths and colour patterns across all models lets the checks below
  // require that each value appears somewhere.
  std::map<int, int> bitDepths, colorPatterns;
  bool type800 = false;
  for (const std::string &model : models) {
    SCOPED_TRACE(model);
    Open(model);
    auto d = Garbage<CameraDescription>(KAVRI_DESCRIPTION_SIZE);
    auto t = Garbage<CameraTypeRecord>(KAVRI_CAMERA_TYPE_SIZE);
    ASSERT_EQ(0, sdk_.Kavri_GetCameraDescription(cam_, &d));
    ASSERT_EQ(0, sdk_.Kavri_GetCameraType(cam_, &t));
    EXPECT_GE(d.maxHorzBinning, 1);
    EXPECT_GE(d.maxVertBinning, 1);
    EXPECT_GE(d.roiHorzStep, 1);
    EXPECT_GE(d.roiVertStep, 1);
    EXPECT_GE(d.adcCount, 1);
    EXPECT_NE(d.pixelRates[0], 0u) << "at least one pixel rate";
    EXPECT_NE(d.conversionFactors[0], 0) << "at least one conversion factor";
    // A 0 must lie inside the array; otherwise a reader walking the list until 0 would run past
    // the record.
    EXPECT_NE(std::find(std::begin(d.conversionFactors), std::end(d.conversionFactors), 0),
              std::end(d.conversionFactors))
        << "conversion factors end with 0 inside the record";
    EXPECT_TRUE(d.minCoolingSetpoint <= d.defaultCoolingSetpoint && d.defaultCoolingSetpoint <= d.maxCoolingSetpoint);
    // Bit 0 of sensorType marks a colour sensor, and only colour models count towards the colour
    // patterns.
    if (d.sensorType & 1) {
      EXPECT_EQ(d.maxHorzBinning, 1) << "a colour sensor does not bin across its mosaic";
      ++colorPatterns[d.colorPattern];
    }
    ++bitDepths[d.bitDepth];
    type800 = type800 || t.cameraType == 0x800;
    EXPECT_NE(t.serialNumber, 0u);

    // The defaults are a valid setting: full sensor, image size after arming.
    EXPECT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
    // Arming with untouched defaults must work for every model and give the full sensor. This
    // compares the uint16_t pair from Sizes with the description's maximum sizes.
    EXPECT_EQ(Sizes(), std::make_pair(d.maxWidth, d.maxHeight));
    Close();
  }
  // Together the models must cover 12, 14 and 16 bits, every colour pattern from 1 to 4, and at
  // least one camera of type 0x800.
  EXPECT_TRUE(bitDepths.count(12) && bitDepths.count(14) && bitDepths.count(16));
  for (int pattern = 1; pattern <= 4; ++pattern) EXPECT_TRUE(colorPatterns.count(pattern)) << pattern;
  EXPECT_TRUE(type800);
}

// ---- The state machine --------------------------------------------------------------------

TEST_F(SimCamera, CallsWithoutTheOpenCameraHandleFail) {
  uint16_t mode = 0;
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_GetTriggerMode(nullptr, &mode)) << "nothing open";
  Open();
  // A non-null pointer that open never returned: 4 bytes past the real handle. Refusing it shows
  // the SDK matches the handle itself, not just checks it for null.
  KavriHandle wrong = reinterpret_cast<KavriHandle>(reinterpret_cast<uintptr_t>(cam_) + 4);
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_GetTriggerMode(wrong, &mode));
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_ArmCamera(nullptr));
  // Closing with a wrong handle is refused and leaves the camera open, which the last call
  // confirms.
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_CloseCamera(wrong));
  EXPECT_EQ(0, sdk_.Kavri_GetTriggerMode(cam_, &mode)) << "the camera stays open";
}

// A host that lost the handle finds the camera busy; SimControl("close")
// closes it whatever its handle.
TEST_F(SimCamera, CloseControlEndsASessionWhoseHandleIsLost) {
  Open();
  KavriHandle lost = nullptr;
  EXPECT_EQ(Code(SIM_ERR_CAMERA_BUSY), sdk_.Kavri_OpenCamera(&lost, 0));
  // The reply text tells the two cases apart: "closed" when a camera was open, "not open"
  // otherwise. Both report status 0, the default that Sim checks.
  EXPECT_EQ(Sim("close"), "closed");
  uint16_t mode = 0;
  EXPECT_EQ(Code(SIM_ERR_INVALID_HANDLE), sdk_.Kavri_GetTriggerMode(cam_, &mode)) << "the old handle is gone";
  EXPECT_EQ(Sim("close"), "not open");
  // The new handle goes into cam_ so TearDown closes it.
  ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&lost, 0));
  cam_ = lost;
}

TEST_F(SimCamera, SettingsOutsideWhatTheCameraOffersAreRefusedAtOnce) {
  Open();
  // The timebase is 0 to 2 (ns, µs, ms, as the exposure test shows), so 3 is out of range. Trigger
  // mode 3 is above 2, 20 MHz is not in the offered rates {10, 40} MHz, and factor 0 is not in
  // {100, 150}. ADC 3 exceeds the two ADCs, and -31 is below the minimum setpoint of -30.
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetDelayExposureTime(cam_, 0, 10, 0, 3));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetTriggerMode(cam_, 3));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetPixelRate(cam_, 20000000));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetConversionFactor(cam_, 0));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetADCOperation(cam_, 3));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_SetCoolingSetpointTemperature(cam_, -31));
  // Segments are numbered from 1, so 0 is refused with the segment code.
  EXPECT_EQ(Code(SIM_ERR_SEGMENT), sdk_.Kavri_SetActiveRamSegment(cam_, 0));
  // The edge value -30 and offered values are taken, so the refusals above are range checks, not a
  // blanket refusal.
  EXPECT_EQ(0, sdk_.Kavri_SetCoolingSetpointTemperature(cam_, -30));
  EXPECT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
  EXPECT_EQ(0, sdk_.Kavri_SetConversionFactor(cam_, 150));
}

// The arm judges geometry and exposure together (the ROI is in binned pixels).
TEST_F(SimCamera, ArmRefusesInconsistentSettingsWithItsCode) {
  Open();
  struct Case {
    const char *what;
    uint16_t binH, binV, x1, y1, x2, y2;
    uint32_t exposure;
    uint16_t timebase;
    uint32_t expected;
  } cases[] = {
      {"defaults", 1, 1, 1, 1, 2048, 2048, 10, 2, 0},
      {"binning above the limit", 5, 1, 1, 1, 64, 64, 10, 2, SIM_ERR_ARM_BINNING},
      {"binning 0", 0, 1, 1, 1, 64, 64, 10, 2, SIM_ERR_ARM_BINNING},
      {"ROI past the sensor", 1, 1, 1, 1, 2080, 64, 10, 2, SIM_ERR_ARM_ROI},
      {"ROI past the binned sensor", 2, 2, 1, 1, 2048, 64, 10, 2, SIM_ERR_ARM_ROI},
      {"binned full sensor", 2, 2, 1, 1, 1024, 1024, 10, 2, 0},
      {"empty ROI", 1, 1, 65, 1, 32, 64, 10, 2, SIM_ERR_ARM_ROI},
      {"left edge off the grid", 1, 1, 2, 1, 64, 64, 10, 2, SIM_ERR_ARM_ROI_STEP},
      {"bottom edge off the grid", 1, 1, 1, 1, 64, 60, 10, 2, SIM_ERR_ARM_ROI_STEP},
      {"binned last column off the grid is fine", 3, 1, 1, 1, 682, 64, 10, 2, 0},
      {"exposure 0", 1, 1, 1, 1, 64, 64, 0, 2, SIM_ERR_ARM_EXPOSURE},
      {"exposure below 1 us", 1, 1, 1, 1, 64, 64, 999, 0, SIM_ERR_ARM_EXPOSURE},
      {"exposure of 1 us", 1, 1, 1, 1, 64, 64, 1, 1, 0},
      {"exposure above 100 s", 1, 1, 1, 1, 64, 64, 100001, 2, SIM_ERR_ARM_EXPOSURE},
  };
  // Each setter accepts the values; only the arm judges them. An ASSERT on a setter would abort
  // all remaining cases. Examples: binning 2 × 2 leaves 2048 / 2 = 1024 binned columns, so x2 =
  // 2048 is past the sensor. x1 = 2 is not 1 + 32k for the ROI step of 32. y2 = 60 is not a
  // multiple of the vertical step 8. Binning 3 gives 2048 / 3 = 682 columns, and that last column
  // is accepted off the grid.
  for (const Case &c : cases) {
    ASSERT_EQ(0, sdk_.Kavri_SetBinning(cam_, c.binH, c.binV));
    ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, c.x1, c.y1, c.x2, c.y2));
    ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, c.exposure, 2, c.timebase));
    EXPECT_EQ(Code(c.expected), sdk_.Kavri_ArmCamera(cam_)) << c.what;
  }
}

TEST_F(SimCamera, ArmFixesTheImageSizeThatGetSizesReports) {
  Open();
  EXPECT_EQ(Sizes(), Size(2048, 2048)) << "before any arm: the full sensor";
  ASSERT_EQ(0, sdk_.Kavri_SetBinning(cam_, 2, 2));
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 33, 9, 1024, 512));
  EXPECT_EQ(Sizes(), Size(2048, 2048)) << "sending alone changes nothing";
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  // Binning 2, ROI 33..1024 by 9..512: 1024 − 33 + 1 = 992 wide, 512 − 9 + 1 = 504 high.
  EXPECT_EQ(Sizes(), Size(992, 504));
  ASSERT_EQ(0, sdk_.Kavri_SetDoubleImageMode(cam_, 1));
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  // Double image doubles the height to 1008, and CamLinkSetImageParameters must match that armed
  // size, so 504 is refused.
  EXPECT_EQ(Sizes(), Size(992, 1008)) << "double image: two images stacked";
  EXPECT_EQ(0, sdk_.Kavri_CamLinkSetImageParameters(cam_, 992, 1008));
  EXPECT_EQ(Code(SIM_ERR_VALUE_OUT_OF_RANGE), sdk_.Kavri_CamLinkSetImageParameters(cam_, 992, 504));
}

TEST_F(SimCamera, RecordingNeedsAFreshArmAndRefusesSettings) {
  Open();
  // Recording needs an arm with no setting changed since; even the trigger mode change below voids
  // the earlier arm.
  EXPECT_EQ(Code(SIM_ERR_NOT_ARMED), sdk_.Kavri_SetRecordingState(cam_, 1)) << "never armed";
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  ASSERT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 1));
  EXPECT_EQ(Code(SIM_ERR_NOT_ARMED), sdk_.Kavri_SetRecordingState(cam_, 1)) << "changed since the arm";
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  uint16_t state = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetRecordingState(cam_, &state));
  EXPECT_EQ(state, 1);

  // Operations that must fail while recording.
  uint32_t sizes[4] = {100, 0, 0, 0};
  // Braced initialisation evaluates these calls in order, each while recording, and collects the
  // results before checking them.
  const std::pair<const char *, int32_t> refused[] = {
      {"SetROI", sdk_.Kavri_SetROI(cam_, 1, 1, 64, 64)},
      {"SetBinning", sdk_.Kavri_SetBinning(cam_, 2, 2)},
      {"SetDelayExposureTime", sdk_.Kavri_SetDelayExposureTime(cam_, 0, 20, 2, 2)},
      {"SetTriggerMode", sdk_.Kavri_SetTriggerMode(cam_, 0)},
      {"SetPixelRate", sdk_.Kavri_SetPixelRate(cam_, 40000000)},
      {"SetConversionFactor", sdk_.Kavri_SetConversionFactor(cam_, 150)},
      {"SetDoubleImageMode", sdk_.Kavri_SetDoubleImageMode(cam_, 1)},
      {"SetADCOperation", sdk_.Kavri_SetADCOperation(cam_, 2)},
      {"SetStorageMode", sdk_.Kavri_SetStorageMode(cam_, 0)},
      {"SetRecorderSubmode", sdk_.Kavri_SetRecorderSubmode(cam_, 1)},
      {"ArmCamera", sdk_.Kavri_ArmCamera(cam_)},
      {"ResetSettingsToDefault", sdk_.Kavri_ResetSettingsToDefault(cam_)},
      {"SetCameraRamSegmentSize", sdk_.Kavri_SetCameraRamSegmentSize(cam_, sizes)},
      {"SetActiveRamSegment", sdk_.Kavri_SetActiveRamSegment(cam_, 2)},
      {"ClearRamSegment", sdk_.Kavri_ClearRamSegment(cam_)},
  };
  for (const auto &r : refused) EXPECT_EQ(Code(SIM_ERR_RECORDING), r.second) << r.first;

  // Operations that must pass while recording.
  int16_t a, b, c;
  uint16_t triggered = 9;
  EXPECT_EQ(0, sdk_.Kavri_SetCoolingSetpointTemperature(cam_, -20));
  EXPECT_EQ(0, sdk_.Kavri_GetTemperature(cam_, &a, &b, &c));
  EXPECT_EQ(0, sdk_.Kavri_ForceTrigger(cam_, &triggered));
  EXPECT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1)) << "starting again changes nothing";
  // The defaults were armed, so the image is the full sensor and the buffer must hold 2048 × 2048
  // × 2 bytes to be queued.
  Buffer buffer = Allocate(2048u * 2048u * 2u);
  EXPECT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, buffer.number));
  // Queueing and emptying the queue are allowed while recording, unlike the setters above.
  EXPECT_EQ(0, sdk_.Kavri_RemoveBuffer(cam_));
  EXPECT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 0));
  EXPECT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 0)) << "stopping a stopped camera changes nothing";
  EXPECT_EQ(0, sdk_.Kavri_ArmCamera(cam_)) << "settings are taken again once stopped";
}

TEST_F(SimCamera, ResetRestoresTheDefaults) {
  Open();
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 33, 9, 512, 256));
  ASSERT_EQ(0, sdk_.Kavri_SetBinning(cam_, 2, 4));
  ASSERT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 2));
  // Delay 5 and exposure 300 in timebase 1 (µs); after the reset the exposure is 10 in timebase 2
  // (ms).
  ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 5, 300, 1, 1));
  ASSERT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
  ASSERT_EQ(0, sdk_.Kavri_SetConversionFactor(cam_, 150));
  ASSERT_EQ(0, sdk_.Kavri_SetDoubleImageMode(cam_, 1));
  ASSERT_EQ(0, sdk_.Kavri_SetADCOperation(cam_, 2));
  ASSERT_EQ(0, sdk_.Kavri_SetCoolingSetpointTemperature(cam_, 5));
  ASSERT_EQ(0, sdk_.Kavri_ResetSettingsToDefault(cam_));

  // Left uninitialised; each ASSERT on the getter guards the reads that follow.
  uint16_t x1, y1, x2, y2, bh, bv, mode, factor, doubleImage, adc, delayBase, exposureBase;
  uint32_t delay, exposure, rate;
  int16_t setpoint;
  ASSERT_EQ(0, sdk_.Kavri_GetROI(cam_, &x1, &y1, &x2, &y2));
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 1, 2048, 2048}));
  ASSERT_EQ(0, sdk_.Kavri_GetBinning(cam_, &bh, &bv));
  EXPECT_EQ(std::make_pair(bh, bv), Size(1, 1));
  ASSERT_EQ(0, sdk_.Kavri_GetTriggerMode(cam_, &mode));
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(0, sdk_.Kavri_GetDelayExposureTime(cam_, &delay, &exposure, &delayBase, &exposureBase));
  EXPECT_EQ(delay, 0u);
  EXPECT_EQ(exposure, 10u);
  EXPECT_EQ(exposureBase, 2);
  ASSERT_EQ(0, sdk_.Kavri_GetPixelRate(cam_, &rate));
  EXPECT_EQ(rate, 10000000u);
  ASSERT_EQ(0, sdk_.Kavri_GetConversionFactor(cam_, &factor));
  EXPECT_EQ(factor, 100);
  ASSERT_EQ(0, sdk_.Kavri_GetDoubleImageMode(cam_, &doubleImage));
  EXPECT_EQ(doubleImage, 0);
  ASSERT_EQ(0, sdk_.Kavri_GetADCOperation(cam_, &adc));
  EXPECT_EQ(adc, 1);
  ASSERT_EQ(0, sdk_.Kavri_GetCoolingSetpointTemperature(cam_, &setpoint));
  EXPECT_EQ(setpoint, -12);
}

TEST_F(SimCamera, RoiAdjustMovesTheRightEdgeOfEveryRoiSent) {
  // Set before Open; the adjustment is added to x2 of every ROI sent. Example: 1024 + 32 = 1056,
  // while x1, y1 and y2 are kept.
  Sim("set roi-adjust 32");
  Open();
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 1024, 512));
  uint16_t x1, y1, x2, y2;
  ASSERT_EQ(0, sdk_.Kavri_GetROI(cam_, &x1, &y1, &x2, &y2));
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 1, 1056, 512}));
}

// ---- Buffers --------------------------------------------------------------------------------

TEST_F(SimCamera, BuffersAreNumberedResizedInPlaceAndFreed) {
  Open();
  Buffer first = Allocate(1024);
  Buffer second = Allocate(1024);
  // Numbers are given from 0 in allocation order.
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(second.number, 1);
  ASSERT_NE(first.event, nullptr);
  EXPECT_FALSE(Signalled(first.event, 0)) << "a new buffer's event is reset";

  // Re-allocation under the same number keeps the event.
  Buffer resized = first;
  // An existing number resizes that buffer: the number and event stay the same, while the pixel
  // pointer may change.
  ASSERT_EQ(0, sdk_.Kavri_AllocateBuffer(cam_, &resized.number, 4096, &resized.pixels, &resized.event));
  EXPECT_EQ(resized.number, first.number);
  EXPECT_EQ(resized.event, first.event);
  // Index 2047 is the last uint16_t of 4096 bytes, so the whole new size must be writable.
  resized.pixels[2047] = 7;  // the whole new size is ours

  EXPECT_EQ(0, sdk_.Kavri_FreeBuffer(cam_, second.number));
  EXPECT_EQ(Code(SIM_ERR_BUFFER_NUMBER), sdk_.Kavri_FreeBuffer(cam_, second.number)) << "freed already";
  Buffer reused = Allocate(1024);
  // Number 0 is still held, so the freed number 1 is the one reused.
  EXPECT_EQ(reused.number, second.number) << "a freed number is given out again";
}

TEST_F(SimCamera, BufferCallsWithBadNumbersOrSizesFail) {
  Open();
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));  // 2048 x 2048 x 2 bytes per image
  Buffer small = Allocate(1024);
  // -2 is neither -1 nor a buffer number. 5 is in range but was never allocated, since only 0
  // exists. 16 is past the sixteen numbers 0 to 15.
  for (int16_t number : {int16_t(-2), int16_t(5), int16_t(16)}) {
    Buffer b;
    b.number = number;
    EXPECT_EQ(Code(SIM_ERR_BUFFER_NUMBER), sdk_.Kavri_AllocateBuffer(cam_, &b.number, 64, &b.pixels, &b.event))
        << number;
    EXPECT_EQ(Code(SIM_ERR_BUFFER_NUMBER), sdk_.Kavri_FreeBuffer(cam_, number)) << number;
    EXPECT_EQ(Code(SIM_ERR_BUFFER_NUMBER), sdk_.Kavri_AddBuffer(cam_, 0, 0, number)) << number;
  }
  Buffer none;
  EXPECT_EQ(Code(SIM_ERR_BUFFER_SIZE), sdk_.Kavri_AllocateBuffer(cam_, &none.number, 0, &none.pixels, &none.event));
  // AddBuffer checks the buffer against the armed image: 1024 bytes is far below 2048 × 2048 × 2 =
  // 8,388,608.
  EXPECT_EQ(Code(SIM_ERR_BUFFER_SIZE), sdk_.Kavri_AddBuffer(cam_, 0, 0, small.number)) << "smaller than the image";

  Buffer big = Allocate(2048u * 2048u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, big.number));
  // A queued buffer cannot be freed until RemoveBuffer takes it off the queue.
  EXPECT_EQ(Code(SIM_ERR_BUFFER_QUEUED), sdk_.Kavri_FreeBuffer(cam_, big.number));
  ASSERT_EQ(0, sdk_.Kavri_RemoveBuffer(cam_));
  EXPECT_EQ(0, sdk_.Kavri_FreeBuffer(cam_, big.number));

  for (int i = 1; i < 16; ++i) Allocate(64);  // numbers 1..15; 0 holds `small`
  Buffer extra;
  // All sixteen numbers 0 to 15 are now taken, so one more allocation is refused.
  EXPECT_EQ(Code(SIM_ERR_NO_FREE_BUFFER), sdk_.Kavri_AllocateBuffer(cam_, &extra.number, 64, &extra.pixels, &extra.event));
}

// ---- Frames and timing ------------------------------------------------------------------------

TEST_F(SimCamera, FreeRunFillsOnlyQueuedBuffersWhileRecording) {
  Open();
  // Trigger mode 0 runs free; frames follow one another with no trigger.
  ArmFastBand(0);
  Buffer queued = Allocate(2048u * 64u * 2u), idle = Allocate(2048u * 64u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, queued.number));
  // Queued and armed but not recording: 300 ms pass with no frame.
  EXPECT_FALSE(Signalled(queued.event, 300)) << "no frame before recording starts";

  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  EXPECT_TRUE(Signalled(queued.event, 2000)) << "a frame within 2 s";
  // Frames go only to queued buffers; `idle` was never queued.
  EXPECT_FALSE(Signalled(idle.event, 300)) << "a buffer not queued gets no frame";

  // Queued again, it gets the next frame; removed from the queue, none.
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, queued.number));
  EXPECT_TRUE(Signalled(queued.event, 2000));
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, queued.number));
  ASSERT_EQ(0, sdk_.Kavri_RemoveBuffer(cam_));
  // The event is cleared by hand so the signal from the frame before cannot pass for a new one.
  ResetEvent(queued.event);
  EXPECT_FALSE(Signalled(queued.event, 300)) << "RemoveBuffer empties the queue";
  // Starts at -1 so a value the call never wrote cannot pass as 0; 0 means nothing is left queued.
  int32_t pending = -1;
  EXPECT_EQ(0, sdk_.Kavri_GetPendingBuffer(cam_, &pending));
  EXPECT_EQ(pending, 0);
}

TEST_F(SimCamera, SoftwareTriggerExposesOncePerTrigger) {
  Open();
  ArmFastBand(1);
  Buffer b = Allocate(2048u * 64u * 2u);
  uint16_t taken = 9;
  ASSERT_EQ(0, sdk_.Kavri_ForceTrigger(cam_, &taken));
  // Not recording, the call still returns 0 but reports the trigger as not taken.
  EXPECT_EQ(taken, 0) << "not recording: trigger not taken";

  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  EXPECT_FALSE(Signalled(b.event, 300)) << "no frame without a trigger";
  // As the library does it: trigger first, then queue the buffer.
  ResetEvent(b.event);
  // Emptying the queue first means the buffer is queued again only after the trigger, in the
  // library's order.
  ASSERT_EQ(0, sdk_.Kavri_RemoveBuffer(cam_));
  Trigger();
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  EXPECT_TRUE(Signalled(b.event, 2000));
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  // Queued again without a trigger, the buffer stays empty for 300 ms.
  EXPECT_FALSE(Signalled(b.event, 300)) << "one trigger, one frame";
}

TEST_F(SimCamera, ExternalTriggerFollowsTheConfiguredRate) {
  // Set before Open so no external pulses arrive until the test sends one.
  Sim("set external-trigger-hz 0");
  Open();
  // Trigger mode 2 takes its triggers from the external input, which only the simulator's controls
  // drive.
  ArmFastBand(2);
  Buffer b = Allocate(2048u * 64u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  EXPECT_FALSE(Signalled(b.event, 300)) << "no trigger source: nothing comes (a time-out)";

  EXPECT_EQ(Sim("trigger"), "accepted");  // one pulse on the trigger input
  EXPECT_TRUE(Signalled(b.event, 2000));

  // At 20 Hz a pulse comes every 50 ms, well inside each 2 s wait.
  Sim("set external-trigger-hz 20");
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
    EXPECT_TRUE(Signalled(b.event, 2000)) << "frame " << frame << " at 20 Hz";
  }
}

TEST_F(SimCamera, AFrameTakesItsExposureAndReadout) {
  Open();
  // 64 rows of 2048 values at 10 MHz on one ADC: 13.1072 ms of readout.
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 2048, 64));
  ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, 10, 2, 2));
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  uint32_t seconds = 9, nanoseconds = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetCOCRuntime(cam_, &seconds, &nanoseconds));
  EXPECT_EQ(seconds, 0u);
  // Runtime is exposure plus readout: 10 ms + 13.1072 ms = 23,107,200 ns, within 1 µs.
  EXPECT_NEAR(nanoseconds, 23107200, 1000);
  // Two ADCs at 40 MHz read eight times as fast; binning 2 x 2 halves the
  // values per row and the rows.
  ASSERT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
  ASSERT_EQ(0, sdk_.Kavri_SetADCOperation(cam_, 2));
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  ASSERT_EQ(0, sdk_.Kavri_GetCOCRuntime(cam_, &seconds, &nanoseconds));
  // 2048 × 64 values at 40 MHz on two ADCs: 131,072 / 80e6 = 1.6384 ms, plus 10 ms of exposure.
  EXPECT_NEAR(nanoseconds, 10000000 + 1638400, 1000);
  ASSERT_EQ(0, sdk_.Kavri_SetBinning(cam_, 2, 2));
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 1024, 32));
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  ASSERT_EQ(0, sdk_.Kavri_GetCOCRuntime(cam_, &seconds, &nanoseconds));
  // The ROI here is in binned pixels: 1024 × 32 = 32,768 values / 80e6 = 0.4096 ms, plus 10 ms.
  EXPECT_NEAR(nanoseconds, 10000000 + 409600, 1000);

  // A long exposure holds the frame back.
  ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, 600, 2, 2));
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  Buffer b = Allocate(1024u * 32u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  // A 600 ms exposure plus readout cannot finish within 300 ms, but it must finish within 3 s.
  EXPECT_FALSE(Signalled(b.event, 300)) << "600 ms exposure: no frame within 300 ms";
  EXPECT_TRUE(Signalled(b.event, 3000));
}

TEST_F(SimCamera, WithoutDeliveryFramesAreRecordedButNeverArrive) {
  // Frames are still taken, as the recorder count below shows; only delivery to the buffer is
  // switched off.
  Sim("set deliver-frames 0");
  Open();
  ArmFastBand(0);
  Buffer b = Allocate(2048u * 64u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_AddBuffer(cam_, 0, 0, b.number));
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  EXPECT_FALSE(Signalled(b.event, 300));
  // Stopped first, as the count is read from segment 1, the segment recording after opening.
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 0));
  uint32_t valid = 0, capacity = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetNumberOfImagesInSegment(cam_, 1, &valid, &capacity));
  EXPECT_GT(valid, 0u);
}

// ---- Image content -------------------------------------------------------------------------

TEST_F(SimCamera, TheSameSeedGivesTheSameFrames) {
  auto band = [&] { ArmFastBand(1); };
  // Each session reopens the camera with the given seed and grabs two triggered frames through one
  // buffer.
  auto grab = [&](uint64_t seed) {
    Sim("set seed " + std::to_string(seed));
    Open();
    band();
    Buffer b = Allocate(2048u * 64u * 2u);
    EXPECT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
    std::vector<std::vector<uint16_t>> frames;
    for (int i = 0; i < 2; ++i) frames.push_back(GrabTriggered(b));
    Close();
    return frames;
  };
  auto first = grab(7), again = grab(7), other = grab(8);
  // The same seed repeats both frames exactly, frame 1 differs from frame 2, and seed 8 changes
  // frame 1.
  EXPECT_TRUE(first[0] == again[0] && first[1] == again[1]);
  EXPECT_FALSE(first[0] == first[1]) << "consecutive frames differ";
  EXPECT_FALSE(first[0] == other[0]) << "another seed, other noise";
}

TEST_F(SimCamera, PixelsAreLeftAlignedCountsAboveTheDarkOffset) {
  struct Case {
    const char *model;
    int bits;
    double offset;
  } cases[] = {{"mono12-2048", 12, 100}, {"mono14-1600", 14, 400}, {"mono16-512", 16, 1600}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<uint16_t> frame = FirstFrame(c.model, 1, [] {});
    // The bits below the data: 12 bits gives 0x000F, 14 gives 0x0003, 16 gives 0. `below` counts
    // pixels under half the offset.
    uint16_t lowBits = static_cast<uint16_t>((1u << (16 - c.bits)) - 1), below = 0;
    uint16_t seen = 0;
    for (uint16_t p : frame) {
      seen |= p & lowBits;
      below += (p >> (16 - c.bits)) < c.offset / 2;
    }
    EXPECT_EQ(seen, 0) << "low bits unused";
    // Fewer than 0.1% of the pixels may fall that far below the dark offset.
    EXPECT_LT(below, frame.size() / 1000) << "almost nothing far below the dark offset";
    // No configuration is sent, so the default 10 ms exposure applies.
    EXPECT_GT(MeanSignal(frame, c.bits, c.offset), 20) << "a visible scene at 10 ms";
  }
}

TEST_F(SimCamera, SignalGrowsWithExposureInEveryTimebase) {
  auto expose = [&](uint32_t value, uint16_t timebase) {
    return FirstFrame("mono12-2048", 3, [&] {
      // Delay 0 in timebase 0, and exposure `value` in `timebase`: 0 is ns, 1 is µs, 2 is ms.
      ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, value, 0, timebase));
      ASSERT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
    });
  };
  // 1 ms given as 1 ms, 1000 µs and 1,000,000 ns. All use seed 3, so the three frames must be
  // identical, not just alike.
  std::vector<uint16_t> ms = expose(1, 2), us = expose(1000, 1), ns = expose(1000000, 0);
  EXPECT_TRUE(ms == us && us == ns) << "1 ms in each timebase is the same exposure";
  double single = MeanSignal(ms, 12, 100), twice = MeanSignal(expose(2, 2), 12, 100);
  // Doubling the exposure to 2 ms must double the mean signal within ±0.04.
  EXPECT_NEAR(twice / single, 2.0, 0.04);
}

TEST_F(SimCamera, RoiCropsAndBinningSums) {
  auto configure = [&](uint16_t bin, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    // Captured by value, so the returned lambda keeps its numbers after `configure` returns;
    // `this` gives it sdk_ and cam_.
    return [=, this] {
      ASSERT_EQ(0, sdk_.Kavri_SetBinning(cam_, bin, bin));
      ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, x1, y1, x2, y2));
      ASSERT_EQ(0, sdk_.Kavri_SetDelayExposureTime(cam_, 0, 500, 0, 1));
      ASSERT_EQ(0, sdk_.Kavri_SetPixelRate(cam_, 40000000));
    };
  };
  std::vector<uint16_t> full = FirstFrame("mono12-2048", 5, configure(1, 1, 1, 2048, 2048));
  // The ROI runs 33..1056 by 9..520, so it is 1024 × 512 with its corner 32 columns and 8 rows
  // into the sensor. It uses the same seed 5 as the full frame.
  std::vector<uint16_t> roi = FirstFrame("mono12-2048", 5, configure(1, 33, 9, 1056, 520));
  ASSERT_EQ(roi.size(), 1024u * 512u);
  bool crop = true;
  for (size_t y = 0; y < 512 && crop; ++y)
    crop = std::equal(roi.begin() + y * 1024, roi.begin() + (y + 1) * 1024, full.begin() + (y + 8) * 2048 + 32);
  EXPECT_TRUE(crop) << "the ROI frame is the matching part of the full frame";

  std::vector<uint16_t> binned = FirstFrame("mono12-2048", 5, configure(2, 1, 1, 1024, 1024));
  ASSERT_EQ(binned.size(), 1024u * 1024u);
  // Binning 2 over the whole sensor gives 1024 × 1024 pixels, and each holds the light of four, so
  // the mean above offset is four times larger, within ±0.08.
  EXPECT_NEAR(MeanSignal(binned, 12, 100) / MeanSignal(full, 12, 100), 4.0, 0.08)
      << "a 2 x 2 binned pixel holds the light of four";
}

// The colour models show a chart under light tinted 1.18 : 1 : 0.82. A grey
// patch seen through the mosaic gives that ratio between its red, green and
// blue pixels, which only holds when the mosaic follows colorPattern.
TEST_F(SimCamera, ColourMosaicFollowsTheColourPattern) {
  // Copies of the shipped colour models without moving objects, which could
  // cross the patch measured here.
  std::string file = vz::joinPath(vz::nativePath(VZ_TEST_SCRATCH_DIR), "sim_camera_flat_colour.json");
  // Four models, flat-p1 to flat-p4, each based on color12-p<n>, with spots and hot pixels set to
  // 0.
  std::string text = "{\"models\": [";
  for (int p = 1; p <= 4; ++p)
    text += std::string(p > 1 ? "," : "") + "{\"name\": \"flat-p" + std::to_string(p) + "\", \"base\": \"color12-p" +
            std::to_string(p) + "\", \"spots\": 0, \"hotPixels\": 0}";
  vz::writeFile(file, text + "]}");
  Sim("load " + file);

  for (int pattern = 1; pattern <= 4; ++pattern) {
    SCOPED_TRACE(pattern);
    std::vector<uint16_t> frame = FirstFrame("flat-p" + std::to_string(pattern), 2, [] {});
    // 1392 × 1040 pixels, assuming the base models keep their full sensor size with no ROI set.
    ASSERT_EQ(frame.size(), 1392u * 1040u);
    // Second patch of the neutral row: sensor columns 440-535, rows 640-711.
    double sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    // Pattern 1 puts red at even x and even y, 2 at odd x and even y, 3 at even x and odd y, and 4
    // at odd x and odd y.
    int redX = (pattern - 1) & 1, redY = (pattern - 1) >> 1;
    for (int y = 640; y < 712; ++y)
      for (int x = 440; x < 536; ++x) {
        // Blue sits diagonally opposite red in each 2 × 2 cell; the two remaining pixels are
        // green.
        bool red = (x & 1) == redX && (y & 1) == redY, blue = (x & 1) != redX && (y & 1) != redY;
        int color = red ? 0 : blue ? 2 : 1;
        // The 12-bit count (>> 4) minus the dark offset of 100.
        sum[color] += (frame[static_cast<size_t>(y) * 1392 + x] >> 4) - 100.0;
        ++count[color];
      }
    double green = sum[1] / count[1];
    EXPECT_NEAR(sum[0] / count[0] / green, 1.18, 0.03);
    EXPECT_NEAR(sum[2] / count[2] / green, 0.82, 0.03);
  }
}

// ---- Recorder memory --------------------------------------------------------------------------

TEST_F(SimCamera, RecorderMemoryKeepsTheLatestFramesAsARing) {
  Open();
  uint32_t ram = 0;
  uint16_t page = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetCameraRamSize(cam_, &ram, &page));
  // 524,288 pages of 4096 bytes each.
  EXPECT_EQ(ram, 524288u);
  EXPECT_EQ(page, 4096);
  // One page more than the whole memory, split across two segments, is refused.
  uint32_t tooMuch[4] = {ram, 1, 0, 0};
  EXPECT_EQ(Code(SIM_ERR_RAM_SIZE), sdk_.Kavri_SetCameraRamSegmentSize(cam_, tooMuch));

  // A 2048 x 64 image takes 64 pages: segment 1 holds three.
  uint32_t sizes[4] = {192, 64, 0, 0};
  ASSERT_EQ(0, sdk_.Kavri_SetCameraRamSegmentSize(cam_, sizes));
  uint32_t readBack[4] = {};
  ASSERT_EQ(0, sdk_.Kavri_GetCameraRamSegmentSize(cam_, readBack));
  EXPECT_TRUE(std::equal(sizes, sizes + 4, readBack));
  ArmFastBand(1);
  ASSERT_EQ(0, sdk_.Kavri_SetRecorderSubmode(cam_, 1));  // ring
  // Changing the submode counts as a settings change, so the camera is armed again before
  // recording.
  ASSERT_EQ(0, sdk_.Kavri_ArmCamera(cam_));
  Buffer live = Allocate(2048u * 64u * 2u), readout = Allocate(2048u * 64u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  std::vector<std::vector<uint16_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(GrabTriggered(live));
  // Segment 1 is the one recording, so reading it is refused until recording stops.
  EXPECT_EQ(Code(SIM_ERR_RECORDING), sdk_.Kavri_GetImage(cam_, 1, 1, 1, readout.number))
      << "the segment being recorded cannot be read";
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 0));

  auto info = Garbage<CameraImageInfo>(KAVRI_IMAGE_INFO_SIZE);
  // Every segment entry needs its size, or the whole call is refused, as the struct-size test
  // shows.
  for (SegmentInfo &segment : info.segments) segment.structSize = KAVRI_SEGMENT_INFO_SIZE;
  ASSERT_EQ(0, sdk_.Kavri_GetImageStruct(cam_, &info));
  EXPECT_EQ(info.segments[0].width, 2048);
  EXPECT_EQ(info.segments[0].height, 64);
  EXPECT_EQ(info.segments[0].validImageCount, 3u) << "four frames, room for three";
  // A segment with nothing recorded reports width 0 and no images.
  EXPECT_EQ(info.segments[1].width, 0);
  EXPECT_EQ(info.segments[1].validImageCount, 0u);

  // Image 1 is the oldest kept: frame 2; image 3 the newest: frame 4.
  const size_t pixels = 2048u * 64u;
  // The arguments are segment, first image and last image, then the buffer number; the image is
  // copied in before the call returns.
  ASSERT_EQ(0, sdk_.Kavri_GetImage(cam_, 1, 1, 1, readout.number));
  EXPECT_TRUE(Signalled(readout.event, 0)) << "the readout buffer is filled on return";
  // The ring dropped frame 1, so image 1 is frames[1], the second frame grabbed.
  EXPECT_TRUE(std::equal(frames[1].begin(), frames[1].end(), readout.pixels));
  ASSERT_EQ(0, sdk_.Kavri_GetImage(cam_, 1, 3, 3, readout.number));
  EXPECT_TRUE(std::equal(frames[3].begin(), frames[3].begin() + pixels, readout.pixels));

  // Only three images are kept, so 4 is refused; numbering starts at 1, so 0 is refused too.
  EXPECT_EQ(Code(SIM_ERR_IMAGE_NUMBER), sdk_.Kavri_GetImage(cam_, 1, 4, 4, readout.number));
  EXPECT_EQ(Code(SIM_ERR_IMAGE_NUMBER), sdk_.Kavri_GetImage(cam_, 1, 0, 0, readout.number));
  EXPECT_EQ(Code(SIM_ERR_IMAGE_NUMBER), sdk_.Kavri_GetImage(cam_, 2, 1, 1, readout.number)) << "empty segment";
  // Segment numbers run from 1 to 4, so 5 and 0 get the segment code rather than the image code.
  EXPECT_EQ(Code(SIM_ERR_SEGMENT), sdk_.Kavri_GetImage(cam_, 5, 1, 1, readout.number));
  EXPECT_EQ(Code(SIM_ERR_SEGMENT), sdk_.Kavri_GetImage(cam_, 0, 1, 1, readout.number));
  // Buffer 9 was never allocated.
  EXPECT_EQ(Code(SIM_ERR_BUFFER_NUMBER), sdk_.Kavri_GetImage(cam_, 1, 1, 1, 9));

  // Resizing a segment clears it; the other keeps its (no) images.
  sizes[0] = 128;
  ASSERT_EQ(0, sdk_.Kavri_SetCameraRamSegmentSize(cam_, sizes));
  uint32_t valid = 9, capacity = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetNumberOfImagesInSegment(cam_, 1, &valid, &capacity));
  EXPECT_EQ(valid, 0u);
  // 128 pages at 64 pages per 2048 × 64 image gives room for two.
  EXPECT_EQ(capacity, 2u);
}

TEST_F(SimCamera, SequenceModeStopsKeepingFramesWhenTheSegmentIsFull) {
  Open();
  uint32_t sizes[4] = {128, 0, 0, 0};  // room for two 2048 x 64 images
  ASSERT_EQ(0, sdk_.Kavri_SetCameraRamSegmentSize(cam_, sizes));
  ArmFastBand(1);  // the recorder submode after opening is 0, sequence
  Buffer live = Allocate(2048u * 64u * 2u), readout = Allocate(2048u * 64u * 2u);
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 1));
  std::vector<uint16_t> first = GrabTriggered(live);
  // Frames 2 and 3 are taken but not kept once both images are filled.
  for (int i = 0; i < 2; ++i) GrabTriggered(live);
  ASSERT_EQ(0, sdk_.Kavri_SetRecordingState(cam_, 0));
  uint32_t valid = 0, capacity = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetNumberOfImagesInSegment(cam_, 1, &valid, &capacity));
  EXPECT_EQ(valid, 2u);
  ASSERT_EQ(0, sdk_.Kavri_GetImage(cam_, 1, 1, 1, readout.number));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), readout.pixels)) << "the first frame is kept";
}

// ---- Temperatures ----------------------------------------------------------------------------------

TEST_F(SimCamera, SensorTemperatureMovesTowardsTheSetpoint) {
  Open();
  int16_t sensor = 0, camera = 0, power = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetTemperature(cam_, &sensor, &camera, &power));
  // Temperatures are in tenths of a degree, so 150 is 15.0 °C.
  EXPECT_GE(sensor, 150) << "starts near the ambient 20.0 C, in tenths";
  EXPECT_TRUE(camera >= 10 && camera <= 60 && power >= 10 && power <= 70) << camera << " " << power;
  Sleep(1000);
  int16_t later = 0;
  ASSERT_EQ(0, sdk_.Kavri_GetTemperature(cam_, &later, &camera, &power));
  // At least 1.0 °C cooler after a second.
  EXPECT_LE(later, sensor - 10) << "cooling towards -12.0 C";
  // It must not have passed the default setpoint of -12.0 °C (-120).
  EXPECT_GT(later, -120);
  // Every output pointer is required; a null camera temperature is refused.
  EXPECT_EQ(Code(SIM_ERR_INVALID_PARAMETER), sdk_.Kavri_GetTemperature(cam_, &later, nullptr, &power));
}

// ---- Entry points the library binds but never calls -------------------------------------------

// A stand-in for any argument: the camera handle for `cam`, a zeroed scratch
// area for any pointer, 1 for any number.
struct HandleArg {
  // The open camera's handle wherever an entry point takes the handle by value.
  KavriHandle handle;
  operator KavriHandle() const { return handle; }
  // A null out-pointer wherever the handle is taken by address, which is why OpenCamera is
  // expected to answer with invalid-parameter below.
  operator KavriHandle *() const { return nullptr; }
};
struct AnyArg {
  static unsigned char *Scratch() {
    // One 8192-byte area aligned to 8 is shared by every pointer argument of a call. The calling
    // macro zeroes it before each call, so one call's output never feeds the next.
    alignas(8) static unsigned char scratch[8192];
    return scratch;
  }
  template <typename T>
  operator T *() const {
    return reinterpret_cast<T *>(Scratch());
  }
  // Every unsigned or signed 16-bit argument and every 32-bit unsigned argument converts to 1.
  operator uint16_t() const { return 1; }
  operator int16_t() const { return 1; }
  operator uint32_t() const { return 1; }
};

bool Documented(int32_t code) {
  // Success and these codes are the only answers the entry-point test accepts.
  const uint32_t codes[] = {SIM_ERR_INVALID_PARAMETER, SIM_ERR_WRONG_STRUCT_SIZE, SIM_ERR_VALUE_OUT_OF_RANGE,
                            SIM_ERR_INVALID_HANDLE,    SIM_ERR_NO_CAMERA,         SIM_ERR_CAMERA_BUSY,
                            SIM_ERR_RECORDING,         SIM_ERR_NOT_ARMED,         SIM_ERR_ARM_ROI,
                            SIM_ERR_ARM_ROI_STEP,      SIM_ERR_ARM_BINNING,       SIM_ERR_ARM_EXPOSURE,
                            SIM_ERR_BUFFER_NUMBER,     SIM_ERR_BUFFER_SIZE,       SIM_ERR_NO_FREE_BUFFER,
                            SIM_ERR_BUFFER_QUEUED,     SIM_ERR_NO_MEMORY,         SIM_ERR_SEGMENT,
                            SIM_ERR_IMAGE_NUMBER,      SIM_ERR_RAM_SIZE,          SIM_ERR_NOT_SUPPORTED};
  return code == 0 || std::find(std::begin(codes), std::end(codes), static_cast<uint32_t>(code)) != std::end(codes);
}

// Calls every entry point (but the close) once with stand-in arguments.
std::map<std::string, int32_t> CallEverything(const vz::SdkEntryPoints &sdk, KavriHandle handle) {
  std::map<std::string, int32_t> results;
  HandleArg cam{handle};
  // One variable per parameter name used in the entry-point list. Each entry's `args` is a
  // parenthesised list naming them, and `cam` is the HandleArg above.
  AnyArg binHorz, binVert, bitDepth, buffer, bufferNumber, busy, cameraNumber, cameraTemp, cameraType, count, day,
      delay, delayTimebase, delays, description, driverStatus, errors, event, exposure, exposureTimebase, exposures,
      factor, firstImage, format, general, height, horz, hour, imageInfo, lastImage, maxHeight, maxImages, maxWidth,
      milliseconds, minute, mode, month, nanoseconds, operation, pageSize, powerTemp, ramSize, rate, recording,
      sdkStatus, second, seconds, segment, segmentInfo, segmentSizes, sensitivity, sensor, sensorTemp, setpoint, size,
      state, status, storage, submode, timeouts, timing, triggered, validImages, vert, warnings, width, x1, x2, y1, y2,
      year;
// CloseCamera is skipped so the handle stays valid for every other call. Results are keyed by
// name; calls run in list order, while the map iterates alphabetically.
#define SIM_TEST_CALL(name, bytes, params, args)                \
  if (std::string(#name) != "Kavri_CloseCamera") {              \
    std::memset(AnyArg::Scratch(), 0, 8192);                    \
    results[#name] = sdk.name args;                             \
  }
  KAVRI_SDK_ENTRY_POINTS(SIM_TEST_CALL)
#undef SIM_TEST_CALL
  return results;
}

TEST_F(SimCamera, EveryEntryPointAnswersWithADocumentedCode) {
  Open();
  // With a real handle, any listed code or success is acceptable, since the arguments are
  // arbitrary.
  for (const auto &result : CallEverything(sdk_, cam_))
    EXPECT_TRUE(Documented(result.second)) << result.first << " -> " << std::hex << result.second;
  for (const auto &result : CallEverything(sdk_, nullptr)) {
    // Without a handle, every call must report invalid-handle. OpenCamera instead receives a null
    // pointer for its handle out-argument from HandleArg, so it reports invalid-parameter.
    int32_t expected = result.first == "Kavri_OpenCamera" ? Code(SIM_ERR_INVALID_PARAMETER)
                                                          : Code(SIM_ERR_INVALID_HANDLE);
    EXPECT_EQ(result.second, expected) << result.first << " without a handle";
  }
}

// ---- Fault injection and trace ----------------------------------------------------------------

TEST_F(SimCamera, ScriptedFaultsHitTheChosenCalls) {
  Open();
  struct Case {
    const char *command;
    std::vector<bool> faulted;  // for the next four calls
  } cases[] = {
      {"fault Kavri_SetTriggerMode 0x80230011", {true, true, true, true}},
      {"fault Kavri_SetTriggerMode 0x80230011 nth 2", {false, true, false, false}},
      {"fault Kavri_SetTriggerMode 0x80230011 from 3", {false, false, true, true}},
  };
  // Each fault is cleared after its four calls, so the next case counts from a clean state.
  // Counting starts at the fault command: "nth 2" hits only the second call, and "from 3" hits the
  // third and later.
  for (const Case &c : cases) {
    Sim(c.command);
    for (size_t call = 0; call < c.faulted.size(); ++call)
      EXPECT_EQ(sdk_.Kavri_SetTriggerMode(cam_, 1), c.faulted[call] ? Code(0x80230011u) : 0)
          << c.command << ", call " << call + 1;
    Sim("clear-faults");
  }

  // A faulted call does nothing.
  Sim("fault Kavri_SetROI -5");
  // The faulted call returns the scripted code without applying the ROI, so x2 stays at the
  // default 2048.
  EXPECT_EQ(-5, sdk_.Kavri_SetROI(cam_, 1, 1, 64, 64));
  uint16_t x1, y1, x2, y2;
  ASSERT_EQ(0, sdk_.Kavri_GetROI(cam_, &x1, &y1, &x2, &y2));
  EXPECT_EQ(x2, 2048);
  // The handle stays usable across the reset, as the next call shows.
  Sim("reset");
  EXPECT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 64, 64)) << "reset clears faults";

  // An unknown entry point and "nth 0" (counts start at 1) are refused when the fault is set.
  Sim("fault Kavri_NoSuchCall 1", Code(SIM_ERR_INVALID_PARAMETER));
  Sim("fault Kavri_ArmCamera 1 nth 0", Code(SIM_ERR_INVALID_PARAMETER));
}

TEST_F(SimCamera, TraceListsEveryCallWithItsArgumentsAndResult) {
  Sim("trace on");
  // Tracing is on before the open, so the open itself is listed.
  KavriHandle handle = nullptr;
  ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&handle, 0));
  cam_ = handle;
  ASSERT_EQ(0, sdk_.Kavri_OpenCamera(&handle, 0));
  auto d = Garbage<CameraDescription>(KAVRI_DESCRIPTION_SIZE);
  ASSERT_EQ(0, sdk_.Kavri_GetCameraDescription(cam_, &d));
  uint32_t timeouts[3] = {200, 5000, 2500};
  ASSERT_EQ(0, sdk_.Kavri_SetTimeouts(cam_, timeouts, 12));
  uint16_t horz = 7, vert = 9;
  ASSERT_EQ(0, sdk_.Kavri_GetBinning(cam_, &horz, &vert));
  // The refused setpoint is still listed, with its code.
  sdk_.Kavri_SetCoolingSetpointTemperature(cam_, -31);
  uint32_t sizes[4] = {100, 50, 0, 0};
  ASSERT_EQ(0, sdk_.Kavri_SetCameraRamSegmentSize(cam_, sizes));
  Buffer b;
  ASSERT_EQ(0, sdk_.Kavri_AllocateBuffer(cam_, &b.number, 4096, &b.pixels, &b.event));
  EXPECT_EQ(Code(SIM_ERR_INVALID_PARAMETER), sdk_.Kavri_GetCameraRamSize(cam_, nullptr, nullptr));
  Sim("fault Kavri_ArmCamera 0x80230011");
  // A faulted call is listed with the scripted code.
  sdk_.Kavri_ArmCamera(cam_);
  Sim("trace off");
  // With tracing off, this call is not listed.
  sdk_.Kavri_ArmCamera(cam_);

  // Each line lists the inputs as they arrived, before the call wrote its outputs: horz=7, vert=9
  // and bufferNumber=-1. The result follows in 8 hex digits. The open lines include the process's
  // current directory.
  const std::string expected = "Kavri_OpenCamera cam=0 cameraNumber=0 cwd=" + vz::currentDirectory() +
                               " -> 0x00000000\n"
                               "Kavri_OpenCamera cam=1 cameraNumber=0 cwd=" + vz::currentDirectory() +
                               " -> 0x00000000\n"
                               "Kavri_GetCameraDescription structSize=436 -> 0x00000000\n"
                               "Kavri_SetTimeouts timeouts=200,5000,2500 size=12 -> 0x00000000\n"
                               "Kavri_GetBinning horz=7 vert=9 -> 0x00000000\n"
                               "Kavri_SetCoolingSetpointTemperature setpoint=-31 -> 0x80010003\n"
                               "Kavri_SetCameraRamSegmentSize segmentSizes=100,50,0,0 -> 0x00000000\n"
                               "Kavri_AllocateBuffer bufferNumber=-1 size=4096 buffer=0 event=0 -> 0x00000000\n"
                               "Kavri_GetCameraRamSize ramSize=null pageSize=null -> 0x80010001\n"
                               "Kavri_ArmCamera -> 0x80230011\n";
  EXPECT_EQ(Sim("trace get"), expected);
  Sim("trace clear");
  // "trace clear" leaves an empty list.
  EXPECT_EQ(Sim("trace get"), "");
}

// ---- SimControl itself -----------------------------------------------------------------------------

TEST_F(SimCamera, SimControlRefusesWhatItDoesNotKnow) {
  Sim("frobnicate", Code(SIM_ERR_INVALID_PARAMETER));
  Sim("model no-such-model", Code(SIM_ERR_INVALID_PARAMETER));
  // Frame delivery is only 0 or 1, and the external-trigger rate cannot be negative.
  Sim("set deliver-frames 2", Code(SIM_ERR_INVALID_PARAMETER));
  Sim("set external-trigger-hz -1", Code(SIM_ERR_INVALID_PARAMETER));
  Sim("load /no/such/file.json", Code(SIM_ERR_INVALID_PARAMETER));

  // A data file with a broken model changes nothing.
  std::string file = vz::joinPath(vz::nativePath(VZ_TEST_SCRATCH_DIR), "sim_camera_broken.json");
  vz::writeFile(file, "{\"models\": [{\"name\": \"tiny\", \"maxWidth\": 4}]}");
  // The load is refused as a whole, so a file with one broken model adds no model at all.
  Sim("load " + file, Code(SIM_ERR_INVALID_PARAMETER));
  EXPECT_EQ(Sim("models").find("tiny"), std::string::npos);

  // Replies are cut to the room given, and always terminated.
  char reply[5];
  std::memset(reply, 'x', sizeof reply);
  // Room for 5 bytes gives the first 4 characters and a terminating zero.
  ASSERT_EQ(0, sdk_.SimControl("models", reply, sizeof reply));
  EXPECT_STREQ(reply, "mono");
  // A null reply buffer with no room still succeeds.
  EXPECT_EQ(0, sdk_.SimControl("models", nullptr, 0));
}

TEST_F(SimCamera, DataFileSetsModelOptionsFaultsAndTrace) {
  std::string file = vz::joinPath(vz::nativePath(VZ_TEST_SCRATCH_DIR), "sim_camera_options.json");
  // The file picks the model, sets the ROI adjustment to 16, turns tracing on and faults
  // SetTriggerMode from its second call. Its "tiny" model overrides only the size of mono16-512.
  vz::writeFile(file,
                "{\"model\": \"tiny\",\n"
                " \"simulation\": {\"roiAdjust\": 16, \"trace\": true,\n"
                "   \"faults\": [{\"entryPoint\": \"Kavri_SetTriggerMode\", \"code\": \"0x80990001\", \"from\": 2}]},\n"
                " \"models\": [{\"name\": \"tiny\", \"base\": \"mono16-512\", \"maxWidth\": 64, \"maxHeight\": 32}]}");
  Sim("load " + file);
  Open();
  auto d = Garbage<CameraDescription>(KAVRI_DESCRIPTION_SIZE);
  ASSERT_EQ(0, sdk_.Kavri_GetCameraDescription(cam_, &d));
  EXPECT_EQ(d.maxWidth, 64);
  EXPECT_EQ(d.bitDepth, 16) << "the rest comes from the base model";
  EXPECT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 1));
  // The first call passes and the second gets the file's fault code.
  EXPECT_EQ(Code(0x80990001u), sdk_.Kavri_SetTriggerMode(cam_, 1));
  ASSERT_EQ(0, sdk_.Kavri_SetROI(cam_, 1, 1, 16, 16));
  uint16_t x1, y1, x2, y2;
  ASSERT_EQ(0, sdk_.Kavri_GetROI(cam_, &x1, &y1, &x2, &y2));
  // The adjustment from the file: x2 = 16 + 16 = 32.
  EXPECT_EQ(x2, 32);
  EXPECT_NE(Sim("trace get").find("Kavri_SetTriggerMode mode=1 -> 0x80990001\n"), std::string::npos);
  Close();

  Sim("reset");  // back to the data file beside the DLL
  Open();
  ASSERT_EQ(0, sdk_.Kavri_GetCameraDescription(cam_, &d));
  EXPECT_EQ(d.maxWidth, 2048);
  // After the reset the file's fault and tracing are gone: both calls pass and the trace is empty.
  EXPECT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 1));
  EXPECT_EQ(0, sdk_.Kavri_SetTriggerMode(cam_, 1));
  EXPECT_EQ(Sim("trace get"), "");
}

// The library unloads the SDK after closing the camera; unloading it with the
// camera still recording must not hang either.
TEST(SimCameraUnload, UnloadingWhileRecordingReturns) {
  vz::Stage stage;
  HMODULE module = LoadLibraryA(stage.path("Ymra_cam.dll").c_str());  // a reference of this test's own to give back
  ASSERT_NE(module, nullptr);
  // Entry points come from this test's own module handle, so FreeLibrary below gives back only
  // this reference.
  const vz::SdkEntryPoints sdk = vz::resolveSdk(module);
  KavriHandle cam = nullptr;
  ASSERT_EQ(0, sdk.Kavri_OpenCamera(&cam, 0));
  ASSERT_EQ(0, sdk.Kavri_SetROI(cam, 1, 1, 2048, 64));
  ASSERT_EQ(0, sdk.Kavri_ArmCamera(cam));
  ASSERT_EQ(0, sdk.Kavri_SetRecordingState(cam, 1));
  // Gives recording time to start before the unload.
  Sleep(100);
  // The camera is never closed or stopped, so the unload meets an active recording; the test hangs
  // if FreeLibrary never returns.
  EXPECT_TRUE(FreeLibrary(module));
}

// ---- Variants for the binding tests ---------------------------------------------------------------

class SimCameraVariant : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(SimCameraVariant, LacksExactlyItsEntryPoint) {
  vz::Stage stage;
  // The named variant is staged under the SDK's file name, so the stage loads it as the library
  // would.
  stage.useVariant(GetParam().first, "Ymra_cam.dll");
  ASSERT_NE(stage.simulator(), nullptr);
  const vz::SdkEntryPoints &sdk = stage.sdk();
  int missing = 0;
// Counts every entry point that could not be resolved and requires each missing one to be the
// entry point the variant names.
#define SIM_TEST_PRESENT(name, bytes, params, args)                               \
  if (sdk.name == nullptr) {                                                      \
    ++missing;                                                                    \
    EXPECT_STREQ(#name, GetParam().second);                                       \
  }
  KAVRI_SDK_ENTRY_POINTS(SIM_TEST_PRESENT)
#undef SIM_TEST_PRESENT
  EXPECT_EQ(missing, 1);
  EXPECT_NE(sdk.SimControl, nullptr);
}

// The variants lack the first entry point in the list, the 86th, and the CamLink one.
INSTANTIATE_TEST_SUITE_P(Variants, SimCameraVariant,
                         ::testing::Values(std::make_pair("sdk_no_first", "Kavri_GetGeneral"),
                                           std::make_pair("sdk_no_86th", "Kavri_CheckDeviceAvailability"),
                                           std::make_pair("sdk_no_camlink", "Kavri_CamLinkSetImageParameters")));

}  // namespace
