/*
 * Gives each test its own folder, a stage, holding the library under test and, when built, the
 * simulated SDK, converter and config beside it. The constructor fills the folder by hard link or
 * copy, and useVariant and remove change it afterwards. load() resolves the library's JNI exports
 * once. simulator() and converter() load their libraries on first use and pass text commands
 * through their control functions. Trouble is reported as a GoogleTest failure rather than by
 * aborting.
 */
#include "stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace vz {

std::string nativePath(const std::string &buildPath) {
#ifdef _WIN32
  // On Windows the build path is read as a path on drive Z: with backslashes, so /tmp/stage
  // becomes Z:\tmp\stage.
  std::string path = "Z:" + buildPath;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
#else
  return buildPath;
#endif
}

static const char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

std::string joinPath(const std::string &directory, const std::string &name) {
  // A separator is added only when missing, so "dir/" and "dir" both give "dir/name"; an empty
  // directory gives the bare name.
  if (!directory.empty() && directory.back() != kSeparator) return directory + kSeparator + name;
  return directory + name;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The file is made anew, never written through: a stage shares its files
// with the build by hard links (and the mingw runtime cannot count links).
void writeFile(const std::string &path, const std::string &content) {
  std::error_code error;
  // With the error code, a file that does not exist yet is no failure.
  fs::remove(fs::path(path), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string &path) { return fs::exists(fs::path(path)); }

std::string currentDirectory() {
  char buffer[4096];
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // A length at or above the buffer size is the size the call would need, so a path that does not
  // fit gives "".
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// A folder name unique to this test and process.
static std::string uniqueFolderName() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "Stage-";
  // Outside a running test there is no test info, and the name is the prefix alone.
  if (info != nullptr) name += std::string(info->test_suite_name()) + "-" + info->name();
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  std::random_device random;
  std::ostringstream suffix;
  // The random number and the clock's count modulo 100000 keep repeated runs of the same test
  // apart.
  suffix << "-" << std::hex << random() << std::chrono::steady_clock::now().time_since_epoch().count() % 100000;
  return name + suffix.str();
}

// Hard-linked where that is safe (a stage per test, of libraries with their
// debug information, would otherwise fill gigabytes in one test run), copied
// where not. Under Windows a file whose contents another process has mapped
// as a library cannot be removed by any of its names, so there only the
// library, which no test replaces, is shared; the stand-ins, which tests
// replace or remove, are copied (they are built without debug information).
// The destination is removed first: overwrite_existing fails on an existing
// file with the mingw runtime.
static void copyInto(const std::string &from, const std::string &to) {
  fs::remove(fs::path(to));
#ifdef _WIN32
  const bool share = fs::path(to).filename() != "Ymra_cam.dll" && fs::path(to).filename() != "kavricnv.dll";
#else
  const bool share = true;
#endif
  std::error_code error;
  if (share) fs::create_hard_link(fs::path(from), fs::path(to), error);
  // A failed hard link falls back to a copy; copy_file throws if that fails too.
  if (!share || error) fs::copy_file(fs::path(from), fs::path(to));
}

Stage::Stage(const std::string &libraryName) : libraryName_(libraryName) {
  const std::string stage = nativePath(VZ_STAGE_DIR);
  dir_ = joinPath(nativePath(VZ_TEST_SCRATCH_DIR), uniqueFolderName()) + kSeparator;
  fs::create_directories(fs::path(dir_));
  copyInto(joinPath(stage, "VizodozuCameraNative.dll"), path(libraryName));
  // These three are optional: each one is staged only when it exists in the build's stage.
  for (const char *name : {"Ymra_cam.dll", "kavricnv.dll", "Ymra_cam.json"})
    if (fs::exists(fs::path(joinPath(stage, name)))) copyInto(joinPath(stage, name), path(name));
}

void Stage::useVariant(const std::string &variant, const std::string &fileName) {
  copyInto(joinPath(joinPath(nativePath(VZ_VARIANTS_DIR), variant), fileName), path(fileName));
}

void Stage::remove(const std::string &fileName) { fs::remove(fs::path(path(fileName))); }

#if defined(_WIN32) && defined(__i386__)
// On 32-bit Windows the exports carry stdcall decoration, a leading underscore and @ plus the
// argument bytes: InitCamera's 8 are the JNIEnv pointer and the class or object reference, 4 bytes
// each.
#define VZ_EXPORT_NAME(method, bytes) "_Java_VedivuduZuduro_1_" #method "@" #bytes
#else
#define VZ_EXPORT_NAME(method, bytes) "Java_VedivuduZuduro_1_" #method
#endif

template <typename F>
static void resolve(HMODULE module, F &slot, const char *name) {
  FARPROC address = GetProcAddress(module, name);
  // EXPECT rather than ASSERT: a missing export fails the test but the rest are still resolved.
  EXPECT_NE(address, nullptr) << "export missing: " << name;
  // memcpy moves the FARPROC into the typed slot without a function-pointer cast; a missing export
  // leaves the slot null.
  std::memcpy(&slot, &address, sizeof slot);
}

const Exports &Stage::load() {
  // Exports are resolved once; after a failed load library_ stays null, so the next call tries
  // again.
  if (library_ != nullptr) return exports_;
  library_ = LoadLibraryA(path(libraryName_).c_str());
  EXPECT_NE(library_, nullptr) << "cannot load " << path(libraryName_) << ": " << GetLastError();
  if (library_ == nullptr) return exports_;
  resolve(library_, exports_.InitCamera, VZ_EXPORT_NAME(InitCamera, 8));
  resolve(library_, exports_.SetUpCamera, VZ_EXPORT_NAME(SetUpCamera, 12));
  resolve(library_, exports_.RunCOCAsVIDEO, VZ_EXPORT_NAME(RunCOCAsVIDEO, 8));
  resolve(library_, exports_.StopCOC, VZ_EXPORT_NAME(StopCOC, 8));
  resolve(library_, exports_.ReleaseCamera, VZ_EXPORT_NAME(ReleaseCamera, 8));
  resolve(library_, exports_.Acquire, VZ_EXPORT_NAME(Acquire, 16));
  resolve(library_, exports_.Acquire8, VZ_EXPORT_NAME(Acquire8, 16));
  resolve(library_, exports_.AcquireRGB, VZ_EXPORT_NAME(AcquireRGB, 16));
  resolve(library_, exports_.AutoMinMax, VZ_EXPORT_NAME(AutoMinMax, 16));
  resolve(library_, exports_.WhiteBalance, VZ_EXPORT_NAME(WhiteBalance, 12));
  resolve(library_, exports_.QryCamRam, VZ_EXPORT_NAME(QryCamRam, 8));
  resolve(library_, exports_.LoadCamRam, VZ_EXPORT_NAME(LoadCamRam, 20));
  return exports_;
}

SdkEntryPoints resolveSdk(HMODULE module) {
  SdkEntryPoints entryPoints;
  // Unlike resolve, bind reports nothing: a name the SDK lacks leaves its slot null.
  auto bind = [module](auto &slot, const char *name) {
    FARPROC address = GetProcAddress(module, name);
    std::memcpy(&slot, &address, sizeof slot);
  };
#define VZ_SDK_BIND(name, bytes, params, args) bind(entryPoints.name, #name);
  // The entry-point list expands to one bind per function, looked up by its plain name.
  KAVRI_SDK_ENTRY_POINTS(VZ_SDK_BIND)
#undef VZ_SDK_BIND
  bind(entryPoints.SimControl, "SimControl");
  return entryPoints;
}

HMODULE Stage::simulator() {
  if (simulator_ == nullptr) {
    simulator_ = LoadLibraryA(path("Ymra_cam.dll").c_str());
    // A failed load leaves simulator_ null, so each later call retries and reports again.
    if (simulator_ == nullptr) ADD_FAILURE() << "cannot load the simulated SDK from " << dir_;
    else sdk_ = resolveSdk(simulator_);
  }
  return simulator_;
}

const SdkEntryPoints &Stage::sdk() {
  simulator();
  return sdk_;
}

std::string Stage::sim(const std::string &command, int32_t *result) {
  if (simulator() == nullptr) return {};
  SimControlFn control = sdk_.SimControl;
  if (control == nullptr) {
    ADD_FAILURE() << "the simulated SDK exports no SimControl";
    return {};
  }
  // A 1 MiB reply buffer; the control function writes NUL-terminated text, and the resize below
  // cuts the buffer at that NUL.
  std::string reply(1 << 20, '\0');
  int32_t code = control(command.c_str(), &reply[0], static_cast<uint32_t>(reply.size()));
  // Given result, a test checks a failing command's code itself; without it, any nonzero code
  // fails the test.
  if (result != nullptr) *result = code;
  else EXPECT_EQ(code, 0) << "SimControl(\"" << command << "\")";
  reply.resize(std::strlen(reply.c_str()));
  return reply;
}

std::string Stage::converter(const std::string &command) {
  if (converter_ == nullptr) converter_ = LoadLibraryA(path("kavricnv.dll").c_str());
  if (converter_ == nullptr) {
    ADD_FAILURE() << "cannot load the converter from " << dir_;
    return {};
  }
  SimControlFn control = nullptr;
  // Looked up on each call and called through the same signature as SimControl.
  FARPROC address = GetProcAddress(converter_, "ConverterControl");
  std::memcpy(&control, &address, sizeof control);
  if (control == nullptr) {
    ADD_FAILURE() << "the converter exports no ConverterControl";
    return {};
  }
  std::string reply(1 << 20, '\0');
  EXPECT_EQ(control(command.c_str(), &reply[0], static_cast<uint32_t>(reply.size())), 0)
      << "ConverterControl(\"" << command << "\")";
  reply.resize(std::strlen(reply.c_str()));
  return reply;
}

}  // namespace vz
