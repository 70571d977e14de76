// vendor_api.h - the call contract of the two camera-maker libraries.
//
// The camera SDK (Ymra_cam.dll) and the converter (kavricnv.dll) are loaded at
// run time and reached only through the entry points listed here. This folder
// sits below the library and both stand-ins: all three include it, and it
// includes nothing of theirs. Each list entry is
// X(name, stackBytes, parameters, argumentNames):
//   - the entries appear in the order in which the library binds them;
//   - stackBytes is what the arguments take on the 32-bit stdcall stack (every
//     argument 4 bytes, a double 8); it is the "@N" of the decorated symbol that
//     a stand-in built for 32-bit Windows exports under its plain name;
//   - every camera SDK entry point except Kavri_OpenCamera takes the camera
//     handle first; every entry point returns a 32-bit result, 0 for success,
//     except the three CREATE_*LUT_EX, which return a table handle (0 = none).
//
// Handles, buffer addresses and event handles are pointer-sized. 16-bit values
// passed by value carry the low 16 bits of what the caller holds.
//
// The lists stay macros: cmake/VendorExports.cmake reads them to write the
// stand-ins' export tables, and the library, the stand-ins and the tests
// expand them into tables, declarations and type checks.
#pragma once

#include <cstddef>
#include <cstdint>

// The vendor entry points are stdcall on 32-bit Windows; x86-64 Windows and
// Linux have one calling convention, and the same names and arguments.
#if defined(_WIN32) && defined(__i386__)
#define KAVRI_CALL __stdcall
#else
#define KAVRI_CALL
#endif

using KavriHandle = void *;  // opaque camera handle written by Kavri_OpenCamera
using KavriEvent = void *;   // event handle of an SDK buffer (platform event)
using KavriLut = void *;     // converter lookup-table handle

// Record sizes the caller writes into the leading structSize field.
inline constexpr uint16_t KAVRI_DESCRIPTION_SIZE = 436;
inline constexpr uint16_t KAVRI_CAMERA_TYPE_SIZE = 1364;
inline constexpr uint16_t KAVRI_IMAGE_INFO_SIZE = 2244;
inline constexpr uint16_t KAVRI_SEGMENT_INFO_SIZE = 108;
inline constexpr uint16_t KAVRI_TIMEOUTS_SIZE = 12;

// ---- Records exchanged with the camera SDK by address ----------------------
// Little-endian, at fixed byte offsets; the leading structSize is set by the
// caller. Fields named reserved belong to the SDK.

struct CameraDescription {
  uint16_t structSize;              //   0: KAVRI_DESCRIPTION_SIZE
  uint16_t sensorType;              //   2: bit 0 set = colour sensor
  uint16_t reserved4;
  uint16_t maxWidth;                //   6: full sensor width, pixels
  uint16_t maxHeight;               //   8: full sensor height, pixels
  uint16_t reserved10[2];
  uint16_t bitDepth;                //  14: bits per pixel; largest count 2^bitDepth - 1
  uint16_t maxHorzBinning;          //  16
  uint16_t reserved18;
  uint16_t maxVertBinning;          //  20
  uint16_t reserved22;
  uint16_t roiHorzStep;             //  24: horizontal ROI granularity, pixels
  uint16_t roiVertStep;             //  26: vertical ROI granularity, pixels
  uint16_t adcCount;                //  28: number of ADCs
  uint16_t reserved30;
  uint32_t pixelRates[24];          //  32: selectable pixel rates, Hz; 0 = no rate
  uint16_t conversionFactors[47];   // 128: selectable conversion factors, ends at the first 0
  uint16_t doubleImageSupport;      // 222: non-zero = double image mode offered
  int16_t minCoolingSetpoint;       // 224
  int16_t maxCoolingSetpoint;       // 226
  int16_t defaultCoolingSetpoint;   // 228: negative = the camera is cooled
  uint16_t reserved230[2];
  uint16_t colorPattern;            // 234: low 4 bits select the colour-filter pattern 1..4
  uint8_t reserved236[200];
};

struct CameraTypeRecord {
  uint16_t structSize;              //   0: KAVRI_CAMERA_TYPE_SIZE
  uint16_t cameraType;              //   2: camera model code
  uint16_t reserved4[2];
  uint32_t serialNumber;            //   8
  uint8_t reserved12[1352];
};

struct SegmentInfo {
  uint16_t structSize;              //   0: KAVRI_SEGMENT_INFO_SIZE
  uint16_t width;                   //   2: width of the stored images, pixels
  uint16_t height;                  //   4: height of the stored images, pixels
  uint16_t reserved6[7];
  uint32_t validImageCount;         //  20: images stored in the segment
  uint8_t reserved24[84];
};

