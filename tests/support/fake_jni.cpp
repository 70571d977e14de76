/*
 * Stands in for a JVM's JNIEnv over arrays the test owns. The constructor fills a zeroed function
 * table with this class's static functions and makes this object the `current` env. Each of those
 * functions first checks through of() that it got that env. Handles are plain Array pointers cast
 * to jarray, and the arrays live in arrays_ as long as the object does. Get<Type>ArrayElements
 * goes through pin(), which hands out a guarded copy; Release goes through unpin(), which checks
 * the guards, copies back by mode and drops the pin, so outstandingPins() at zero means every pin
 * was released.
 */
#include "fake_jni.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fatal.h"

namespace vz {

// The bytes behind one handle: count elements of elementSize bytes, kept raw so one type serves
// int, short and byte arrays; data holds elementSize * count bytes.
struct FakeJni::Array {
  size_t elementSize;
  size_t count;
  std::vector<uint8_t> data;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> pins;  // copies handed out, guard zones around them
};

static FakeJni *current = nullptr;  // the JNIEnv of this process

// A misuse of JNI that the JVM would answer with a crash (or, under
// -Xcheck:jni, a fatal error) ends the process at the call that did it, saying
// what it was: fatal("fake JNI", ...).

FakeJni::FakeJni() {
  // Every slot the library is not expected to call stays null, so a call to any other JNI function
  // through env_ jumps to a null pointer.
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

// Maps an env back to its FakeJni and ends the process for any env other than the current fake's,
// before a handle is cast.
FakeJni &FakeJni::of(JNIEnv *env) {
  if (current == nullptr || env != &current->env_) fatal("fake JNI", "a JNIEnv that is not the fake one");
  return *current;
}

// The unique_ptr keeps each Array at a fixed address while arrays_ grows, which the handles rely
// on; elements start at zero.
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
  if (array == nullptr) return {};
  std::vector<int16_t> values(array->count);
  if (!values.empty()) std::memcpy(values.data(), array->data.data(), array->data.size());
  return values;
}

std::vector<int8_t> FakeJni::bytes(jarray handle) const {
  const Array *array = reinterpret_cast<const Array *>(handle);
  if (array == nullptr) return {};
  return std::vector<int8_t>(array->data.begin(), array->data.end());
}

jsize JNICALL FakeJni::GetArrayLength(JNIEnv *env, jarray handle) {
  of(env);
  if (handle == nullptr) fatal("fake JNI", "GetArrayLength of a null array");
  return static_cast<jsize>(reinterpret_cast<Array *>(handle)->count);
}

jintArray JNICALL FakeJni::NewIntArray(JNIEnv *env, jsize length) {
  FakeJni &jni = of(env);
  if (length < 0) fatal("fake JNI", "NewIntArray of length %d", static_cast<int>(length));
  jni.arraysCreatedByLibrary_++;
  return reinterpret_cast<jintArray>(jni.make(sizeof(jint), static_cast<size_t>(length)));
}

void JNICALL FakeJni::SetIntArrayRegion(JNIEnv *env, jintArray handle, jsize start, jsize length,
                                        const jint *values) {
  of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  if (array == nullptr) fatal("fake JNI", "SetIntArrayRegion of a null array");
  // Both values become size_t only after the negative checks, so the sum cannot wrap; start 3 and
  // length 2 on an int[4] reach element 4 and are refused.
  if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > array->count)
    fatal("fake JNI", "SetIntArrayRegion of elements %d..%d of an int[%zu]", static_cast<int>(start),
          static_cast<int>(start) + static_cast<int>(length) - 1, array->count);
  if (length == 0) return;
  std::memcpy(&array->data[static_cast<size_t>(start) * sizeof(jint)], values,
              static_cast<size_t>(length) * sizeof(jint));
}

// Each copy handed out sits between two guard zones, checked when it is
// released: a write before the first element or past the last shows there,
// also where it stays inside the copy's own allocation and a sanitizer would
// not see it.
static const size_t kGuard = 64;
static const uint8_t kGuardByte = 0xA5;

