// QryCamRam and LoadCamRam through the library's exports, against the
// simulated camera's recorder memory: what a query reports, images read back
// as they were delivered live, when the readout buffer is allocated, the
// refusals, every failing step, and the acquisition event a readout resets.
#include <gtest/gtest.h>

#include "camera_fixture.h"

using namespace vz;

namespace {

// Title of the message boxes LoadCamRam shows; boxes are compared only off Windows, where
// `Outcome::box` is always empty.
const std::string kLoadTitle = "JNI LoadCamRam error";
const std::string kQueryTitle = "Java_VedivuduZuduro_1_QryCamRam";
// The scripted fault code as the signed 32-bit value the exports return. 0x80231234 has its top
// bit set, so this is negative, and the box message at the end of the file prints it in signed
// decimal.
const int32_t kFaultCode = static_cast<int32_t>(kFault);

// Adds query and readout wrappers to the camera fixture, and records frames so that readouts can
// be compared with what was delivered live.
class CamRamTest : public CameraTest {
 protected:
  std::vector<int32_t> query() { return jni.ints(lib->QryCamRam(jni.env(), nullptr)); }
  int32_t load(int32_t segment, int32_t image, jshortArray pixels) {
    return lib->LoadCamRam(jni.env(), nullptr, segment, image, pixels);
  }
  // Sizes the array from `lastSettings`, not from the full sensor, so frames of a smaller ROI fit
  // exactly; it is meant to be called only from `record`, after `lastSettings` is set.
  std::vector<int16_t> acquire() {
    jshortArray array = jni.newShorts(pixelCountOf(lastSettings));
    EXPECT_EQ(lib->Acquire(jni.env(), nullptr, array, JNI_TRUE), 0);
    return jni.shorts(array);
  }
  // ROI bounds are inclusive. For example, X1 = 1 and X2 = 512 give 512 columns, and 512 by 256
  // pixels at two bytes each is the 262144-byte allocation checked below.
  static size_t pixelCountOf(const std::vector<int32_t> &s) {
    return static_cast<size_t>(s[ROI_X2] - s[ROI_X1] + 1) * static_cast<size_t>(s[ROI_Y2] - s[ROI_Y1] + 1);
  }
  // Sets up with s, records `frames` frames (software trigger) and stops;
  // the frames as they were delivered.
  std::vector<std::vector<int16_t>> record(const std::vector<int32_t> &s, int frames) {
    // Set before SetUpCamera so that every `acquire` in the loop below already uses this ROI.
    lastSettings = s;
    std::vector<std::vector<int16_t>> delivered;
    EXPECT_EQ(setUp(s), 0);
    EXPECT_EQ(run(), 0);
    for (int i = 0; i < frames; i++) delivered.push_back(acquire());
    // Recording is stopped before returning, so the queries and readouts that follow run on a
    // stopped camera.
    EXPECT_EQ(stop(), 0);
    return delivered;
  }
  std::vector<int32_t> lastSettings;
};

// The query's answer: segment n's count, width and height at 3n-2 .. 3n.
std::vector<int32_t> segmentsOf(const std::vector<int32_t> &answer) {
  // Element 0 plus three elements for each of four segments: 1 + 4 × 3 = 13.
  return std::vector<int32_t>(answer.begin(), answer.begin() + 13);
}

TEST_F(CamRamTest, QueryCountsTheRecordedFramesAndReadoutsGiveThemBackAsDelivered) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<std::vector<int16_t>> live = record(settings(), 3);
  ASSERT_EQ(live.size(), 3u);

