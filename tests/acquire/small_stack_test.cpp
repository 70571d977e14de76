// Every entry point from a thread with a small stack. A JVM's threads have
// little of it (320 KiB on 32-bit Windows, less deep in Java frames), and a
// native frame that needs more than is left ends the JVM without a word.
#include <gtest/gtest.h>

#include "camera_fixture.h"
#include "small_stack.h"

using namespace vz;

namespace {

constexpr size_t kSmallStack = 64 * 1024;

class SmallStack : public CameraTest {};

// A whole session on a colour camera (so that the colour conversion and the
// white balance do their real work), every call on a 64 KiB stack.
TEST_F(SmallStack, AWholeSessionRunsOnA64KiBStack) {
  stage.sim("model color12-p1");
  std::vector<int32_t> results;
  std::vector<int32_t> limits, balance, ram;
  const size_t pixels = 256 * 256;
  jshortArray raw = jni.newShorts(pixels);
  jbyteArray grey = jni.newBytes(pixels);
  jintArray colour = jni.newInts(std::vector<int32_t>(pixels, 0));
  const bool ran = RunOnSmallStack(kSmallStack, [&] {
    JNIEnv *env = jni.env();
    std::vector<int32_t> description = jni.ints(lib->InitCamera(env, nullptr));
    results.push_back(description.at(0));
    std::vector<int32_t> s = fullSensorSettings(256, 256, description.at(12), 1);
    results.push_back(lib->SetUpCamera(env, nullptr, jni.newInts(s)));
    results.push_back(lib->RunCOCAsVIDEO(env, nullptr));
    results.push_back(lib->Acquire(env, nullptr, raw, JNI_TRUE));
    results.push_back(lib->Acquire8(env, nullptr, grey, JNI_TRUE));
    results.push_back(lib->AcquireRGB(env, nullptr, colour, JNI_TRUE));
    limits = jni.ints(lib->AutoMinMax(env, nullptr, 1, jni.newInts({0, 0, 256, 256})));
    balance = jni.ints(lib->WhiteBalance(env, nullptr, jni.newInts({0, 0, 256, 256})));
    results.push_back(lib->StopCOC(env, nullptr));
    ram = jni.ints(lib->QryCamRam(env, nullptr));
    results.push_back(lib->LoadCamRam(env, nullptr, 1, 1, raw));
    results.push_back(lib->ReleaseCamera(env, nullptr));
  });
  ASSERT_TRUE(ran) << "no thread with a small stack";
  EXPECT_EQ(results, std::vector<int32_t>(9, 0));
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_LT(limits[0], limits[1]) << "the limits of a real frame";
  ASSERT_EQ(balance.size(), 3u);
  EXPECT_NE(balance, (std::vector<int32_t>{100, 100, 100})) << "the tinted scene measured";
  EXPECT_GE(ram.at(1), 3) << "frames recorded into segment 1";
  EXPECT_EQ(jni.outstandingPins(), 0);
}

}  // namespace
