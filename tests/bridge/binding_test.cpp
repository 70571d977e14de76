// Loading and binding the two vendor libraries: which names are required,
// where the look-up stops, what stays loaded, and the codes of each failure.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "stage.h"

using namespace vz;

namespace {

// Whether each table member was bound, in binding order.
template <typename Table>
std::vector<bool> boundMembers(const Table &table) {
  // The table is read as an array of FARPROC-sized slots, so the count is its size divided by the
  // pointer size.
  std::vector<bool> bound(sizeof table / sizeof(FARPROC));
  for (size_t i = 0; i < bound.size(); i++) {
    FARPROC member;
    // Each slot is copied out with memcpy rather than read through a cast pointer.
    std::memcpy(&member, reinterpret_cast<const char *>(&table) + i * sizeof member, sizeof member);
    bound[i] = member != nullptr;
  }
  return bound;
}

// This builds the expected pattern: all bound except the listed indices.
std::vector<bool> allBoundBut(size_t count, std::vector<size_t> missing) {
  std::vector<bool> bound(count, true);
  for (size_t i : missing) bound[i] = false;
  return bound;
}

struct SdkCase {
  const char *name;
  const char *variant;     // nullptr: the full simulator
  // This is the expected return code of the load.
  uint32_t result;
  std::vector<bool> bound;  // expected members after the call
  // Whether the module must still be loaded after the call, whatever the result.
  bool staysLoaded;
};

class CameraSdkBinding : public ::testing::TestWithParam<SdkCase> {};

TEST_P(CameraSdkBinding, BindsInOrderAndStopsAtTheFirstMissingRequiredName) {
  const SdkCase &c = GetParam();
  Stage stage;
  if (c.variant != nullptr) stage.useVariant(c.variant, "Ymra_cam.dll");
  EXPECT_EQ(LoadCameraSdk(stage.path("Ymra_cam.dll").c_str()), c.result);
  EXPECT_EQ(boundMembers(sdk), c.bound);
  EXPECT_EQ(session.sdkModule != nullptr, c.staysLoaded);
  // sdkBound is set only when the load returns 0.
  EXPECT_EQ(session.sdkBound, c.result == 0);
}

// The camera SDK binds its 87 names in order and stops at the first missing required one. Without
// the first name nothing is bound. Without the 86th name, slots 85 and 86 stay empty. A missing
// 87th name is tolerated. In every case the module stays loaded.
INSTANTIATE_TEST_SUITE_P(
    Variants, CameraSdkBinding,
    ::testing::Values(
        SdkCase{"Complete", nullptr, 0, std::vector<bool>(87, true), true},
        SdkCase{"WithoutOptionalLastName", "sdk_no_camlink", 0, allBoundBut(87, {86}), true},
        SdkCase{"WithoutFirstName", "sdk_no_first", 0xA0000, std::vector<bool>(87, false), true},
        SdkCase{"Without86thName", "sdk_no_86th", 0xA0000, allBoundBut(87, {85, 86}), true}),
    [](const ::testing::TestParamInfo<SdkCase> &info) { return std::string(info.param.name); });

// A missing file returns the loader's code, and no module handle is kept.
TEST(CameraSdkLoad, MissingFileGivesTheLoaderCodeAndNoModule) {
  Stage stage;
  stage.remove("Ymra_cam.dll");
  EXPECT_EQ(LoadCameraSdk(stage.path("Ymra_cam.dll").c_str()), 126u);
  EXPECT_EQ(session.sdkModule, nullptr);
  EXPECT_FALSE(session.sdkBound);
}

// The file exists but is no library, so the load fails with the loader's bad-format code.
TEST(CameraSdkLoad, FileThatIsNoLibraryGivesBadFormat) {
  Stage stage;
  writeFile(stage.path("Ymra_cam.dll"), "this is not a library");
  EXPECT_EQ(LoadCameraSdk(stage.path("Ymra_cam.dll").c_str()), 193u);
  EXPECT_EQ(session.sdkModule, nullptr);
}

TEST(ConverterBinding, CompleteLibraryBindsAllTwelve) {
  Stage stage;
  EXPECT_EQ(LoadConvertDll(stage.path("kavricnv.dll").c_str()), 0u);
  EXPECT_EQ(boundMembers(converter), std::vector<bool>(12, true));
  EXPECT_NE(session.converterModule, nullptr);
  EXPECT_TRUE(session.converterBound);
}

// Unlike the camera SDK, the converter looks up all twelve names before it fails.
// cnv_no_first_last shows this: slot 11 is left empty too, not only slot 0. A failure here returns
// 1 and unloads the module.
TEST(ConverterBinding, AnyMissingNameFailsAfterLookingAllUpAndUnloads) {
  const struct {
    const char *variant;
    std::vector<bool> bound;
  } cases[] = {
      {"cnv_no_deletebw", allBoundBut(12, {7})},
      {"cnv_no_first_last", allBoundBut(12, {0, 11})},
  };
  for (const auto &c : cases) {
    Stage stage;
    stage.useVariant(c.variant, "kavricnv.dll");
    EXPECT_EQ(LoadConvertDll(stage.path("kavricnv.dll").c_str()), 1u) << c.variant;
    EXPECT_EQ(boundMembers(converter), c.bound) << c.variant;
    EXPECT_EQ(session.converterModule, nullptr) << c.variant;
    EXPECT_FALSE(session.converterBound) << c.variant;
  }
}

// As with the SDK, a missing converter file returns the loader's code.
TEST(ConverterBinding, MissingFileGivesTheLoaderCode) {
  Stage stage;
  stage.remove("kavricnv.dll");
  EXPECT_EQ(LoadConvertDll(stage.path("kavricnv.dll").c_str()), 126u);
  EXPECT_EQ(session.converterModule, nullptr);
}

}  // namespace
