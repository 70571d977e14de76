// geometry.cpp - how the requested geometry becomes the camera's: the
// recorder memory's segments and the segment recorded into, binning, and the
// ROI, centred, snapped to the camera's granularity, applied, verified and
// written back into the settings array. All of it runs inside SetUpCamera.
#include <array>

#include "session.h"
#include "settings_elements.h"

namespace {

constexpr const char *SETUP_TITLE = "JNI Setup";

// Moves a first and last pixel onto the camera's grid: the first one past a
// multiple of the step, the last one onto a multiple.
void snapToStep(uint16_t &first, uint16_t &last, uint16_t step) {
  if (step <= 1) return;
  int32_t s = step;
  first = static_cast<uint16_t>((first / s) * s + 1);
  last = static_cast<uint16_t>((last / s) * s);
}

}  // namespace

// Divides the recorder memory by the layout code. Only a layout the camera
// took counts as applied: after a failure (no RAM size, or sizes refused) the
// next call tries again, and SetUpCamera answers the failure, since frames
// would otherwise go to another segment than the one asked for.
int32_t ApplySegmentLayout() {
  uint32_t ramSize = 0;
  uint16_t pageSize = 0;  // not needed: sizes are sent in the unit the RAM size comes in
  session.lastResult = sdk.Kavri_GetCameraRamSize(session.cameraHandle, &ramSize, &pageSize);
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---SetUpCamera / GetCameraRamSize");
    return session.lastResult;
  }
  const uint32_t quarter = ramSize >> 2;
  std::array<uint32_t, 4> sizes{};
  // Taken as unsigned, so that negative codes fall to the last case.
  switch (static_cast<uint32_t>(session.segmentLayout)) {
    case 1: sizes = {3 * quarter, quarter, 0, 0}; break;
    case 2: sizes = {2 * quarter, 2 * quarter, 0, 0}; break;
    case 3: sizes = {2 * quarter, quarter, quarter, 0}; break;
    case 4: sizes = {quarter, quarter, quarter, quarter}; break;
    default: sizes = {ramSize, 0, 0, 0}; break;
  }
  // The segment recorded into must exist in the new layout.
  switch (static_cast<uint32_t>(session.segmentLayout)) {
    case 1:
    case 2: if (session.activeSegment > 2) session.activeSegment = 1; break;
    case 3: if (session.activeSegment > 3) session.activeSegment = 1; break;
    case 4: if (session.activeSegment > 4) session.activeSegment = 1; break;
    default: session.activeSegment = 1; break;
  }
  session.lastResult = sdk.Kavri_SetCameraRamSegmentSize(session.cameraHandle, sizes.data());
  if (session.lastResult != 0) {
    writeLog(session.lastResult, "---SetUpCamera / SetCameraRamSegmentSize");
    return session.lastResult;
  }
  session.appliedSegmentLayout = session.segmentLayout;
  return 0;
}

// A failure to read or set the segment recorded into is answered likewise;
// a query that failed is made good by a set that succeeds.
int32_t ApplyActiveSegment() {
  uint16_t current = 0;
  session.lastResult = sdk.Kavri_GetActiveRamSegment(session.cameraHandle, &current);
  if (session.lastResult == 0) session.cameraActiveSegment = current;
  else writeLog(session.lastResult, "---SetUpCamera / GetActiveRamSegment");
  if (session.cameraActiveSegment != session.activeSegment)
    session.lastResult = sdk.Kavri_SetActiveRamSegment(session.cameraHandle, session.activeSegment);
  if (session.lastResult != 0) writeLog(session.lastResult, "---SetUpCamera / SetActiveRamSegment");
  // A failed query with nothing sent leaves the segment unknown: answered too.
  return session.lastResult;
}

