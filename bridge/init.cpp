// init.cpp - opening and describing the camera.
//
// InitCamera starts the log, releases what an earlier call left open, binds
// both vendor libraries from the library's own directory (the converter only
// once per process), opens the camera with that directory current, resets it,
// reads its description and type, and sets the SDK's time-outs. The first
// failing step ends the sequence; its code goes to element 0 of the result.
#include <algorithm>
#include <cstring>

#include "session.h"

namespace {

constexpr const char *LIBRARY_FILE_NAME = "VizodozuCameraNative.dll";
constexpr const char *LOG_BASE_NAME = "VizodozuCameraNative";

using Result = std::span<int32_t, INIT_RESULT_COUNT>;
using PathBuffer = std::array<char, PATH_CHARS>;

// "%s<fileName>" into a path buffer, refusing what would not fit.
uint32_t vendorPath(PathBuffer &path, const char *directory, const char *fileName) {
  if (std::strlen(directory) + std::strlen(fileName) >= PATH_CHARS) return ERROR_FILENAME_EXCED_RANGE;
  wsprintfA(path.data(), "%s%s", directory, fileName);
  return 0;
}

// Opens the camera while the library's directory is current, and makes the
// caller's directory current again right after, whatever the open answered.
// A current directory too long to be saved is left alone, so that it is
// never lost.
// A failed open leaves no handle behind, whatever the SDK wrote.
int32_t openCameraIn(const char *directory) {
  PathBuffer savedDirectory;
  DWORD length = GetCurrentDirectoryA(PATH_CHARS, savedDirectory.data());
  bool canRestore = length > 0 && length < PATH_CHARS;
  if (canRestore) SetCurrentDirectoryA(directory);
  session.cameraHandle = nullptr;
  int32_t result = sdk.Kavri_OpenCamera(&session.cameraHandle, 0);
  if (canRestore) SetCurrentDirectoryA(savedDirectory.data());
  if (result != 0) session.cameraHandle = nullptr;
  return result;
}

// What an earlier InitCamera left (an open camera, or the SDK of a failed
// open) is released first, so that the library never holds a second
// reference to the SDK and never opens over a handle it would lose. False,
// with the code in lastResult, when the camera could not be released: it
// stays open and usable as it was.
bool releaseEarlierCamera() {
  if (session.cameraHandle == nullptr && session.sdkModule == nullptr) return true;
  const int32_t released = ReleaseCamera();
  if (session.cameraHandle == nullptr) return true;
  session.lastResult = released;
  return false;
}

// Each step stores its result in lastResult; a failing one logs its label and
// formats its message, and the sequence ends there.
bool stepFailed(const char *label, const char *format) {
  if (session.lastResult == 0) return false;
  writeLog(session.lastResult, label);
  formatReport(format, session.lastResult);
  return true;
}

void describeCamera(Result result) {
  const CameraDescription &description = session.cameraDescription;
  session.maxWidth = description.maxWidth;
  result[1] = description.maxWidth;
  result[2] = description.maxHeight;
  result[3] = description.doubleImageSupport;
  result[4] = description.adcCount;
  result[5] = CountConversionFactors(description);
  result[6] = description.maxHorzBinning;
  result[7] = description.maxVertBinning;
  result[8] = description.roiHorzStep;
  result[9] = description.roiVertStep;
  result[10] = description.minCoolingSetpoint;
  result[11] = description.maxCoolingSetpoint;
  result[12] = description.defaultCoolingSetpoint;
}

void describeCameraType(Result result) {
  result[13] = session.cameraTypeRecord.cameraType;
  result[14] = static_cast<int32_t>(session.cameraTypeRecord.serialNumber);
  result[15] = (session.cameraDescription.sensorType & 1) ? 1 : 0;
  result[16] = session.cameraDescription.bitDepth;
}

void runInitSteps(Result result, const char *directory) {
  PathBuffer path;
  TimeoutValues timeouts = {{200, 5000, 2500}};

  if (session.lastResult == 0) session.lastResult = static_cast<int32_t>(vendorPath(path, directory, "Ymra_cam.dll"));
  if (session.lastResult == 0) session.lastResult = static_cast<int32_t>(LoadCameraSdk(path.data()));
  if (stepFailed("---InitCamera / getKessa", "Can not load Ymra_cam.dll: %lx\n")) return;

  // The converter stays loaded from its first binding on (its tables live
  // in it): bound once, not loaded again.
  if (!session.converterBound) {
    session.lastResult = static_cast<int32_t>(vendorPath(path, directory, "kavricnv.dll"));
    if (session.lastResult == 0) session.lastResult = static_cast<int32_t>(LoadConvertDll(path.data()));
    if (stepFailed("---InitCamera / LoadConvertDll", "Can not load kavricnv.dll: %lx\n")) return;
  }

  session.lastResult = openCameraIn(directory);
  if (stepFailed("---InitCamera / OpenCamera", "Kavri_OpenCamera error: %lx\n")) return;

  session.cameraDescription.structSize = KAVRI_DESCRIPTION_SIZE;
  session.lastResult = sdk.Kavri_ResetSettingsToDefault(session.cameraHandle);
  if (stepFailed("---InitCamera / ResetSettingsToDefault", "Kavri_ResetToDefault Error return: %lx\n")) return;
  // The camera is at its defaults now, whatever was sent to it before: the
  // first pixel rate and cooling request after this must be sent. The
  // segment layout stays remembered, since sending it again may clear
  // recorded images.
  session.appliedPixelRateIndex.reset();
  session.appliedCoolingSetpoint.reset();

  session.lastResult = sdk.Kavri_GetCameraDescription(session.cameraHandle, &session.cameraDescription);
  if (stepFailed("---InitCamera / GetCameraDescription", "Kavri_GetCameraDescription Error return: %lx\n")) return;
  describeCamera(result);

  session.cameraTypeRecord.structSize = KAVRI_CAMERA_TYPE_SIZE;
  session.lastResult = sdk.Kavri_GetCameraType(session.cameraHandle, &session.cameraTypeRecord);
  if (stepFailed("---InitCamera / GetCameraType", "Kavri_GetCameraType Error return: %lx\n")) return;
  describeCameraType(result);

  session.lastResult = sdk.Kavri_SetTimeouts(session.cameraHandle, &timeouts, KAVRI_TIMEOUTS_SIZE);
  stepFailed("---InitCamera / SetTimeouts", "Kavri_SetTimeouts Error return: %lx\n");
}

}  // namespace

