// exports.cpp - the native methods of the Java class VedivuduZuduro_.
//
// One thin function per method: fetch the Java arguments, call one procedure
// of a subsystem, hand the answer back. Arrays are held by JavaArray, which
// releases them (mode 0: copy back and free) on every path; their lengths
// travel with them into the subsystems. Every export is noexcept, on top of
// the library being built without exceptions: nothing may unwind into the JVM.
#include <jni.h>

#include "java_array.h"
#include "session.h"

static_assert(sizeof(jint) == sizeof(int32_t), "jint is 32 bits");

// newFrame arrives as a byte: only 1 asks for a new frame (a native caller
// may pass other values, which count as false).

using jni::JavaArray;
using jni::newIntArray;

extern "C" {

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_InitCamera(JNIEnv *env, jobject) noexcept {
  std::array<int32_t, INIT_RESULT_COUNT> result;
  InitCamera(result);
  return newIntArray(env, result);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_SetUpCamera(JNIEnv *env, jobject, jintArray settings) noexcept {
  JavaArray elements(env, settings);
  return SetUpCamera(elements.values());
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_RunCOCAsVIDEO(JNIEnv *, jobject) noexcept { return RunCOCAsVIDEO(); }

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_StopCOC(JNIEnv *, jobject) noexcept { return StopCOC(); }

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_ReleaseCamera(JNIEnv *, jobject) noexcept { return ReleaseCamera(); }

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_Acquire(JNIEnv *env, jobject, jshortArray image,
                                                      jboolean newFrame) noexcept {
  JavaArray pixels(env, image);
  return AcquireRaw(pixels.values(), newFrame == JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_Acquire8(JNIEnv *env, jobject, jbyteArray image,
                                                       jboolean newFrame) noexcept {
  JavaArray pixels(env, image);
  return AcquireGrey(pixels.values(), newFrame == JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_AcquireRGB(JNIEnv *env, jobject, jintArray image,
                                                         jboolean newFrame) noexcept {
  JavaArray pixels(env, image);
  return AcquireColour(pixels.values(), newFrame == JNI_TRUE);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_AutoMinMax(JNIEnv *env, jobject, jint useAreaThreshold,
                                                              jintArray region) noexcept {
  std::array<int32_t, LIMITS_COUNT> limits;
  {
    JavaArray elements(env, region);
    AutoMinMax(useAreaThreshold, elements.values(), limits);
  }  // the region goes back before the JVM is asked for a new array
  return newIntArray(env, limits);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_WhiteBalance(JNIEnv *env, jobject, jintArray region) noexcept {
  std::array<int32_t, BALANCE_COUNT> balance;
  {
    JavaArray elements(env, region);
    WhiteBalance(elements.values(), balance);  // writes the width and height used back
  }
  return newIntArray(env, balance);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_QryCamRam(JNIEnv *env, jobject) noexcept {
  std::array<int32_t, QRY_RESULT_COUNT> result;
  QryCamRam(result);
  return newIntArray(env, result);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_LoadCamRam(JNIEnv *env, jobject, jint segment, jint imageNumber,
                                                         jshortArray pixels) noexcept {
  JavaArray elements(env, pixels);
  return LoadCamRam(segment, imageNumber, elements.values());
}

}  // extern "C"