  std::vector<int32_t> answer;
  Outcome q = watch([&] { answer = query(); });
  // 13 segment elements, then three temperatures at 13..15, then 16 elements that stay zero: 13 +
  // 3 + 16 = 32.
  ASSERT_EQ(answer.size(), 32u);
  // Segment 1 holds the three full-sensor frames of 2048 × 2048; the other three segments are
  // empty.
  EXPECT_EQ(segmentsOf(answer), (std::vector<int32_t>{0, 3, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Sensor on its way from ambient (20) to the setpoint (-12), body ambient + 5
  // or a little more, supply ambient + 12 while not recording.
  EXPECT_GE(answer[13], -12);
  EXPECT_LE(answer[13], 20);
  EXPECT_GE(answer[14], 25);
  EXPECT_LE(answer[14], 29);
  // The supply reads exactly ambient + 12 = 32, while the sensor and body temperatures are only
  // bounded.
  EXPECT_EQ(answer[15], 32);
  EXPECT_EQ(std::vector<int32_t>(answer.begin() + 16, answer.end()), std::vector<int32_t>(16, 0));
  // A query makes exactly these two SDK calls, in this order.
  EXPECT_EQ(q.entryPoints(), (std::vector<std::string>{"Kavri_GetImageStruct", "Kavri_GetTemperature"}));
  EXPECT_EQ(q.records, (std::vector<LogRecord>{{0, "QryCamRam"}, {0, "QryCamRam successful\r\n"}}));

  // Each stored image, oldest first, is the frame delivered live; one
  // readout buffer serves them all.
  jshortArray pixels = jni.newShorts(pixelCount());
  // All three readouts run inside one watch, so the allocation count below covers them together.
  Outcome o = watch([&] {
    for (int32_t n = 1; n <= 3; n++) {
      EXPECT_EQ(load(1, n, pixels), 0) << n;
      EXPECT_TRUE(jni.shorts(pixels) == live[static_cast<size_t>(n - 1)]) << "image " << n;
    }
  });
  std::vector<std::string> allocations = o.linesOf("Kavri_AllocateBuffer");
  ASSERT_EQ(allocations.size(), 1u) << describe(o);
  // `rfind(prefix, 0) == 0` is a starts-with test, so the rest of the trace line is not compared.
  // The buffer is requested with number -1 at 2048 × 2048 × 2 = 8388608 bytes, and the GetImage
  // lines below then use number 1.
  EXPECT_EQ(allocations[0].rfind("Kavri_AllocateBuffer bufferNumber=-1 size=8388608 ", 0), 0u) << allocations[0];
  EXPECT_EQ(o.linesOf("Kavri_GetImage"),
            (std::vector<std::string>{"Kavri_GetImage segment=1 firstImage=1 lastImage=1 bufferNumber=1 -> 0x00000000",
                                      "Kavri_GetImage segment=1 firstImage=2 lastImage=2 bufferNumber=1 -> 0x00000000",
                                      "Kavri_GetImage segment=1 firstImage=3 lastImage=3 bufferNumber=1 -> 0x00000000"}));
  std::vector<LogRecord> perReadout = {{0, "LoadCamRam"}, {0, "LoadCamRam successful\r\n"}};
  // Three readouts log two records each; only the first pair is compared.
  EXPECT_EQ(o.records.size(), 6u);
  EXPECT_EQ(std::vector<LogRecord>(o.records.begin(), o.records.begin() + 2), perReadout) << describe(o);
  EXPECT_EQ(o.box, "");
}

// Segment 1 keeps full frames, segment 2 a quarter-width ROI. A readout of
// the other size gives the readout buffer the new size under its number; the
// image of the smaller size fills only the start of a long array.
TEST_F(CamRamTest, AnotherImageSizeAllocatesAgainUnderTheSameNumber) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<int32_t> full = settings();
  full[SEGMENT_LAYOUT] = 2;  // two halves
  std::vector<std::vector<int16_t>> wide = record(full, 2);
  std::vector<int32_t> part = full;
  part[ACTIVE_SEGMENT] = 1;  // segment 2
  part[ROI_X2] = 512;
  part[ROI_Y2] = 256;
  std::vector<std::vector<int16_t>> small = record(part, 1);
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_EQ(small.size(), 1u);
  // Segment 2 now holds one 512 × 256 frame, next to segment 1's two full frames.
  EXPECT_EQ(segmentsOf(query()), (std::vector<int32_t>{0, 2, 2048, 2048, 1, 512, 256, 0, 0, 0, 0, 0, 0}));

  // Reading the full frame `wide[1]` first overwrites the whole array, so after the smaller
  // readout the array's tail still holds `wide[1]`, which is what the next checks compare.
  jshortArray pixels = jni.newShorts(pixelCount(), 0x1234);
  Outcome o = watch([&] {
    EXPECT_EQ(load(1, 2, pixels), 0);
    EXPECT_TRUE(jni.shorts(pixels) == wide[1]);
    EXPECT_EQ(load(2, 1, pixels), 0);
    std::vector<int16_t> got = jni.shorts(pixels);
    EXPECT_TRUE(std::equal(small[0].begin(), small[0].end(), got.begin()));
    EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(small[0].size()), got.end(),
                           wide[1].begin() + static_cast<std::ptrdiff_t>(small[0].size())))
        << "nothing written past the image";
    EXPECT_EQ(load(1, 1, pixels), 0);
    EXPECT_TRUE(jni.shorts(pixels) == wide[0]);
    // This readout has the same size as the one before it, so it adds no allocation. The three
    // allocations are the first (-1, full size), the switch to the small size and the switch back,
    // the last two under number 1.
    EXPECT_EQ(load(1, 2, pixels), 0);
  });
  std::vector<std::string> allocations = o.linesOf("Kavri_AllocateBuffer");
  ASSERT_EQ(allocations.size(), 3u) << describe(o);
  EXPECT_EQ(allocations[0].rfind("Kavri_AllocateBuffer bufferNumber=-1 size=8388608 ", 0), 0u) << allocations[0];
  EXPECT_EQ(allocations[1].rfind("Kavri_AllocateBuffer bufferNumber=1 size=262144 ", 0), 0u) << allocations[1];
  EXPECT_EQ(allocations[2].rfind("Kavri_AllocateBuffer bufferNumber=1 size=8388608 ", 0), 0u) << allocations[2];
}

