// A private copy of the product folder for one test, and the library's
// exports loaded from it.
#pragma once

#include <jni.h>

#include <string>

#include "platform.h"
#include "vendor_api.h"

namespace vz {

// A path of the build (a Unix path, as CMake wrote it) in the form this
// program's file functions take: under Wine, Z: maps the Unix root.
std::string nativePath(const std::string &buildPath);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
bool fileExists(const std::string &path);
std::string currentDirectory();
std::string joinPath(const std::string &directory, const std::string &name);

// Exports of the library, resolved by the names the JVM looks up.
struct Exports {
  jintArray(JNICALL *InitCamera)(JNIEnv *, jobject) = nullptr;
  jint(JNICALL *SetUpCamera)(JNIEnv *, jobject, jintArray) = nullptr;
  jint(JNICALL *RunCOCAsVIDEO)(JNIEnv *, jobject) = nullptr;
  jint(JNICALL *StopCOC)(JNIEnv *, jobject) = nullptr;
  jint(JNICALL *ReleaseCamera)(JNIEnv *, jobject) = nullptr;
  jint(JNICALL *Acquire)(JNIEnv *, jobject, jshortArray, jboolean) = nullptr;
  jint(JNICALL *Acquire8)(JNIEnv *, jobject, jbyteArray, jboolean) = nullptr;
  jint(JNICALL *AcquireRGB)(JNIEnv *, jobject, jintArray, jboolean) = nullptr;
  jintArray(JNICALL *AutoMinMax)(JNIEnv *, jobject, jint, jintArray) = nullptr;
  jintArray(JNICALL *WhiteBalance)(JNIEnv *, jobject, jintArray) = nullptr;
  jintArray(JNICALL *QryCamRam)(JNIEnv *, jobject) = nullptr;
  jint(JNICALL *LoadCamRam)(JNIEnv *, jobject, jint, jint, jshortArray) = nullptr;
};

// The simulator's test control, see sim/camera/README.md.
typedef int32_t(KAVRI_CALL *SimControlFn)(const char *command, char *reply, uint32_t replySize);

// The camera SDK's entry points, resolved by name as the library binds them:
// null where a module lacks one. The simulated SDK adds its test control.
struct SdkEntryPoints {
#define VZ_SDK_SLOT(name, bytes, params, args) name##_fn name = nullptr;
  KAVRI_SDK_ENTRY_POINTS(VZ_SDK_SLOT)
#undef VZ_SDK_SLOT
  SimControlFn SimControl = nullptr;
};
SdkEntryPoints resolveSdk(HMODULE module);

class Stage {
 public:
  // Copies the library, both stand-ins and the simulator's data file into a
  // new folder whose name carries upper-case letters (case must survive).
  explicit Stage(const std::string &libraryName = "VizodozuCameraNative.dll");
  Stage(const Stage &) = delete;
  Stage &operator=(const Stage &) = delete;

  const std::string &dir() const { return dir_; }  // with trailing separator
  std::string path(const std::string &name) const { return dir_ + name; }

  // Replaces a stand-in with a variant that lacks chosen entry points.
  void useVariant(const std::string &variant, const std::string &fileName);
  void remove(const std::string &fileName);

  // Loads the library from this folder (once) and resolves its exports.
  const Exports &load();
  HMODULE libraryModule() const { return library_; }

  // The simulated SDK of this folder, loaded once (null, with a failure
  // recorded, when it cannot be), and its entry points for a test that
  // drives it directly.
  HMODULE simulator();
  const SdkEntryPoints &sdk();
  // Sends a command to the simulated SDK of this folder; the reply text.
  std::string sim(const std::string &command, int32_t *result = nullptr);
  // Likewise to the converter stand-in's control (sim/converter/control.h).
  std::string converter(const std::string &command);

 private:
  std::string dir_;
  std::string libraryName_;
  HMODULE library_ = nullptr;
  HMODULE simulator_ = nullptr;
  HMODULE converter_ = nullptr;
  Exports exports_;
  SdkEntryPoints sdk_;
};

}  // namespace vz
