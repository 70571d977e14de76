// session.cpp - the process-wide session record and its initial values.
#include "session.h"

// Fields not named here start as zero, null, false or empty, as value
// initialisation gives them; GCC would list each of them otherwise.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The one session of this process; values a camera has not yet replaced.
// Constant-initialised: it holds these values before any code of the process runs.
SessionState session = {
    .triggerMode = 1,
    .exposureTime = 100,
    .displayMax = 4095,
    .gamma = 1.0,
    .colorLutParam = 100.0,
    .appliedPixelRateIndex = 0,
    .appliedCoolingSetpoint = -12,
    .cameraActiveSegment = 1,
    .bufferNumber = -1,
    .ramBufferNumber = -1,
};

CameraSdkTable sdk;          // camera SDK entry points, bound by LoadCameraSdk
ConverterTable converter;    // converter entry points, bound by LoadConvertDll
