#include "fake_jni.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vz {

struct FakeJni::Array {
  size_t elementSize;
  size_t count;
  std::vector<uint8_t> data;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> pins;  // copies handed out
};

static FakeJni *current = nullptr;  // the JNIEnv of this process

FakeJni::FakeJni() {
  std::memset(&functions_, 0, sizeof functions_);
  functions_.GetArrayLength = GetArrayLength;
  functions_.NewIntArray = NewIntArray;
  functions_.SetIntArrayRegion = SetIntArrayRegion;
  functions_.GetIntArrayElements = GetIntArrayElements;
  functions_.ReleaseIntArrayElements = ReleaseIntArrayElements;
  functions_.GetShortArrayElements = GetShortArrayElements;
  functions_.ReleaseShortArrayElements = ReleaseShortArrayElements;
  functions_.GetByteArrayElements = GetByteArrayElements;
  functions_.ReleaseByteArrayElements = ReleaseByteArrayElements;
  env_.functions = &functions_;
  current = this;
}

FakeJni::~FakeJni() { current = nullptr; }

FakeJni &FakeJni::of(JNIEnv *env) {
  EXPECT_TRUE(current != nullptr && env == &current->env_) << "unknown JNIEnv";
  return *current;
}

FakeJni::Array *FakeJni::make(size_t elementSize, size_t count) {
  arrays_.push_back(std::make_unique<Array>());
  Array *array = arrays_.back().get();
  array->elementSize = elementSize;
  array->count = count;
  array->data.assign(elementSize * count, 0);
  return array;
}

jintArray FakeJni::newInts(const std::vector<int32_t> &values) {
  Array *array = make(sizeof(jint), values.size());
  for (size_t i = 0; i < values.size(); i++) {
    jint value = values[i];
    std::memcpy(&array->data[i * sizeof(jint)], &value, sizeof value);
  }
  return reinterpret_cast<jintArray>(array);
}

jshortArray FakeJni::newShorts(size_t count, int16_t fill) {
  Array *array = make(sizeof(jshort), count);
  for (size_t i = 0; i < count; i++) std::memcpy(&array->data[i * 2], &fill, 2);
  return reinterpret_cast<jshortArray>(array);
}

jbyteArray FakeJni::newBytes(size_t count, int8_t fill) {
  Array *array = make(1, count);
  std::fill(array->data.begin(), array->data.end(), static_cast<uint8_t>(fill));
  return reinterpret_cast<jbyteArray>(array);
}

std::vector<int32_t> FakeJni::ints(jarray handle) const {
  const Array *array = reinterpret_cast<const Array *>(handle);
  std::vector<int32_t> values;
  if (array == nullptr) return values;
  for (size_t i = 0; i < array->count; i++) {
    jint value;
    std::memcpy(&value, &array->data[i * sizeof(jint)], sizeof value);
    values.push_back(value);
  }
  return values;
}

std::vector<int16_t> FakeJni::shorts(jarray handle) const {
  const Array *array = reinterpret_cast<const Array *>(handle);
  std::vector<int16_t> values(array->count);
  if (!values.empty()) std::memcpy(values.data(), array->data.data(), array->data.size());
  return values;
}

std::vector<int8_t> FakeJni::bytes(jarray handle) const {
  const Array *array = reinterpret_cast<const Array *>(handle);
  return std::vector<int8_t>(array->data.begin(), array->data.end());
}

jsize JNICALL FakeJni::GetArrayLength(JNIEnv *env, jarray handle) {
  of(env);
  return static_cast<jsize>(reinterpret_cast<Array *>(handle)->count);
}

jintArray JNICALL FakeJni::NewIntArray(JNIEnv *env, jsize length) {
  FakeJni &jni = of(env);
  jni.arraysCreatedByLibrary_++;
  return reinterpret_cast<jintArray>(jni.make(sizeof(jint), static_cast<size_t>(length)));
}

void JNICALL FakeJni::SetIntArrayRegion(JNIEnv *env, jintArray handle, jsize start, jsize length,
                                        const jint *values) {
  of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  ASSERT_TRUE(start >= 0 && length >= 0 && static_cast<size_t>(start + length) <= array->count)
      << "SetIntArrayRegion out of bounds";
  if (length == 0) return;
  std::memcpy(&array->data[static_cast<size_t>(start) * sizeof(jint)], values,
              static_cast<size_t>(length) * sizeof(jint));
}

// A copy with a guard zone behind it, so that a write past the end shows.
static const size_t kGuard = 64;
static const uint8_t kGuardByte = 0xA5;

void *FakeJni::pin(JNIEnv *env, jarray handle, jboolean *isCopy) {
  FakeJni &jni = of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  auto copy = std::make_unique<std::vector<uint8_t>>(array->data);
  copy->resize(array->data.size() + kGuard, kGuardByte);
  void *elements = copy->data();
  array->pins.push_back(std::move(copy));
  jni.outstandingPins_++;
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return elements;
}

void FakeJni::unpin(JNIEnv *env, jarray handle, void *elements, jint mode) {
  FakeJni &jni = of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  for (auto it = array->pins.begin(); it != array->pins.end(); ++it) {
    if ((*it)->data() != elements) continue;
    const std::vector<uint8_t> &copy = **it;
    for (size_t i = array->data.size(); i < copy.size(); i++)
      ASSERT_EQ(copy[i], kGuardByte) << "write past the end of a Java array";
    if ((mode == 0 || mode == JNI_COMMIT) && !array->data.empty())
      std::memcpy(array->data.data(), copy.data(), array->data.size());
    if (mode != JNI_COMMIT) {
      array->pins.erase(it);
      jni.outstandingPins_--;
    }
    return;
  }
  ADD_FAILURE() << "release of elements that were not handed out";
}

jint *JNICALL FakeJni::GetIntArrayElements(JNIEnv *env, jintArray a, jboolean *c) {
  return static_cast<jint *>(pin(env, a, c));
}
void JNICALL FakeJni::ReleaseIntArrayElements(JNIEnv *env, jintArray a, jint *e, jint m) { unpin(env, a, e, m); }
jshort *JNICALL FakeJni::GetShortArrayElements(JNIEnv *env, jshortArray a, jboolean *c) {
  return static_cast<jshort *>(pin(env, a, c));
}
void JNICALL FakeJni::ReleaseShortArrayElements(JNIEnv *env, jshortArray a, jshort *e, jint m) {
  unpin(env, a, e, m);
}
jbyte *JNICALL FakeJni::GetByteArrayElements(JNIEnv *env, jbyteArray a, jboolean *c) {
  return static_cast<jbyte *>(pin(env, a, c));
}
void JNICALL FakeJni::ReleaseByteArrayElements(JNIEnv *env, jbyteArray a, jbyte *e, jint m) { unpin(env, a, e, m); }

}  // namespace vz