struct CameraImageInfo {
  uint16_t structSize;              //   0: KAVRI_IMAGE_INFO_SIZE
  uint16_t reserved2;
  SegmentInfo segments[4];          //   4: recorder-memory segments 1..4
  uint8_t reserved436[1808];
};

struct TimeoutValues {
  uint32_t values[3];               // milliseconds, in the SDK's order
};

static_assert(sizeof(CameraDescription) == KAVRI_DESCRIPTION_SIZE, "CameraDescription layout");
static_assert(offsetof(CameraDescription, sensorType) == 2, "sensorType offset");
static_assert(offsetof(CameraDescription, maxWidth) == 6, "maxWidth offset");
static_assert(offsetof(CameraDescription, maxHeight) == 8, "maxHeight offset");
static_assert(offsetof(CameraDescription, bitDepth) == 14, "bitDepth offset");
static_assert(offsetof(CameraDescription, maxHorzBinning) == 16, "maxHorzBinning offset");
static_assert(offsetof(CameraDescription, maxVertBinning) == 20, "maxVertBinning offset");
static_assert(offsetof(CameraDescription, roiHorzStep) == 24, "roiHorzStep offset");
static_assert(offsetof(CameraDescription, roiVertStep) == 26, "roiVertStep offset");
static_assert(offsetof(CameraDescription, adcCount) == 28, "adcCount offset");
static_assert(offsetof(CameraDescription, pixelRates) == 32, "pixelRates offset");
static_assert(offsetof(CameraDescription, conversionFactors) == 128, "conversionFactors offset");
static_assert(offsetof(CameraDescription, doubleImageSupport) == 222, "doubleImageSupport offset");
static_assert(offsetof(CameraDescription, minCoolingSetpoint) == 224, "minCoolingSetpoint offset");
static_assert(offsetof(CameraDescription, maxCoolingSetpoint) == 226, "maxCoolingSetpoint offset");
static_assert(offsetof(CameraDescription, defaultCoolingSetpoint) == 228, "defaultCoolingSetpoint offset");
static_assert(offsetof(CameraDescription, colorPattern) == 234, "colorPattern offset");
static_assert(sizeof(CameraTypeRecord) == KAVRI_CAMERA_TYPE_SIZE, "CameraTypeRecord layout");
static_assert(offsetof(CameraTypeRecord, cameraType) == 2, "cameraType offset");
static_assert(offsetof(CameraTypeRecord, serialNumber) == 8, "serialNumber offset");
static_assert(sizeof(SegmentInfo) == KAVRI_SEGMENT_INFO_SIZE, "SegmentInfo layout");
static_assert(offsetof(SegmentInfo, width) == 2, "width offset");
static_assert(offsetof(SegmentInfo, height) == 4, "height offset");
static_assert(offsetof(SegmentInfo, validImageCount) == 20, "validImageCount offset");
static_assert(sizeof(CameraImageInfo) == KAVRI_IMAGE_INFO_SIZE, "CameraImageInfo layout");
static_assert(offsetof(CameraImageInfo, segments) == 4, "segments offset");
static_assert(sizeof(TimeoutValues) == KAVRI_TIMEOUTS_SIZE, "TimeoutValues layout");

