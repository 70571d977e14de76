// JavaArray and newIntArray over the tests' own JNI environment: what the
// JNI functions see of a Java array, and that every array obtained is given
// back with its changes, whatever the element type.
#include <gtest/gtest.h>

#include <numeric>

#include "fake_jni.h"
#include "java_array.h"

using namespace vz;
using jni::JavaArray;

namespace {

// Per element type: how to make a Java array of n elements and read it back.
template <typename ArrayType> struct Kind;
template <> struct Kind<jshortArray> {
  static jshortArray make(FakeJni &f, size_t n) { return f.newShorts(n); }
  static std::vector<int> read(FakeJni &f, jarray a) { auto v = f.shorts(a); return {v.begin(), v.end()}; }
};
template <> struct Kind<jbyteArray> {
  static jbyteArray make(FakeJni &f, size_t n) { return f.newBytes(n); }
  static std::vector<int> read(FakeJni &f, jarray a) { auto v = f.bytes(a); return {v.begin(), v.end()}; }
};
template <> struct Kind<jintArray> {
  static jintArray make(FakeJni &f, size_t n) { return f.newInts(std::vector<int32_t>(n, 0)); }
  static std::vector<int> read(FakeJni &f, jarray a) { auto v = f.ints(a); return {v.begin(), v.end()}; }
};

template <typename ArrayType>
class JavaArrayOf : public ::testing::Test {};
using ArrayTypes = ::testing::Types<jshortArray, jbyteArray, jintArray>;
TYPED_TEST_SUITE(JavaArrayOf, ArrayTypes);

TYPED_TEST(JavaArrayOf, WritesReachTheJavaArrayWhenReleased) {
  FakeJni fake;
  auto array = Kind<TypeParam>::make(fake, 5);
  {
    JavaArray<TypeParam> elements(fake.env(), array);
    ASSERT_FALSE(elements.isNull());
    ASSERT_EQ(elements.length(), 5u);
    ASSERT_EQ(elements.values().size(), 5u);
    std::iota(elements.values().begin(), elements.values().end(), -2);
    EXPECT_EQ(fake.outstandingPins(), 1);
  }
  EXPECT_EQ(fake.outstandingPins(), 0);
  EXPECT_EQ(Kind<TypeParam>::read(fake, array), (std::vector<int>{-2, -1, 0, 1, 2}));
}

// An early return, as a JNI function takes when it refuses its arguments.
template <typename ArrayType>
int refuseShortArrays(JNIEnv *env, ArrayType array, size_t needed) {
  JavaArray<ArrayType> elements(env, array);
  if (elements.length() < needed) return -1;
  elements.values()[0] = 9;
  return 0;
}

TYPED_TEST(JavaArrayOf, EveryPathGivesTheArrayBack) {
  FakeJni fake;
  auto array = Kind<TypeParam>::make(fake, 3);
  EXPECT_EQ(refuseShortArrays(fake.env(), array, 4), -1);
  EXPECT_EQ(fake.outstandingPins(), 0);
  EXPECT_EQ(Kind<TypeParam>::read(fake, array), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(refuseShortArrays(fake.env(), array, 3), 0);
  EXPECT_EQ(fake.outstandingPins(), 0);
  EXPECT_EQ(Kind<TypeParam>::read(fake, array), (std::vector<int>{9, 0, 0}));
}

TYPED_TEST(JavaArrayOf, NullAndEmptyArraysObtainNothing) {
  FakeJni fake;
  JavaArray<TypeParam> none(fake.env(), nullptr);
  EXPECT_TRUE(none.isNull());
  EXPECT_TRUE(none.values().empty());
  JavaArray<TypeParam> empty(fake.env(), Kind<TypeParam>::make(fake, 0));
  EXPECT_FALSE(empty.isNull());
  EXPECT_TRUE(empty.values().empty());
  EXPECT_EQ(fake.outstandingPins(), 0);
}

TEST(NewIntArray, HoldsTheValuesAndRefusesMoreThanTheLongestResult) {
  FakeJni fake;
  std::vector<int32_t> values(32);
  std::iota(values.begin(), values.end(), -777);
  EXPECT_EQ(fake.ints(jni::newIntArray(fake.env(), values)), values);
  values.push_back(0);
  EXPECT_EQ(jni::newIntArray(fake.env(), values), nullptr);
  EXPECT_EQ(fake.arraysCreatedByLibrary(), 1);
}

}  // namespace