std::optional<int32_t> ApplyBinning() {
  const CameraDescription &description = session.cameraDescription;
  if (description.maxHorzBinning <= 1 && description.maxVertBinning <= 1) return std::nullopt;
  uint16_t horz = 0, vert = 0;
  session.lastResult = sdk.Kavri_GetBinning(session.cameraHandle, &horz, &vert);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---SetUpCamera / GetBinning", SETUP_TITLE, "Kavri_GetBinning error: %lx\n",
               session.lastResult);
    return session.lastResult;
  }
  if (horz != session.binningHorz || vert != session.binningVert) {
    session.lastResult = sdk.Kavri_SetBinning(session.cameraHandle, static_cast<uint16_t>(session.binningHorz),
                                              static_cast<uint16_t>(session.binningVert));
    if (session.lastResult != 0) {
      reportStep(session.lastResult, "---SetUpCamera / SetBinning", SETUP_TITLE, "Kavri_SetBinning error: %lx\n",
                 session.lastResult);
      return session.lastResult;
    }
  }
  return std::nullopt;
}

// Centring first (when asked for by a non-zero ADC setting), then snapping,
// so a snapped ROI need not be exactly centred. Centring grows the ROI on the
// side with the larger margin until both margins equal the smaller one; it
// needs the binned sensor width, so a horizontal binning of 0 leaves the ROI
// uncentred.
void ShapeRoi() {
  if (session.adcSetting != 0 && session.binningHorz != 0) {
    int32_t width = session.maxWidth / session.binningHorz;
    int32_t leftMargin = session.roiX1 - 1;
    int32_t rightMargin = width - session.roiX2;
    if (leftMargin > rightMargin) session.roiX1 = static_cast<uint16_t>(width - session.roiX2 + 1);
    else if (leftMargin < rightMargin) session.roiX2 = static_cast<uint16_t>(width - session.roiX1 + 1);
  }
  snapToStep(session.roiX1, session.roiX2, session.cameraDescription.roiHorzStep);
  snapToStep(session.roiY1, session.roiY2, session.cameraDescription.roiVertStep);
}

// Sends the shaped ROI where the camera's differs, verifies it and writes it
// back into elements 9 to 12. A failed query or send ends SetUpCamera with
// the SDK's code: the camera is then neither armed nor given a buffer.
std::optional<int32_t> ApplyRoi(std::span<int32_t, SETTINGS_COUNT> settings) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  session.lastResult = sdk.Kavri_GetROI(session.cameraHandle, &x1, &y1, &x2, &y2);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---SetUpCamera / GetROI", "Auto-Exposure", "Kavri_GetROI error: %lx\n",
               session.lastResult);
    return session.lastResult;
  }
  if (x1 == session.roiX1 && y1 == session.roiY1 && x2 == session.roiX2 && y2 == session.roiY2) return std::nullopt;

  session.lastResult = sdk.Kavri_SetROI(session.cameraHandle, session.roiX1, session.roiY1, session.roiX2, session.roiY2);
  if (session.lastResult != 0) {
    reportStep(session.lastResult, "---SetUpCamera / SetROI", SETUP_TITLE, "Kavri_SetROI error: %lx\n x1%d:x2%d:y1%d:y2%d",
               session.lastResult, session.roiX1, session.roiX2, session.roiY1, session.roiY2);
    return session.lastResult;
  }
  session.lastResult = sdk.Kavri_GetROI(session.cameraHandle, &x1, &y1, &x2, &y2);
  if (x1 != session.roiX1 || y1 != session.roiY1 || x2 != session.roiX2 || y2 != session.roiY2) {
    formatReport("Kavri_SetROI error: %lx\n x1=%d:x2=%d:y1=%d:y2=%d\n realx1=%d:x2=%d:y1=%d:y2=%d", session.lastResult,
                 session.roiX1, session.roiX2, session.roiY1, session.roiY2, x1, x2, y1, y2);
    showReport(SETUP_TITLE);
    return RESULT_ROI_MISMATCH;
  }
  settings[ROI_X1] = session.roiX1;
  settings[ROI_X2] = session.roiX2;
  settings[ROI_Y1] = session.roiY1;
  settings[ROI_Y2] = session.roiY2;
  return std::nullopt;
}
