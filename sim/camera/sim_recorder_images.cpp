// sim_recorder_images.cpp - entry points: images in the recorder memory (what
// each segment holds). Reading an image back, Kavri_GetImage, is a buffer
// call (sim_buffers.cpp).
#include <cstddef>
#include <cstdint>

#include "sim_camera.h"

namespace sim {
namespace sdk {

using namespace camera;

// ---- Entry points: images in the recorder memory ------------------------------------------

int32_t Kavri_GetImageStruct(KavriHandle h, void *info) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(info != nullptr, SIM_ERR_INVALID_PARAMETER);
  // The outer record and each embedded segment record must carry exactly the expected size before
  // anything is written.
  SIM_REQUIRE(Get16(info, 0) == KAVRI_IMAGE_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  char *bytes = static_cast<char *>(info);
  // Every embedded size field is checked before any segment is filled, so a mismatch in the last
  // one still leaves all the earlier records untouched.
  for (size_t offset : kSegmentInfoOffsets)
    SIM_REQUIRE(Get16(bytes + offset, 0) == KAVRI_SEGMENT_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  for (int i = 0; i < kSegmentCount; ++i) FillSegmentInfo(bytes + kSegmentInfoOffsets[i], cam.segments[i]);
  return 0;
}

int32_t Kavri_GetSegmentStruct(KavriHandle h, uint16_t segment, void *info) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  // Segments are numbered from 1 at this interface but stored from index 0, hence segment - 1
  // below; 0 and values above kSegmentCount are refused.
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(info != nullptr, SIM_ERR_INVALID_PARAMETER);
  SIM_REQUIRE(Get16(info, 0) == KAVRI_SEGMENT_INFO_SIZE, SIM_ERR_WRONG_STRUCT_SIZE);
  FillSegmentInfo(info, cam.segments[segment - 1]);
  return 0;
}

int32_t Kavri_GetSegmentImageSettings(KavriHandle h, uint16_t segment, uint16_t *width, uint16_t *height,
                                      uint16_t *binHorz, uint16_t *binVert) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  SIM_REQUIRE(width != nullptr && height != nullptr && binHorz != nullptr && binVert != nullptr,
              SIM_ERR_INVALID_PARAMETER);
  // A segment with no recorded format reports width, height and both binnings as 0 instead of
  // returning an error.
  const auto &format = cam.segments[segment - 1].format;
  *width = format ? format->width() : 0;
  *height = format ? format->height() : 0;
  *binHorz = format ? format->binH : 0;
  *binVert = format ? format->binV : 0;
  return 0;
}

int32_t Kavri_GetNumberOfImagesInSegment(KavriHandle h, uint16_t segment, uint32_t *validImages,
                                         uint32_t *maxImages) {
  SIM_LOCK;
  SIM_REQUIRE_OPEN(h);
  SIM_REQUIRE(segment >= 1 && segment <= kSegmentCount, SIM_ERR_SEGMENT);
  // validImages is the count the segment holds now; maxImages comes from SegmentCapacity for that
  // same segment.
  SIM_REQUIRE(validImages != nullptr && maxImages != nullptr, SIM_ERR_INVALID_PARAMETER);
  *validImages = cam.segments[segment - 1].valid;
  *maxImages = SegmentCapacity(cam.segments[segment - 1]);
  return 0;
}

}  // namespace sdk
}  // namespace sim