// The 87 camera SDK entry points, in binding order. All but the last are
// required; Kavri_CamLinkSetImageParameters is optional.
#define KAVRI_SDK_ENTRY_POINTS(X) \
  X(Kavri_GetGeneral, 8, (KavriHandle cam, void *general), (cam, general)) \
  X(Kavri_GetCameraType, 8, (KavriHandle cam, void *cameraType), (cam, cameraType)) \
  X(Kavri_GetCameraHealthStatus, 16, (KavriHandle cam, uint32_t *warnings, uint32_t *errors, uint32_t *status), (cam, warnings, errors, status)) \
  X(Kavri_ResetSettingsToDefault, 4, (KavriHandle cam), (cam)) \
  X(Kavri_InitiateSelftestProcedure, 4, (KavriHandle cam), (cam)) \
  X(Kavri_GetTemperature, 16, (KavriHandle cam, int16_t *sensorTemp, int16_t *cameraTemp, int16_t *powerTemp), (cam, sensorTemp, cameraTemp, powerTemp)) \
  X(Kavri_GetSensorStruct, 8, (KavriHandle cam, void *sensor), (cam, sensor)) \
  X(Kavri_SetSensorStruct, 8, (KavriHandle cam, void *sensor), (cam, sensor)) \
  X(Kavri_GetCameraDescription, 8, (KavriHandle cam, void *description), (cam, description)) \
  X(Kavri_GetSensorFormat, 8, (KavriHandle cam, uint16_t *format), (cam, format)) \
  X(Kavri_SetSensorFormat, 8, (KavriHandle cam, uint16_t format), (cam, format)) \
  X(Kavri_GetSizes, 20, (KavriHandle cam, uint16_t *width, uint16_t *height, uint16_t *maxWidth, uint16_t *maxHeight), (cam, width, height, maxWidth, maxHeight)) \
  X(Kavri_GetROI, 20, (KavriHandle cam, uint16_t *x1, uint16_t *y1, uint16_t *x2, uint16_t *y2), (cam, x1, y1, x2, y2)) \
  X(Kavri_SetROI, 20, (KavriHandle cam, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2), (cam, x1, y1, x2, y2)) \
  X(Kavri_GetBinning, 12, (KavriHandle cam, uint16_t *horz, uint16_t *vert), (cam, horz, vert)) \
  X(Kavri_SetBinning, 12, (KavriHandle cam, uint16_t horz, uint16_t vert), (cam, horz, vert)) \
  X(Kavri_GetPixelRate, 8, (KavriHandle cam, uint32_t *rate), (cam, rate)) \
  X(Kavri_SetPixelRate, 8, (KavriHandle cam, uint32_t rate), (cam, rate)) \
  X(Kavri_GetConversionFactor, 8, (KavriHandle cam, uint16_t *factor), (cam, factor)) \
  X(Kavri_SetConversionFactor, 8, (KavriHandle cam, uint16_t factor), (cam, factor)) \
  X(Kavri_GetDoubleImageMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetDoubleImageMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetADCOperation, 8, (KavriHandle cam, uint16_t *operation), (cam, operation)) \
  X(Kavri_SetADCOperation, 8, (KavriHandle cam, uint16_t operation), (cam, operation)) \
  X(Kavri_GetIRSensitivity, 8, (KavriHandle cam, uint16_t *sensitivity), (cam, sensitivity)) \
  X(Kavri_SetIRSensitivity, 8, (KavriHandle cam, uint16_t sensitivity), (cam, sensitivity)) \
  X(Kavri_GetCoolingSetpointTemperature, 8, (KavriHandle cam, int16_t *setpoint), (cam, setpoint)) \
  X(Kavri_SetCoolingSetpointTemperature, 8, (KavriHandle cam, int16_t setpoint), (cam, setpoint)) \
  X(Kavri_GetOffsetMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetOffsetMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetTimingStruct, 8, (KavriHandle cam, void *timing), (cam, timing)) \
  X(Kavri_SetTimingStruct, 8, (KavriHandle cam, void *timing), (cam, timing)) \
  X(Kavri_GetDelayExposureTime, 20, (KavriHandle cam, uint32_t *delay, uint32_t *exposure, uint16_t *delayTimebase, uint16_t *exposureTimebase), (cam, delay, exposure, delayTimebase, exposureTimebase)) \
  X(Kavri_SetDelayExposureTime, 20, (KavriHandle cam, uint32_t delay, uint32_t exposure, uint16_t delayTimebase, uint16_t exposureTimebase), (cam, delay, exposure, delayTimebase, exposureTimebase)) \
  X(Kavri_GetDelayExposureTimeTable, 24, (KavriHandle cam, uint32_t *delays, uint32_t *exposures, uint16_t *delayTimebase, uint16_t *exposureTimebase, uint16_t count), (cam, delays, exposures, delayTimebase, exposureTimebase, count)) \
  X(Kavri_SetDelayExposureTimeTable, 24, (KavriHandle cam, uint32_t *delays, uint32_t *exposures, uint16_t delayTimebase, uint16_t exposureTimebase, uint16_t count), (cam, delays, exposures, delayTimebase, exposureTimebase, count)) \
  X(Kavri_GetTriggerMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetTriggerMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_ForceTrigger, 8, (KavriHandle cam, uint16_t *triggered), (cam, triggered)) \
  X(Kavri_GetCameraBusyStatus, 8, (KavriHandle cam, uint16_t *busy), (cam, busy)) \
  X(Kavri_GetPowerDownMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetPowerDownMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetUserPowerDownTime, 8, (KavriHandle cam, uint32_t *milliseconds), (cam, milliseconds)) \
  X(Kavri_SetUserPowerDownTime, 8, (KavriHandle cam, uint32_t milliseconds), (cam, milliseconds)) \
  X(Kavri_GetExpTrigSignalStatus, 8, (KavriHandle cam, uint16_t *status), (cam, status)) \
  X(Kavri_GetCOCRuntime, 12, (KavriHandle cam, uint32_t *seconds, uint32_t *nanoseconds), (cam, seconds, nanoseconds)) \
  X(Kavri_GetStorageStruct, 8, (KavriHandle cam, void *storage), (cam, storage)) \
  X(Kavri_SetStorageStruct, 8, (KavriHandle cam, void *storage), (cam, storage)) \
  X(Kavri_GetCameraRamSize, 12, (KavriHandle cam, uint32_t *ramSize, uint16_t *pageSize), (cam, ramSize, pageSize)) \
  X(Kavri_GetCameraRamSegmentSize, 8, (KavriHandle cam, uint32_t *segmentSizes), (cam, segmentSizes)) \
  X(Kavri_SetCameraRamSegmentSize, 8, (KavriHandle cam, uint32_t *segmentSizes), (cam, segmentSizes)) \
  X(Kavri_ClearRamSegment, 4, (KavriHandle cam), (cam)) \
  X(Kavri_GetActiveRamSegment, 8, (KavriHandle cam, uint16_t *segment), (cam, segment)) \
  X(Kavri_SetActiveRamSegment, 8, (KavriHandle cam, uint16_t segment), (cam, segment)) \
  X(Kavri_GetRecordingStruct, 8, (KavriHandle cam, void *recording), (cam, recording)) \
  X(Kavri_SetRecordingStruct, 8, (KavriHandle cam, void *recording), (cam, recording)) \
  X(Kavri_GetStorageMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetStorageMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetRecorderSubmode, 8, (KavriHandle cam, uint16_t *submode), (cam, submode)) \
  X(Kavri_SetRecorderSubmode, 8, (KavriHandle cam, uint16_t submode), (cam, submode)) \
  X(Kavri_GetRecordingState, 8, (KavriHandle cam, uint16_t *state), (cam, state)) \
  X(Kavri_SetRecordingState, 8, (KavriHandle cam, uint16_t state), (cam, state)) \
  X(Kavri_ArmCamera, 4, (KavriHandle cam), (cam)) \
  X(Kavri_GetAcquireMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetAcquireMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetAcqEnblSignalStatus, 8, (KavriHandle cam, uint16_t *status), (cam, status)) \
  X(Kavri_SetDateTime, 28, (KavriHandle cam, uint16_t day, uint16_t month, uint16_t year, uint16_t hour, uint16_t minute, uint16_t second), (cam, day, month, year, hour, minute, second)) \
  X(Kavri_GetTimestampMode, 8, (KavriHandle cam, uint16_t *mode), (cam, mode)) \
  X(Kavri_SetTimestampMode, 8, (KavriHandle cam, uint16_t mode), (cam, mode)) \
  X(Kavri_GetImageStruct, 8, (KavriHandle cam, void *imageInfo), (cam, imageInfo)) \
  X(Kavri_GetSegmentStruct, 12, (KavriHandle cam, uint16_t segment, void *segmentInfo), (cam, segment, segmentInfo)) \
  X(Kavri_GetSegmentImageSettings, 24, (KavriHandle cam, uint16_t segment, uint16_t *width, uint16_t *height, uint16_t *binHorz, uint16_t *binVert), (cam, segment, width, height, binHorz, binVert)) \
  X(Kavri_GetNumberOfImagesInSegment, 16, (KavriHandle cam, uint16_t segment, uint32_t *validImages, uint32_t *maxImages), (cam, segment, validImages, maxImages)) \
  X(Kavri_OpenCamera, 8, (KavriHandle *cam, uint16_t cameraNumber), (cam, cameraNumber)) \
  X(Kavri_CloseCamera, 4, (KavriHandle cam), (cam)) \
  X(Kavri_AllocateBuffer, 20, (KavriHandle cam, int16_t *bufferNumber, uint32_t size, uint16_t **buffer, KavriEvent *event), (cam, bufferNumber, size, buffer, event)) \
  X(Kavri_FreeBuffer, 8, (KavriHandle cam, int16_t bufferNumber), (cam, bufferNumber)) \
  X(Kavri_AddBuffer, 16, (KavriHandle cam, uint32_t firstImage, uint32_t lastImage, int16_t bufferNumber), (cam, firstImage, lastImage, bufferNumber)) \
  X(Kavri_AddBufferEx, 28, (KavriHandle cam, uint32_t firstImage, uint32_t lastImage, int16_t bufferNumber, uint16_t width, uint16_t height, uint16_t bitDepth), (cam, firstImage, lastImage, bufferNumber, width, height, bitDepth)) \
  X(Kavri_GetBufferStatus, 16, (KavriHandle cam, int16_t bufferNumber, uint32_t *sdkStatus, uint32_t *driverStatus), (cam, bufferNumber, sdkStatus, driverStatus)) \
  X(Kavri_RemoveBuffer, 4, (KavriHandle cam), (cam)) \
  X(Kavri_SetTimeouts, 12, (KavriHandle cam, void *timeouts, uint32_t size), (cam, timeouts, size)) \
  X(Kavri_GetImage, 20, (KavriHandle cam, uint16_t segment, uint32_t firstImage, uint32_t lastImage, int16_t bufferNumber), (cam, segment, firstImage, lastImage, bufferNumber)) \
  X(Kavri_GetPendingBuffer, 8, (KavriHandle cam, int32_t *count), (cam, count)) \
  X(Kavri_CancelImages, 4, (KavriHandle cam), (cam)) \
  X(Kavri_CheckDeviceAvailability, 8, (KavriHandle cam, uint16_t cameraNumber), (cam, cameraNumber)) \
  X(Kavri_CamLinkSetImageParameters, 12, (KavriHandle cam, uint16_t width, uint16_t height), (cam, width, height))