void *FakeJni::pin(JNIEnv *env, jarray handle, size_t elementSize, jboolean *isCopy) {
  FakeJni &jni = of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  if (array == nullptr) fatal("fake JNI", "Get<Type>ArrayElements of a null array");
  if (array->elementSize != elementSize)
    fatal("fake JNI", "Get<Type>ArrayElements for %zu-byte elements on an array of %zu-byte elements", elementSize,
          array->elementSize);
  // The copy is kGuard guard bytes, the array's bytes, then kGuard more, every byte first set to
  // kGuardByte.
  auto copy = std::make_unique<std::vector<uint8_t>>(kGuard + array->data.size() + kGuard, kGuardByte);
  std::copy(array->data.begin(), array->data.end(), copy->begin() + kGuard);
  void *elements = copy->data() + kGuard;
  // The array owns the copy, so the pointer handed out stays valid until unpin erases it, however
  // many pins follow.
  array->pins.push_back(std::move(copy));
  jni.outstandingPins_++;
  // Always a copy, so the library's writes reach the array only when it releases with mode 0 or
  // JNI_COMMIT.
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return elements;
}

void FakeJni::unpin(JNIEnv *env, jarray handle, void *elements, jint mode) {
  FakeJni &jni = of(env);
  Array *array = reinterpret_cast<Array *>(handle);
  if (array == nullptr) fatal("fake JNI", "Release<Type>ArrayElements of a null array");
  for (auto it = array->pins.begin(); it != array->pins.end(); ++it) {
    if ((*it)->data() + kGuard != elements) continue;
    const std::vector<uint8_t> &copy = **it;
    const size_t bytes = array->data.size();
    for (size_t i = 0; i < kGuard; i++) {
      // i counts from the front of each guard: a changed byte at i = 63 is reported as 1 byte
      // before the array, and behind it i = 0 is the first byte after.
      if (copy[i] != kGuardByte)
        fatal("fake JNI", "write before the start of a Java array of %zu %zu-byte elements (%zu bytes before it)",
              array->count, array->elementSize, kGuard - i);
      if (copy[kGuard + bytes + i] != kGuardByte)
        fatal("fake JNI", "write past the end of a Java array of %zu %zu-byte elements (%zu bytes after it)",
              array->count, array->elementSize, i + 1);
    }
    // Mode 0 and JNI_COMMIT copy back; any other mode, such as JNI_ABORT, discards the copy.
    // JNI_COMMIT also keeps the pin open, so it must still be released later.
    if ((mode == 0 || mode == JNI_COMMIT) && bytes > 0) std::memcpy(array->data.data(), copy.data() + kGuard, bytes);
    if (mode != JNI_COMMIT) {
      array->pins.erase(it);
      jni.outstandingPins_--;
    }
    return;
  }
  // Reached when no pin of this array has this exact pointer, which includes releasing the same
  // elements twice.
  fatal("fake JNI", "Release<Type>ArrayElements of elements that this array did not hand out");
}

jint *JNICALL FakeJni::GetIntArrayElements(JNIEnv *env, jintArray a, jboolean *c) {
  return static_cast<jint *>(pin(env, a, sizeof(jint), c));
}
void JNICALL FakeJni::ReleaseIntArrayElements(JNIEnv *env, jintArray a, jint *e, jint m) { unpin(env, a, e, m); }
jshort *JNICALL FakeJni::GetShortArrayElements(JNIEnv *env, jshortArray a, jboolean *c) {
  return static_cast<jshort *>(pin(env, a, sizeof(jshort), c));
}
void JNICALL FakeJni::ReleaseShortArrayElements(JNIEnv *env, jshortArray a, jshort *e, jint m) {
  unpin(env, a, e, m);
}
jbyte *JNICALL FakeJni::GetByteArrayElements(JNIEnv *env, jbyteArray a, jboolean *c) {
  return static_cast<jbyte *>(pin(env, a, sizeof(jbyte), c));
}
void JNICALL FakeJni::ReleaseByteArrayElements(JNIEnv *env, jbyteArray a, jbyte *e, jint m) { unpin(env, a, e, m); }

}  // namespace vz