TEST_F(CamRamTest, ReadoutBeforeAnyQueryReadsIntoNoBufferAndCopiesNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 1);
  jshortArray pixels = jni.newShorts(64, 0x1234);
  int32_t result = 0;
  // No query has run, so no buffer has been allocated; the only SDK call is GetImage with buffer
  // number -1.
  Outcome o = watch([&] { result = load(1, 1, pixels); });
  const int32_t noBuffer = static_cast<int32_t>(0x80040001u);  // the simulator's "no buffer with that number"
  EXPECT_EQ(result, noBuffer);
  EXPECT_EQ(o.calls, std::vector<std::string>{"Kavri_GetImage segment=1 firstImage=1 lastImage=1 bufferNumber=-1 -> 0x80040001"});
  // The GetImage failure is logged, yet the closing "successful" record still follows it.
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "LoadCamRam"},
                                               {0x80040001u, "---LoadCamRam / GetImage"},
                                               {0, "LoadCamRam successful\r\n"}}))
      << describe(o);
#ifndef _WIN32
  // The code is printed as a signed decimal: 0x80040001 is 2147745793, and 2147745793 − 4294967296
  // = −2147221503.
  EXPECT_EQ(o.box, box(kLoadTitle, "GetImage error:-2147221503\nSegment: 1\nFirst/last Image number: 1"));
#endif
  // The 64-element array is left as it was.
  EXPECT_EQ(jni.shorts(pixels), std::vector<int16_t>(64, 0x1234));
}

