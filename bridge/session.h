// session.h - the library's one process-wide record, its result codes, the two
// tables of vendor entry points, and the prototypes of every subsystem.
//
// The library drives one camera per process. Every JNI entry point reads and
// writes the single SessionState `session` directly; the Java side calls one
// entry point at a time, so nothing here is locked.
//
// The library is built without exceptions and RTTI (jni/CMakeLists.txt) and
// keeps no memory of its own beyond a call: texts live in the fixed buffers
// below, the frame buffers belong to the camera SDK, and lengths travel with
// pointers as std::span. The one block it allocates, WhiteBalance's copy of
// the region it measures, is freed before that call returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "../control/settings_elements.h"  // the settings array's elements and SETTINGS_COUNT
#include "platform.h"
#include "vendor_api.h"

//-----------------------------------------------------------------------------
// Result codes. 0 is success; a vendor result is passed on unchanged. The
// library's own codes:
//-----------------------------------------------------------------------------
inline constexpr int32_t RESULT_OK = 0;
inline constexpr int32_t RESULT_SDK_ENTRY_MISSING = 0x000A0000;  // a required camera SDK entry point is missing
inline constexpr int32_t RESULT_CONVERTER_MISSING = 1;           // a converter entry point is missing
inline constexpr int32_t RESULT_SDK_NOT_BOUND = 0x000A0001;      // no camera SDK bound: InitCamera has not succeeded
                                                                 // in binding it, or ReleaseCamera unloaded it
inline constexpr int32_t RESULT_NOT_OFFERED = 0x000A0002;        // the settings select a conversion factor or pixel
                                                                 // rate that the camera description does not list
inline constexpr int32_t RESULT_BAD_SETTINGS = 0x000A0003;       // the settings array is null or shorter than 27
inline constexpr int32_t RESULT_IMAGE_TOO_LARGE = 0x000A0004;    // the image size reported by the camera needs a
                                                                 // buffer of 2 GB or more
inline constexpr int32_t RESULT_ARRAY_TOO_SHORT = 0x000A0005;   // Acquire*, LoadCamRam: the Java array is null or
                                                                 // shorter than the image (nothing is sent or read)
inline constexpr int32_t RESULT_NO_SEGMENT = 0x000A0006;         // LoadCamRam: the segment is not 1 to 4
inline constexpr int32_t RESULT_NO_FRAME_BUFFER = 0x000A0007;    // Acquire*: no frame buffer holds the image size
                                                                 // (no SetUpCamera yet, or its allocation failed)
inline constexpr int32_t RESULT_ROI_MISMATCH = -777;             // the ROI read back differs from the ROI sent
inline constexpr int32_t RESULT_ACQUIRE_FAILED =
    static_cast<int32_t>(0xA0133005u);                            // trigger, queueing or frame wait failed

// Fixed sizes of the record's texts and of the result arrays.
inline constexpr size_t PATH_CHARS = 260;        // every path the library builds, terminator included
inline constexpr size_t REPORT_CHARS = 300;      // reportText, terminator included
inline constexpr size_t LOG_TEXT_MAX = 510;      // longest text of one log record
inline constexpr size_t INIT_RESULT_COUNT = 32;  // elements of InitCamera's result array
inline constexpr size_t QRY_RESULT_COUNT = 32;   // elements of QryCamRam's result array
inline constexpr size_t REGION_COUNT = 4;        // elements of a region array: x, y, width, height
inline constexpr size_t LIMITS_COUNT = 2;        // AutoMinMax: lower and upper display limit
inline constexpr size_t BALANCE_COUNT = 3;       // WhiteBalance: red, green, blue

//-----------------------------------------------------------------------------
// SessionState: everything the library knows, in one place. Initial values are
// set where `session` is defined (session.cpp); the record is never reset as a
// whole, so values survive ReleaseCamera and a later InitCamera.
//-----------------------------------------------------------------------------
struct SessionState {
  // Camera and vendor handles
  KavriHandle cameraHandle;             // written by Kavri_OpenCamera; first argument of every SDK call; 0 = never opened
  HMODULE sdkModule;                    // loaded camera SDK; 0 before the first load and after a failed one
  HMODULE converterModule;              // loaded converter library; 0 before the first load, after a failed load or binding
  bool sdkBound;                        // true while every required SDK entry point is bound and the SDK is loaded
  bool converterBound;                  // true while all 12 converter entry points are bound

  // Camera records, exchanged with the SDK by address
  CameraDescription cameraDescription;  // filled by InitCamera
  CameraTypeRecord cameraTypeRecord;    // filled by InitCamera
  CameraImageInfo imageInfo;            // filled by each QryCamRam; read by LoadCamRam
  int32_t maxWidth;                     // copy of cameraDescription.maxWidth made by InitCamera; divided by the binning in the ROI rules

