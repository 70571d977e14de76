/* exports.c - the native methods of the Java class VedivuduZuduro_.
 *
 * One thin function per method: fetch and check the Java arguments, call one
 * procedure of a subsystem, hand the answer back. Arrays are obtained and
 * released (mode 0: copy back and free) within the same function on every
 * path. jint is long on 32-bit Windows and int elsewhere, 32 bits in both, so
 * int elements are handed to the subsystems as int32_t. */
#include <jni.h>
#include <string.h>

#include "session.h"

_Static_assert(sizeof(jint) == sizeof(int32_t), "jint is 32 bits");

/* The longest result array an entry point builds (InitCamera, QryCamRam). */
#define RESULT_ARRAY_MAX 32

/* A new Java int[] holding count values (at most RESULT_ARRAY_MAX); NULL,
 * with a pending Java exception, when the JVM cannot make it. */
static jintArray newIntArray(JNIEnv *env, const int32_t *values, jsize count) {
  jint elements[RESULT_ARRAY_MAX];
  jintArray array;
  jsize i;
  if (count > RESULT_ARRAY_MAX) return NULL;
  for (i = 0; i < count; i++) elements[i] = values[i];
  array = (*env)->NewIntArray(env, count);
  if (array != NULL) (*env)->SetIntArrayRegion(env, array, 0, count, elements);
  return array;
}

/* Length of a Java array, 0 for null. */
static jsize arrayLength(JNIEnv *env, jarray array) {
  return array == NULL ? 0 : (*env)->GetArrayLength(env, array);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_InitCamera(JNIEnv *env, jobject receiver) {
  int32_t result[INIT_RESULT_COUNT];
  (void)receiver;
  InitCamera(result);
  return newIntArray(env, result, INIT_RESULT_COUNT);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_SetUpCamera(JNIEnv *env, jobject receiver, jintArray settings) {
  jsize count = arrayLength(env, settings);
  jint *elements = count > 0 ? (*env)->GetIntArrayElements(env, settings, NULL) : NULL;
  jint result;
  (void)receiver;
  result = SetUpCamera((int32_t *)elements, elements != NULL ? count : 0);
  if (elements != NULL) (*env)->ReleaseIntArrayElements(env, settings, elements, 0);
  return result;
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_RunCOCAsVIDEO(JNIEnv *env, jobject receiver) {
  (void)env;
  (void)receiver;
  return RunCOCAsVIDEO();
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_StopCOC(JNIEnv *env, jobject receiver) {
  (void)env;
  (void)receiver;
  return StopCOC();
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_ReleaseCamera(JNIEnv *env, jobject receiver) {
  (void)env;
  (void)receiver;
  return ReleaseCamera();
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_Acquire(JNIEnv *env, jobject receiver, jshortArray image,
                                                      jboolean newFrame) {
  jsize count = arrayLength(env, image);
  jshort *elements = count > 0 ? (*env)->GetShortArrayElements(env, image, NULL) : NULL;
  jint result;
  (void)receiver;
  result = AcquireRaw((int16_t *)elements, elements != NULL ? count : 0, newFrame);
  if (elements != NULL) (*env)->ReleaseShortArrayElements(env, image, elements, 0);
  return result;
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_Acquire8(JNIEnv *env, jobject receiver, jbyteArray image,
                                                       jboolean newFrame) {
  jsize count = arrayLength(env, image);
  jbyte *elements = count > 0 ? (*env)->GetByteArrayElements(env, image, NULL) : NULL;
  jint result;
  (void)receiver;
  result = AcquireGrey((int8_t *)elements, elements != NULL ? count : 0, newFrame);
  if (elements != NULL) (*env)->ReleaseByteArrayElements(env, image, elements, 0);
  return result;
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_AcquireRGB(JNIEnv *env, jobject receiver, jintArray image,
                                                         jboolean newFrame) {
  jsize count = arrayLength(env, image);
  jint *elements = count > 0 ? (*env)->GetIntArrayElements(env, image, NULL) : NULL;
  jint result;
  (void)receiver;
  result = AcquireColour((int32_t *)elements, elements != NULL ? count : 0, newFrame);
  if (elements != NULL) (*env)->ReleaseIntArrayElements(env, image, elements, 0);
  return result;
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_AutoMinMax(JNIEnv *env, jobject receiver, jint useAreaThreshold,
                                                              jintArray region) {
  int32_t limits[2];
  jsize count = arrayLength(env, region);
  jint *elements = count > 0 ? (*env)->GetIntArrayElements(env, region, NULL) : NULL;
  (void)receiver;
  AutoMinMax(useAreaThreshold, (int32_t *)elements, elements != NULL ? count : 0, limits);
  if (elements != NULL) (*env)->ReleaseIntArrayElements(env, region, elements, 0);
  return newIntArray(env, limits, 2);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_WhiteBalance(JNIEnv *env, jobject receiver, jintArray region) {
  int32_t balance[3];
  jsize count = arrayLength(env, region);
  jint *elements = count > 0 ? (*env)->GetIntArrayElements(env, region, NULL) : NULL;
  (void)receiver;
  WhiteBalance((int32_t *)elements, elements != NULL ? count : 0, balance);
  if (elements != NULL) (*env)->ReleaseIntArrayElements(env, region, elements, 0);
  return newIntArray(env, balance, 3);
}

JNIEXPORT jintArray JNICALL Java_VedivuduZuduro_1_QryCamRam(JNIEnv *env, jobject receiver) {
  int32_t result[QRY_RESULT_COUNT];
  (void)receiver;
  QryCamRam(result);
  return newIntArray(env, result, QRY_RESULT_COUNT);
}

JNIEXPORT jint JNICALL Java_VedivuduZuduro_1_LoadCamRam(JNIEnv *env, jobject receiver, jint segment,
                                                         jint imageNumber, jshortArray pixels) {
  jsize count = arrayLength(env, pixels);
  jshort *elements = count > 0 ? (*env)->GetShortArrayElements(env, pixels, NULL) : NULL;
  jint result;
  (void)receiver;
  result = LoadCamRam(segment, imageNumber, (int16_t *)elements, elements != NULL ? count : 0);
  if (elements != NULL) (*env)->ReleaseShortArrayElements(env, pixels, elements, 0);
  return result;
}