TEST_F(CamRamTest, SegmentsAreCountedFromOneToFourAndNothingIsCutToSixteenBits) {
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 1);
  query();
  jshortArray pixels = jni.newShorts(pixelCount(), 0x1234);
  // 0x10001 would be segment 1 in 16 bits: refused like any other.
  for (int32_t segment : {0, 5, -1, 0x10000, 0x10001, static_cast<int32_t>(0xFFFF0002u)}) {
    SCOPED_TRACE(segment);
    int32_t result = 0;
    Outcome o = watch([&] { result = load(segment, 1, pixels); });
    EXPECT_EQ(result, kNoSegment);
    EXPECT_TRUE(o.calls.empty()) << describe(o);
    EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "LoadCamRam"}, {kNoSegment, "---LoadCamRam / Segment"}}));
  }
  EXPECT_EQ(jni.shorts(pixels), std::vector<int16_t>(pixelCount(), 0x1234));
  // After all the refusals, a valid segment still reads with one GetImage.
  Outcome o = watch([&] { EXPECT_EQ(load(1, 1, pixels), 0); });
  EXPECT_EQ(o.linesOf("Kavri_GetImage").size(), 1u);
  EXPECT_EQ(o.linesOf("Kavri_GetImage").at(0).rfind("Kavri_GetImage segment=1 firstImage=1 ", 0), 0u);
}

TEST_F(CamRamTest, AnArrayShorterThanTheImageIsRefusedBeforeAnythingIsAllocated) {
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 1);
  query();
  jshortArray shortArray = jni.newShorts(pixelCount() - 1, 0x1234);
  // An array one element short and a null array are refused alike, with no SDK call at all, so not
  // even AllocateBuffer.
  for (jshortArray array : {shortArray, static_cast<jshortArray>(nullptr)}) {
    int32_t result = 0;
    Outcome o = watch([&] { result = load(1, 1, array); });
    EXPECT_EQ(result, kArrayTooShort);
    EXPECT_TRUE(o.calls.empty()) << describe(o);
    EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "LoadCamRam"}, {kArrayTooShort, "---LoadCamRam / ArrayTooShort"}}));
  }
  EXPECT_EQ(jni.shorts(shortArray), std::vector<int16_t>(pixelCount() - 1, 0x1234));
}

TEST_F(CamRamTest, AfterReleaseAndInitTheFirstReadoutAllocatesANewBuffer) {
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 1);
  query();
  jshortArray pixels = jni.newShorts(pixelCount());
  ASSERT_EQ(load(1, 1, pixels), 0);
  ASSERT_EQ(release(), 0);
  // Opening again clears the recorder memory: record the same size again.
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<std::vector<int16_t>> live = record(settings(), 1);
  query();
  // The same Java array is reused; even so, the readout after a new InitCamera requests a buffer
  // with -1 again instead of using number 1.
  Outcome o = watch([&] { EXPECT_EQ(load(1, 1, pixels), 0); });
  std::vector<std::string> allocations = o.linesOf("Kavri_AllocateBuffer");
  ASSERT_EQ(allocations.size(), 1u) << describe(o);
  EXPECT_EQ(allocations[0].rfind("Kavri_AllocateBuffer bufferNumber=-1 size=8388608 ", 0), 0u) << allocations[0];
  EXPECT_TRUE(jni.shorts(pixels) == live.at(0));
}

// A readout resets the acquisition buffer's event: an acquisition without a
// new frame then waits (here until its time-out, 1 ms + 5 s, as nothing is
// queued) instead of handing back the old frame at once.
TEST_F(CamRamTest, AcquireWithoutANewFrameAfterAReadoutWaitsForTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<int32_t> s = settings();
  // With an exposure of 1 ms, the wait below times out after 1 + 5000 ms.
  s[EXPOSURE_TIME] = 1;
  std::vector<std::vector<int16_t>> live = record(s, 1);
  jshortArray frame = jni.newShorts(pixelCount(), 0x1234);
  ASSERT_EQ(lib->Acquire(jni.env(), nullptr, frame, JNI_FALSE), 0) << "the last frame's event is still set";
  EXPECT_TRUE(jni.shorts(frame) == live.at(0));

  query();
  // The readout goes into a throwaway array; only its effect on the acquisition event matters
  // here.
  ASSERT_EQ(load(1, 1, jni.newShorts(pixelCount())), 0);
  jshortArray after = jni.newShorts(pixelCount(), 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = lib->Acquire(jni.env(), nullptr, after, JNI_FALSE); });
  // No frame is queued, so this Acquire without a new frame times out and leaves `after`
  // untouched.
  EXPECT_EQ(result, kAcquireFailed);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "Acquire"},
                                               {0, "Acquire waiting exp+5000"},
                                               {0x102, "---Acquire / timeout"},
                                               {0, "Acquire successful"}}))
      << describe(o);
  EXPECT_EQ(jni.shorts(after), std::vector<int16_t>(pixelCount(), 0x1234));
}

