/* session.c - the process-wide session record and its initial values. */
#include "session.h"

/* The one session of this process; values a camera has not yet replaced. */
SessionState session = {
    .triggerMode = 1,
    .exposureTime = 100,
    .displayMax = 4095,
    .gamma = 1.0,
    .colorLutParam = 100.0,
    .appliedCoolingSetpoint = -12,
    .cameraActiveSegment = 1,
    .bufferNumber = -1,
    .ramBufferNumber = -1,
};

CameraSdkTable sdk;          /* camera SDK entry points, bound by LoadCameraSdk */
ConverterTable converter;    /* converter entry points, bound by LoadConvertDll */