inline constexpr size_t KAVRI_SDK_ENTRY_POINT_COUNT = 87;

// The 12 converter entry points, in binding order; all are required.
// Conversion sources are 16-bit pixels, left-aligned (a 12-bit count c is
// stored as c * 16). Destinations: one byte per pixel for 12TO8, one 32-bit
// 0x00RRGGBB value per pixel for 12TOCOL and 12TOPSEUDO.
#define KAVRI_CONVERTER_ENTRY_POINTS(X, XLUT) \
  X(CONV_BUF_12TOCOL_EX, 24, (int32_t phase, int32_t width, int32_t height, const uint16_t *source, void *destination, KavriLut lut), (phase, width, height, source, destination, lut)) \
  X(CONV_BUF_12TO8_EX, 24, (int32_t mode, int32_t width, int32_t height, const uint16_t *source, void *destination, KavriLut lut), (mode, width, height, source, destination, lut)) \
  X(CONV_BUF_12TOPSEUDO_EX, 24, (int32_t mode, int32_t width, int32_t height, const uint16_t *source, void *destination, KavriLut lut), (mode, width, height, source, destination, lut)) \
  XLUT(CREATE_COLORLUT_EX, 16, (int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags), (bitDepth, outMin, outMax, flags)) \
  XLUT(CREATE_BWLUT_EX, 16, (int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags), (bitDepth, outMin, outMax, flags)) \
  XLUT(CREATE_PSEUDOLUT_EX, 16, (int32_t bitDepth, int32_t outMin, int32_t outMax, int32_t flags), (bitDepth, outMin, outMax, flags)) \
  X(DELETE_COLORLUT_EX, 4, (KavriLut lut), (lut)) \
  X(DELETE_BWLUT_EX, 4, (KavriLut lut), (lut)) \
  X(DELETE_PSEUDOLUT_EX, 4, (KavriLut lut), (lut)) \
  X(CONVERT_SET_EX, 24, (KavriLut lut, int32_t low, int32_t high, int32_t flags, double gamma), (lut, low, high, flags, gamma)) \
  X(CONVERT_SET_COL_EX, 48, (KavriLut lut, int32_t redLow, int32_t greenLow, int32_t blueLow, int32_t redHigh, int32_t greenHigh, int32_t blueHigh, int32_t flags, double gamma, double colorParam), (lut, redLow, greenLow, blueLow, redHigh, greenHigh, blueHigh, flags, gamma, colorParam)) \
  X(AUTOBALANCE, 48, (int32_t phase, int32_t width, int32_t height, const uint16_t *pixels, KavriLut lut, int32_t mode, int32_t lowPercent, int32_t highPercent, int32_t limit, int16_t *red, int16_t *green, int16_t *blue), (phase, width, height, pixels, lut, mode, lowPercent, highPercent, limit, red, green, blue))

inline constexpr size_t KAVRI_CONVERTER_ENTRY_POINT_COUNT = 12;

// Function-pointer types, one per entry point: <name>_fn.
#define KAVRI_DECLARE_FN_TYPE(name, bytes, params, args) using name##_fn = int32_t(KAVRI_CALL *) params;
#define KAVRI_DECLARE_LUT_FN_TYPE(name, bytes, params, args) using name##_fn = KavriLut(KAVRI_CALL *) params;
KAVRI_SDK_ENTRY_POINTS(KAVRI_DECLARE_FN_TYPE)
KAVRI_CONVERTER_ENTRY_POINTS(KAVRI_DECLARE_FN_TYPE, KAVRI_DECLARE_LUT_FN_TYPE)