// ---- Failures ------------------------------------------------------------------------

struct FailingQueryStep {
  const char *entryPoint;
  const char *label;
  const char *message;
  // Which part of the answer is still filled when the other entry point fails.
  bool segmentsRead, temperaturesRead;
};

class QueryStep : public CamRamTest, public ::testing::WithParamInterface<FailingQueryStep> {};

TEST_P(QueryStep, FailureLeavesItsElementsZeroAndTheQueryGoesOn) {
  const FailingQueryStep &step = GetParam();
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 2);
  stage.sim(std::string("fault ") + step.entryPoint + " 0x80231234");
  std::vector<int32_t> answer;
  Outcome o = watch([&] { answer = query(); });
  ASSERT_EQ(answer.size(), 32u);
  EXPECT_EQ(segmentsOf(answer), step.segmentsRead ? (std::vector<int32_t>{0, 2, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                                  : std::vector<int32_t>(13, 0));
  EXPECT_EQ(answer[15], step.temperaturesRead ? 32 : 0);
  // Element 14 drifts between 25 and 29, so only whether it is nonzero is checked.
  EXPECT_EQ(answer[14] != 0, step.temperaturesRead);
  // Both SDK calls are made even when the first one fails.
  EXPECT_EQ(o.entryPoints(), (std::vector<std::string>{"Kavri_GetImageStruct", "Kavri_GetTemperature"}));
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "QryCamRam"}, {kFault, step.label}, {0, "QryCamRam successful\r\n"}}))
      << describe(o);
#ifndef _WIN32
  EXPECT_EQ(o.box, box(kQueryTitle, step.message));
#endif
}

// One case for each of the query's two SDK calls, named after the failing entry point.
INSTANTIATE_TEST_SUITE_P(
    Steps, QueryStep,
    ::testing::Values(FailingQueryStep{"Kavri_GetImageStruct", "---QryCamRam / GetImageStruct",
                                       "Kavri_GetImageStruct: 80231234\n", false, true},
                      FailingQueryStep{"Kavri_GetTemperature", "---QryCamRam / GetTemperature",
                                       "Kavri_GetTemperature: 80231234\n", true, false}),
    [](const ::testing::TestParamInfo<FailingQueryStep> &info) { return std::string(info.param.entryPoint); });

// A failed allocation leaves the array and the remembered size alone, so the
// next readout tries again.
TEST_F(CamRamTest, FailedAllocationIsReportedAndTriedAgain) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<std::vector<int16_t>> live = record(settings(), 1);
  query();
  // Scripted with "nth 1"; the second readout below succeeds, so only the first allocation fails.
  stage.sim("fault Kavri_AllocateBuffer 0x80231234 nth 1");
  jshortArray pixels = jni.newShorts(pixelCount(), 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = load(1, 1, pixels); });
  // LoadCamRam returns the SDK's own code here, and, unlike after a failed GetImage, logs no
  // "successful" record.
  EXPECT_EQ(result, kFaultCode);
  EXPECT_EQ(o.entryPoints(), std::vector<std::string>{"Kavri_AllocateBuffer"});
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "LoadCamRam"}, {kFault, "---LoadCamRam / AllocateBuffer"}})) << describe(o);
#ifndef _WIN32
  EXPECT_EQ(o.box, box(kLoadTitle, "Kavri_AllocateBuffer error: 80231234\nrequested size :8388608 loadsize"));