  // Requested settings, copied from the settings array by SetUpCamera; the element that fills each field is named
  // first (settings_elements.h)
  int32_t segmentLayout;                // SEGMENT_LAYOUT: recorder-memory layout code 0-4
  uint16_t doubleImageMode;             // DOUBLE_IMAGE_MODE: double image mode to set
  int32_t binningHorz;                  // BINNING_HORZ: horizontal binning; also divides maxWidth for ROI centring
  int32_t binningVert;                  // BINNING_VERT: vertical binning
  uint16_t conversionFactorIndex;       // CONVERSION_FACTOR_INDEX: index into cameraDescription.conversionFactors
  uint16_t triggerMode;                 // TRIGGER_MODE: 0 free run, 1 software trigger, 2 external; initially 1
  int32_t exposureTime;                 // EXPOSURE_TIME: in the unit of exposureTimebase; initially 100
  int32_t exposureTimebase;             // EXPOSURE_TIMEBASE: timebase code, sent as 16 bits
  uint16_t roiX1, roiX2;                // ROI_X1, ROI_X2: first and last column, 1-based, inclusive; written back
  uint16_t roiY1, roiY2;                // ROI_Y1, ROI_Y2: first and last row, 1-based, inclusive; written back
  int32_t pixelRateIndex;               // PIXEL_RATE_INDEX: index into cameraDescription.pixelRates
  uint16_t activeSegment;               // ACTIVE_SEGMENT + 1: recorder-memory segment recorded into, from 1
  int32_t coolingSetpoint;              // COOLING_SETPOINT: clamped to the description's limits when sent
  uint16_t adcSetting;                  // ADC_SETTING: ADC operation sent is adcSetting + 1; non-zero centres the ROI
  int32_t gainRed, gainGreen, gainBlue; // GAIN_RED, GAIN_GREEN, GAIN_BLUE: colour balance; replaced by WhiteBalance
  int32_t displayMin;                   // DISPLAY_MIN: lower display limit, sensor counts; replaced by AutoMinMax
  int32_t displayMax;                   // DISPLAY_MAX: upper display limit; initially 4095
  double gamma;                         // GAMMA_PERCENT / 100.0; initially 1.0
  double colorLutParam;                 // COLOR_LUT_PARAM: colour parameter of the colour table; initially 100.0

  // Values remembered between calls, so that a setting is only sent when it changed
  int32_t appliedSegmentLayout;         // segment layout the camera last took
  std::optional<int32_t> appliedPixelRateIndex;   // pixel-rate index last sent successfully; initially 0;
                                                  // forgotten (empty) when InitCamera resets the camera
  std::optional<int16_t> appliedCoolingSetpoint;  // cooling setpoint last sent successfully; initially -12;
                                                  // forgotten likewise
  uint16_t recordingState;              // recording state last read from the camera; 0 = stopped
  uint16_t cameraActiveSegment;         // camera's active segment as last read; initially 1
  uint16_t cameraAdcOperation;          // camera's ADC operation as last read or set
  uint16_t cameraTriggerMode;           // camera's trigger mode as last read

  // Acquisition buffer: allocated by SetUpCamera, freed by ReleaseCamera, owned by the SDK
  uint16_t imageWidth, imageHeight;     // image size in pixels reported after arming
  int32_t imageBufferSize;              // bytes of imageBuffer, imageWidth * imageHeight * 2 as allocated; 0 = none
  int16_t bufferNumber;                 // SDK buffer number; -1 = no buffer
  uint16_t *imageBuffer;                // the frame, imageHeight rows of imageWidth pixels
  HANDLE bufferEvent;                   // signalled by the SDK when imageBuffer holds a new frame
  uint32_t waitTimeout;                 // milliseconds: the exposure in ms + 5000 (FrameWaitTimeout), set before each frame wait
  uint16_t triggerAccepted;             // out-value of Kavri_ForceTrigger; never read

  // Readout buffer for the recorder memory, owned by the SDK
  int16_t ramBufferNumber;              // SDK buffer number; -1 = no buffer
  uint16_t *ramBuffer;                  // pixels of the image read back
  HANDLE ramBufferEvent;                // returned with the buffer; never waited on
  int32_t ramBufferBytes;               // size the buffer was allocated with; 0 = none

  // Display state
  KavriLut colorLut;                    // colour table; created on first need; 0 = none
  KavriLut bwLut;                       // black-and-white table; likewise
  KavriLut pseudoLut;                   // pseudo-colour table (a black-and-white table sits at +8); likewise
  uint16_t lutBitDepth;                 // bit depth the tables are made for; another camera's makes them anew
  int32_t bayerPattern;                 // converter colour-phase code of the current ROI origin

