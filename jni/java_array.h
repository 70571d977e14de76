// java_array.h - a Java primitive array's elements for the length of one
// native call.
//
// JavaArray obtains the elements with the matching Get<Type>ArrayElements and
// releases them with mode 0 (copy back and free) in its destructor, so every
// path out of a JNI function, early returns included, gives them back. A null
// or empty array obtains nothing and reads as an empty span. One template
// serves short[], byte[] and int[]; the overloads below pick the JNI functions.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace jni {

inline jshort *getElements(JNIEnv *env, jshortArray array) { return env->GetShortArrayElements(array, nullptr); }
inline jbyte *getElements(JNIEnv *env, jbyteArray array) { return env->GetByteArrayElements(array, nullptr); }
inline jint *getElements(JNIEnv *env, jintArray array) { return env->GetIntArrayElements(array, nullptr); }

inline void releaseElements(JNIEnv *env, jshortArray array, jshort *elements) {
  env->ReleaseShortArrayElements(array, elements, 0);
}
inline void releaseElements(JNIEnv *env, jbyteArray array, jbyte *elements) {
  env->ReleaseByteArrayElements(array, elements, 0);
}
inline void releaseElements(JNIEnv *env, jintArray array, jint *elements) {
  env->ReleaseIntArrayElements(array, elements, 0);
}

// The fixed-width type the subsystems see for each Java element type. jint is
// long on 32-bit Windows and int elsewhere, 32 bits in both; the subsystems
// take int32_t everywhere, so the elements are handed over under that name.
template <typename Element> struct FixedWidth;
template <> struct FixedWidth<jshort> { using type = int16_t; };
template <> struct FixedWidth<jbyte> { using type = int8_t; };
template <> struct FixedWidth<jint> { using type = int32_t; };

template <typename ArrayType>
class JavaArray {
 public:
  using Element = std::remove_pointer_t<decltype(getElements(nullptr, ArrayType{}))>;
  using Value = typename FixedWidth<Element>::type;
  static_assert(sizeof(Value) == sizeof(Element), "Java element and fixed-width type differ in size");

  JavaArray(JNIEnv *env, ArrayType array) noexcept : env_(env), array_(array) {
    if (array_ == nullptr) return;
    jsize length = env_->GetArrayLength(array_);
    if (length <= 0) return;
    elements_ = getElements(env_, array_);
    // A null answer leaves an OutOfMemoryError pending; the call sees no array.
    if (elements_ != nullptr) length_ = static_cast<size_t>(length);
  }
  ~JavaArray() {
    if (elements_ != nullptr) releaseElements(env_, array_, elements_);
  }
  JavaArray(const JavaArray &) = delete;
  JavaArray &operator=(const JavaArray &) = delete;

  bool isNull() const { return array_ == nullptr; }
  size_t length() const { return length_; }
  // The elements, empty when the array was null, empty or could not be had.
  std::span<Value> values() const { return {reinterpret_cast<Value *>(elements_), length_}; }

 private:
  JNIEnv *env_;
  ArrayType array_;
  Element *elements_ = nullptr;
  size_t length_ = 0;
};

// A new Java int[] holding the values; null, with a Java exception pending,
// when the JVM cannot make it.
inline jintArray newIntArray(JNIEnv *env, std::span<const int32_t> values) {
  // Copied into jint elements so that SetIntArrayRegion gets its own type.
  constexpr size_t RESULT_ARRAY_MAX = 32;  // the longest result array an entry point builds
  jint elements[RESULT_ARRAY_MAX];
  if (values.size() > RESULT_ARRAY_MAX) return nullptr;
  for (size_t i = 0; i < values.size(); i++) elements[i] = values[i];
  jsize count = static_cast<jsize>(values.size());
  jintArray array = env->NewIntArray(count);
  if (array != nullptr) env->SetIntArrayRegion(array, 0, count, elements);
  return array;
}

}  // namespace jni