#endif
  EXPECT_EQ(jni.shorts(pixels), std::vector<int16_t>(pixelCount(), 0x1234));

  // The retry requests a buffer with -1 again, so the failed allocation left no number behind.
  o = watch([&] { result = load(1, 1, pixels); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(o.linesOf("Kavri_AllocateBuffer").size(), 1u);
  EXPECT_EQ(o.linesOf("Kavri_AllocateBuffer")[0].rfind("Kavri_AllocateBuffer bufferNumber=-1 ", 0), 0u);
  EXPECT_TRUE(jni.shorts(pixels) == live.at(0));
}

// A failed readout is reported and returned, and the array still receives
// the readout buffer: here the image read before.
TEST_F(CamRamTest, FailedReadoutIsReportedAndTheBufferStillCopied) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<std::vector<int16_t>> live = record(settings(), 2);
  query();
  jshortArray pixels = jni.newShorts(pixelCount());
  // This readout leaves image 1 in the readout buffer.
  ASSERT_EQ(load(1, 1, pixels), 0);
  stage.sim("fault Kavri_GetImage 0x80231234 nth 1");
  jshortArray second = jni.newShorts(pixelCount(), 0x1234);
  int32_t result = 0;
  Outcome o = watch([&] { result = load(1, 2, second); });
  EXPECT_EQ(result, kFaultCode);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "LoadCamRam"},
                                               {kFault, "---LoadCamRam / GetImage"},
                                               {0, "LoadCamRam successful\r\n"}}))
      << describe(o);
#ifndef _WIN32
  // `std::to_string` of the negative `kFaultCode` gives the same signed decimal the box shows.
  EXPECT_EQ(o.box, box(kLoadTitle, "GetImage error:" + std::to_string(kFaultCode) + "\nSegment: 1\nFirst/last Image number: 2"));
#endif
  // `second` receives the readout buffer as it stood, that is, image 1 read earlier, rather than
  // image 2.
  EXPECT_TRUE(jni.shorts(second) == live.at(0));
}

// ---- Without the SDK -----------------------------------------------------------------

TEST_F(CamRamTest, WithoutTheSdkNothingIsCalled) {
  stage.sim("trace on");
  // Before InitCamera the query answers 32 zeros and LoadCamRam returns kNotBound.
  EXPECT_EQ(query(), std::vector<int32_t>(32, 0));
  jshortArray pixels = jni.newShorts(16, 0x1234);
  EXPECT_EQ(load(1, 1, pixels), kNotBound);
  // The trace was on throughout, and it is empty, so no SDK entry point was called.
  EXPECT_EQ(stage.sim("trace get"), "");
  ASSERT_NO_FATAL_FAILURE(open());
  record(settings(), 1);
  ASSERT_EQ(release(), 0);
  // After ReleaseCamera both exports refuse in the same way, now with a pair of log records each.
  Outcome o = watch([&] {
    EXPECT_EQ(query(), std::vector<int32_t>(32, 0));
    EXPECT_EQ(load(1, 1, pixels), kNotBound);
  });
  EXPECT_TRUE(o.calls.empty()) << describe(o);
  EXPECT_EQ(o.records, (std::vector<LogRecord>{{0, "QryCamRam"},
                                               {kNotBound, "---QryCamRam / CameraSdkNotBound"},
                                               {0, "LoadCamRam"},
                                               {kNotBound, "---LoadCamRam / CameraSdkNotBound"}}))
      << describe(o);
  // The array is unchanged by every refused readout.
  EXPECT_EQ(jni.shorts(pixels), std::vector<int16_t>(16, 0x1234));
}

}  // namespace