  // Status, texts and log
  int32_t lastResult;                            // result of the most recent step of any entry point
  std::array<char, REPORT_CHARS> reportText;     // text of the most recent error report, terminated
  std::array<char, PATH_CHARS> logPath;          // full path of the active log file; empty while logging is off
  bool logEnabled;                               // true while log records are written
  bool logStarted;                               // true once startLog has run; never cleared
};

extern SessionState session;

//-----------------------------------------------------------------------------
// The two tables of vendor entry points. Each member bears its entry point's
// name and is null until bound. Written only by the loaders in vendor.cpp.
//-----------------------------------------------------------------------------
#define SESSION_TABLE_MEMBER(name, bytes, params, args) name##_fn name;
struct CameraSdkTable {
  KAVRI_SDK_ENTRY_POINTS(SESSION_TABLE_MEMBER)
};
struct ConverterTable {
  KAVRI_CONVERTER_ENTRY_POINTS(SESSION_TABLE_MEMBER, SESSION_TABLE_MEMBER)
};
#undef SESSION_TABLE_MEMBER

extern CameraSdkTable sdk;
extern ConverterTable converter;

//-----------------------------------------------------------------------------
// Prototypes, by the file that implements them
//-----------------------------------------------------------------------------

// bridge/log.cpp - the optional diagnostic log next to the library
int startLog(const char *baseName, HMODULE module);
void writeLog(int32_t code, const char *text);

// bridge/report.cpp - error reports: reportText and the modal message box
void formatReport(const char *format, ...);
void showReport(const char *title);
void reportStep(int32_t code, const char *label, const char *title, const char *format, ...);

// bridge/vendor.cpp - loading and binding the two vendor libraries
uint32_t LoadCameraSdk(const char *path);
void UnloadCameraSdk();
uint32_t LoadConvertDll(const char *path);
int32_t refuseWithoutSdk(const char *label);

// bridge/init.cpp - opening and describing the camera
void InitCamera(std::span<int32_t, INIT_RESULT_COUNT> result);
// The directory of the library (the module given), with its trailing separator: where the vendor libraries and
// the log files are. 0, or a Windows code with directory empty: ERROR_FILENAME_EXCED_RANGE when the module's path
// does not fit in PATH_CHARS, ERROR_MOD_NOT_FOUND when it does not name the library (loaded under another name, or
// the module is the host program).
uint32_t LibraryDirectory(HMODULE module, std::span<char, PATH_CHARS> directory);
int32_t CountConversionFactors(const CameraDescription &description);

// display/lookup_tables.cpp - the converter's three lookup tables and the colour phase
void UpdateColorLut(int32_t red, int32_t green, int32_t blue, int32_t low, int32_t high);
void UpdateBwLuts(int32_t low, int32_t high);
int32_t GetBayerPattern(int32_t x, int32_t y);

// control/recording.cpp - recording control and release
int32_t StopCamera();
int32_t RunCOCAsVIDEO();
int32_t StopCOC();
int32_t ReleaseCamera();

// control/geometry.cpp - recorder-memory segments, binning and ROI, inside
// SetUpCamera. A step that can end SetUpCamera answers the call's result when
// it does, nothing when the call goes on. The segment steps never end the
// call; they answer their failure (0 for none) for SetUpCamera to return.
int32_t ApplySegmentLayout();
int32_t ApplyActiveSegment();
std::optional<int32_t> ApplyBinning();
void ShapeRoi();
std::optional<int32_t> ApplyRoi(std::span<int32_t, SETTINGS_COUNT> settings);

// control/settings.cpp - applying the settings array (empty for a null array)
int32_t SetUpCamera(std::span<int32_t> settings);

// acquire/frame.cpp - frame acquisition into the caller's pixels (empty for a null array)
int32_t AcquireImage(bool newFrame);
uint32_t FrameWaitTimeout(int32_t exposureTime, int32_t exposureTimebase);  // ms; never 0 or INFINITE
int32_t AcquireRaw(std::span<int16_t> pixels, bool newFrame);
int32_t AcquireGrey(std::span<int8_t> pixels, bool newFrame);
int32_t AcquireColour(std::span<int32_t> pixels, bool newFrame);
// The frame in imageBuffer, imageHeight rows of imageWidth pixels; empty while
// no buffer of that size exists.
std::span<const uint16_t> CurrentFrame();

// acquire/display_range.cpp, acquire/white_balance.cpp (region empty for a null array)
void AutoMinMax(int32_t useAreaThreshold, std::span<const int32_t> region, std::span<int32_t, LIMITS_COUNT> limits);
void WhiteBalance(std::span<int32_t> region, std::span<int32_t, BALANCE_COUNT> balance);

// camram/readout.cpp - recorder memory readout
void QryCamRam(std::span<int32_t, QRY_RESULT_COUNT> result);
int32_t LoadCamRam(int32_t segment, int32_t imageNumber, std::span<int16_t> pixels);
