// A JNI environment of our own over plain arrays: just the functions the
// library uses. Like HotSpot, Get<Type>ArrayElements hands out a copy, and
// Release with mode 0 copies it back; every pin must be released. A misuse
// the JVM would not survive (a null array where one is needed, a write
// outside the elements handed out, a release of elements never handed out)
// ends the process with a message saying which, like -Xcheck:jni does. It
// needs no test framework, so the fuzzer uses it too.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vz {

class FakeJni {
 public:
  FakeJni();
  ~FakeJni();
  FakeJni(const FakeJni &) = delete;
  FakeJni &operator=(const FakeJni &) = delete;

  JNIEnv *env() { return &env_; }

  jintArray newInts(const std::vector<int32_t> &values);
  jshortArray newShorts(size_t count, int16_t fill = 0);
  jbyteArray newBytes(size_t count, int8_t fill = 0);

  std::vector<int32_t> ints(jarray array) const;
  std::vector<int16_t> shorts(jarray array) const;
  std::vector<int8_t> bytes(jarray array) const;

  int outstandingPins() const { return outstandingPins_; }
  int arraysCreatedByLibrary() const { return arraysCreatedByLibrary_; }

  struct Array;  // the object behind a jarray

 private:
  static FakeJni &of(JNIEnv *env);
  Array *make(size_t elementSize, size_t count);

  static jsize JNICALL GetArrayLength(JNIEnv *env, jarray array);
  static jintArray JNICALL NewIntArray(JNIEnv *env, jsize length);
  static void JNICALL SetIntArrayRegion(JNIEnv *env, jintArray array, jsize start, jsize length, const jint *values);
  static jint *JNICALL GetIntArrayElements(JNIEnv *env, jintArray array, jboolean *isCopy);
  static void JNICALL ReleaseIntArrayElements(JNIEnv *env, jintArray array, jint *elements, jint mode);
  static jshort *JNICALL GetShortArrayElements(JNIEnv *env, jshortArray array, jboolean *isCopy);
  static void JNICALL ReleaseShortArrayElements(JNIEnv *env, jshortArray array, jshort *elements, jint mode);
  static jbyte *JNICALL GetByteArrayElements(JNIEnv *env, jbyteArray array, jboolean *isCopy);
  static void JNICALL ReleaseByteArrayElements(JNIEnv *env, jbyteArray array, jbyte *elements, jint mode);
  static void *pin(JNIEnv *env, jarray array, size_t elementSize, jboolean *isCopy);
  static void unpin(JNIEnv *env, jarray array, void *elements, jint mode);

  JNINativeInterface_ functions_;
  JNIEnv env_;
  std::vector<std::unique_ptr<Array>> arrays_;
  int outstandingPins_ = 0;
  int arraysCreatedByLibrary_ = 0;
};

}  // namespace vz
