/* init.c - opening and describing the camera.
 *
 * InitCamera starts the log, binds both vendor libraries from the library's
 * own directory, opens the camera with that directory current, resets it,
 * reads its description and type, and sets the SDK's time-outs. The first
 * failing step ends the sequence; its code goes to element 0 of the result.
 */
#include <string.h>

#include "session.h"

#define LIBRARY_FILE_NAME "VizodozuCameraNative.dll"
#define LOG_BASE_NAME "VizodozuCameraNative"

/* The library's directory with its trailing separator, cut from the module
 * path before the library's own file name. Answers a Windows error code when
 * there is none to be had: the path does not fit (the library was loaded from
 * too deep a folder) or does not hold the file name (loaded under another
 * name). Either way no camera is opened. */
static uint32_t libraryDirectory(HMODULE module, char *directory) {
  char modulePath[PATH_CHARS];
  char *fileName;
  DWORD length = GetModuleFileNameA(module, modulePath, PATH_CHARS);
  if (length == 0 || length >= PATH_CHARS) return ERROR_FILENAME_EXCED_RANGE;
  fileName = strstr(modulePath, LIBRARY_FILE_NAME);
  if (fileName == NULL) return ERROR_MOD_NOT_FOUND;
  *fileName = '\0';
  strcpy(directory, modulePath);
  return 0;
}

/* "%s<fileName>" into a path buffer, refusing what would not fit. */
static uint32_t vendorPath(char *path, const char *directory, const char *fileName) {
  if (strlen(directory) + strlen(fileName) >= PATH_CHARS) return ERROR_FILENAME_EXCED_RANGE;
  wsprintfA(path, "%s%s", directory, fileName);
  return 0;
}

static int32_t countConversionFactors(const CameraDescription *description) {
  int32_t count = 0;
  size_t room = sizeof description->conversionFactors / sizeof description->conversionFactors[0];
  while ((size_t)count < room && description->conversionFactors[count] != 0) count++;
  return count;
}

/* Opens the camera while the library's directory is current, and makes the
 * caller's directory current again right after, whatever the open answered.
 * A current directory too long to be saved is left alone, so that it is
 * never lost. */
static int32_t openCameraIn(const char *directory) {
  char savedDirectory[PATH_CHARS];
  DWORD length = GetCurrentDirectoryA(PATH_CHARS, savedDirectory);
  int canRestore = length > 0 && length < PATH_CHARS;
  int32_t result;
  if (canRestore) SetCurrentDirectoryA(directory);
  result = sdk.Kavri_OpenCamera(&session.cameraHandle, 0);
  if (canRestore) SetCurrentDirectoryA(savedDirectory);
  return result;
}

/* Each step stores its result in lastResult; a failing one logs its label and
 * formats its message, and the sequence ends there. */
static int stepFailed(const char *label, const char *format) {
  if (session.lastResult == 0) return 0;
  writeLog(session.lastResult, label);
  formatReport(format, session.lastResult);
  return 1;
}

static void describeCamera(int32_t result[INIT_RESULT_COUNT]) {
  const CameraDescription *description = &session.cameraDescription;
  session.maxWidth = description->maxWidth;
  result[1] = description->maxWidth;
  result[2] = description->maxHeight;
  result[3] = description->doubleImageSupport;
  result[4] = description->adcCount;
  result[5] = countConversionFactors(description);
  result[6] = description->maxHorzBinning;
  result[7] = description->maxVertBinning;
  result[8] = description->roiHorzStep;
  result[9] = description->roiVertStep;
  result[10] = description->minCoolingSetpoint;
  result[11] = description->maxCoolingSetpoint;
  result[12] = description->defaultCoolingSetpoint;
}

static void describeCameraType(int32_t result[INIT_RESULT_COUNT]) {
  result[13] = session.cameraTypeRecord.cameraType;
  result[14] = (int32_t)session.cameraTypeRecord.serialNumber;
  result[15] = (session.cameraDescription.sensorType & 1) ? 1 : 0;
  result[16] = session.cameraDescription.bitDepth;
}

static void runInitSteps(int32_t result[INIT_RESULT_COUNT], const char *directory) {
  char path[PATH_CHARS];
  TimeoutValues timeouts = {{200, 5000, 2500}};

  if (session.lastResult == 0) session.lastResult = (int32_t)vendorPath(path, directory, "Ymra_cam.dll");
  if (session.lastResult == 0) session.lastResult = (int32_t)LoadCameraSdk(path);
  if (stepFailed("---InitCamera / getKessa", "Can not load Ymra_cam.dll: %lx\n")) return;

  session.lastResult = (int32_t)vendorPath(path, directory, "kavricnv.dll");
  if (session.lastResult == 0) session.lastResult = (int32_t)LoadConvertDll(path);
  if (stepFailed("---InitCamera / LoadConvertDll", "Can not load kavricnv.dll: %lx\n")) return;

  session.lastResult = openCameraIn(directory);
  if (stepFailed("---InitCamera / OpenCamera", "Kavri_OpenCamera error: %lx\n")) return;

  session.cameraDescription.structSize = KAVRI_DESCRIPTION_SIZE;
  session.lastResult = sdk.Kavri_ResetSettingsToDefault(session.cameraHandle);
  if (stepFailed("---InitCamera / ResetSettingsToDefault", "Kavri_ResetToDefault Error return: %lx\n")) return;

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

void InitCamera(int32_t result[INIT_RESULT_COUNT]) {
  char directory[PATH_CHARS];
  HMODULE module;

  memset(result, 0, INIT_RESULT_COUNT * sizeof result[0]);
  module = GetModuleHandleA(LIBRARY_FILE_NAME);
  startLog(LOG_BASE_NAME, module);
  writeLog(0, "InitCamera");

  /* Without a directory the camera SDK cannot be found: that is reported as
   * its binding failing with the Windows code of the reason. */
  directory[0] = '\0';
  session.lastResult = (int32_t)libraryDirectory(module, directory);
  runInitSteps(result, directory);

  result[0] = session.lastResult;
  if (session.lastResult != 0) {
    showReport("JNI camera initialization");
    writeLog(session.lastResult, "InitCamera failed\r\n");
  } else {
    writeLog(0, "InitCamera successful\r\n");
  }
}
