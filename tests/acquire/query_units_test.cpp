// QryCamRam's arithmetic through the camera SDK table seam: values at the
// ends of their types, which the simulated camera never reports.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "session.h"

namespace {

int16_t temperatures[3];
bool recordSizesSet = false;

int32_t KAVRI_CALL fakeGetImageStruct(KavriHandle, void *record) {
  auto *info = static_cast<CameraImageInfo *>(record);
  recordSizesSet = info->structSize == KAVRI_IMAGE_INFO_SIZE;
  // The &= means any segment entry with the wrong size clears the flag, even if the record's own
  // size was right.
  for (const SegmentInfo &segment : info->segments) recordSizesSet &= segment.structSize == KAVRI_SEGMENT_INFO_SIZE;
  info->segments[0].width = 2048, info->segments[0].height = 1024, info->segments[0].validImageCount = 7;
  // Segment 2 holds values at the ends of their ranges: 65535 and 40000 would turn negative if
  // read as signed 16-bit numbers, and 3000000000 does not fit in int32_t.
  info->segments[2].width = 65535, info->segments[2].height = 40000, info->segments[2].validImageCount = 3000000000u;
  return 0;
}
int32_t KAVRI_CALL fakeGetTemperature(KavriHandle, int16_t *sensor, int16_t *camera, int16_t *power) {
  *sensor = temperatures[0], *camera = temperatures[1], *power = temperatures[2];
  return 0;
}

class Query : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting the table leaves every entry but the two fakes null, so QryCamRam can reach only
    // these.
    sdk = CameraSdkTable{};
    sdk.Kavri_GetImageStruct = fakeGetImageStruct;
    sdk.Kavri_GetTemperature = fakeGetTemperature;
    // Without sdkBound, QryCamRam returns all zeros without calling the table.
    session.sdkBound = true;
    // This clears the segment values that an earlier test's query stored.
    session.imageInfo = CameraImageInfo{};
  }
  std::array<int32_t, QRY_RESULT_COUNT> query() {
    std::array<int32_t, QRY_RESULT_COUNT> result;
    // The -99 fill makes any element that QryCamRam leaves unwritten show up, because zero is
    // itself an expected value.
    result.fill(-99);
    QryCamRam(result);
    return result;
  }
};

TEST_F(Query, SegmentValuesAreZeroExtendedAndTheCountKeptWhole) {
  temperatures[0] = 0, temperatures[1] = 0, temperatures[2] = 0;
  std::array<int32_t, QRY_RESULT_COUNT> answer = query();
  EXPECT_TRUE(recordSizesSet) << "the record and its four entries carry their sizes";
  // Element 0 is 0, then each of the four segments takes three elements: count, width and height.
  // Segment 2's count is expected as the bit pattern of 3000000000 cast to int32_t.
  std::vector<int32_t> segments(answer.begin(), answer.begin() + 13);
  EXPECT_EQ(segments, (std::vector<int32_t>{0, 7, 2048, 1024, 0, 0, 0, static_cast<int32_t>(3000000000u), 65535, 40000,
                                            0, 0, 0}));
  // Elements 16 onward must be zero, not -99, so QryCamRam writes every element.
  EXPECT_EQ(std::vector<int32_t>(answer.begin() + 16, answer.end()), std::vector<int32_t>(16, 0));
}

TEST_F(Query, SensorTemperatureInTenthsIsTruncatedTowardZeroAndTheOthersSignExtended) {
  struct Case {
    int16_t sensor, camera, power;
    int32_t expected[3];
  };
  // The sensor value is divided by ten with truncation toward zero: -125 gives -12, -9 gives 0,
  // and -32768 gives -3276. Camera and power come through unchanged with their sign.
  for (const Case &c : {Case{-125, 25, 32, {-12, 25, 32}}, Case{255, -3, 40, {25, -3, 40}},
                        Case{-9, -32768, 0, {0, -32768, 0}}, Case{32767, 32767, -1, {3276, 32767, -1}},
                        Case{-32768, 0, 0, {-3276, 0, 0}}}) {
    temperatures[0] = c.sensor, temperatures[1] = c.camera, temperatures[2] = c.power;
    std::array<int32_t, QRY_RESULT_COUNT> answer = query();
    // Elements 13, 14 and 15 hold sensor, camera and power.
    EXPECT_EQ((std::vector<int32_t>{answer[13], answer[14], answer[15]}),
              (std::vector<int32_t>(c.expected, c.expected + 3)))
        << "sensor " << c.sensor;
  }
}

}  // namespace