// Cut before the library's own file name, spelled exactly so: the one name the
// library knows itself by. A path that does not fit could be cut anywhere, so
// it gives no directory either.
uint32_t LibraryDirectory(HMODULE module, std::span<char, PATH_CHARS> directory) {
  directory[0] = '\0';
  PathBuffer modulePath;
  DWORD length = GetModuleFileNameA(module, modulePath.data(), PATH_CHARS);
  if (length == 0 || length >= PATH_CHARS) return ERROR_FILENAME_EXCED_RANGE;
  char *fileName = std::strstr(modulePath.data(), LIBRARY_FILE_NAME);
  if (fileName == nullptr) return ERROR_MOD_NOT_FOUND;
  *fileName = '\0';
  std::memcpy(directory.data(), modulePath.data(), static_cast<size_t>(fileName - modulePath.data()) + 1);
  return 0;
}

// The conversion factors end at the first 0 entry, or where the record's room
// for them ends.
int32_t CountConversionFactors(const CameraDescription &description) {
  const auto &factors = description.conversionFactors;
  return static_cast<int32_t>(std::find(std::begin(factors), std::end(factors), 0) - std::begin(factors));
}

void InitCamera(Result result) {
  std::fill(result.begin(), result.end(), 0);
  HMODULE module = GetModuleHandleA(LIBRARY_FILE_NAME);
  startLog(LOG_BASE_NAME, module);
  writeLog(0, "InitCamera");

  if (!releaseEarlierCamera()) {
    writeLog(session.lastResult, "---InitCamera / ReleaseCamera");
    formatReport("Can not release the open camera: %lx\n", session.lastResult);
  } else {
    // Without a directory the camera SDK cannot be found: that is reported
    // as its binding failing with the Windows code of the reason.
    PathBuffer directory{};
    session.lastResult = static_cast<int32_t>(LibraryDirectory(module, directory));
    runInitSteps(result, directory.data());
  }

  result[0] = session.lastResult;
  if (session.lastResult != 0) {
    showReport("JNI camera initialization");
    writeLog(session.lastResult, "InitCamera failed\r\n");
  } else {
    writeLog(0, "InitCamera successful\r\n");
  }
}
