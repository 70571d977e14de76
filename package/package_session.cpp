// package_session - a short session against the library of a folder, as a
// user of a release package makes one: the library and the simulator's files
// copied side by side. It loads VizodozuCameraNative.dll from the folder given,
// resolves the 12 exports by the names the JVM of this machine looks up, and
// calls them as the JVM would (through a JNI environment of our own): open,
// set up the full sensor, record, one raw and one 8-bit frame, stop, the
// recorder status, release. Each step is printed; the exit code is the number of
// steps that failed.
//
// Usage: package_session <folder>   (a Unix path; under Wine it is read as Z:)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_session.h"
#include "fake_jni.h"
#include "platform.h"
#include "process_end.h"
#include "stage.h"

namespace {

#if defined(_WIN32) && defined(__i386__)
#define SESSION_EXPORT_NAME(method, bytes) "_Java_VedivuduZuduro_1_" #method "@" #bytes
#else
#define SESSION_EXPORT_NAME(method, bytes) "Java_VedivuduZuduro_1_" #method
#endif

int failures = 0;

void report(const char *step, bool ok, const std::string &detail) {
  std::printf("%-14s %s%s%s\n", step, ok ? "ok" : "FAILED", detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) failures++;
}

template <typename F>
bool resolve(HMODULE module, F &slot, const char *name) {
  FARPROC address = GetProcAddress(module, name);
  std::memcpy(&slot, &address, sizeof slot);
  if (address == nullptr) report("GetProcAddress", false, name);
  return address != nullptr;
}

int session(const std::string &folder) {
  const std::string library = vz::joinPath(vz::nativePath(folder), "VizodozuCameraNative.dll");
  HMODULE module = LoadLibraryA(library.c_str());
  report("LoadLibrary", module != nullptr, library);
  if (module == nullptr) return failures;

  vz::Exports x;
  bool all = resolve(module, x.InitCamera, SESSION_EXPORT_NAME(InitCamera, 8)) &
             resolve(module, x.SetUpCamera, SESSION_EXPORT_NAME(SetUpCamera, 12)) &
             resolve(module, x.RunCOCAsVIDEO, SESSION_EXPORT_NAME(RunCOCAsVIDEO, 8)) &
             resolve(module, x.StopCOC, SESSION_EXPORT_NAME(StopCOC, 8)) &
             resolve(module, x.ReleaseCamera, SESSION_EXPORT_NAME(ReleaseCamera, 8)) &
             resolve(module, x.Acquire, SESSION_EXPORT_NAME(Acquire, 16)) &
             resolve(module, x.Acquire8, SESSION_EXPORT_NAME(Acquire8, 16)) &
             resolve(module, x.QryCamRam, SESSION_EXPORT_NAME(QryCamRam, 8));
  if (!all) return failures;

  vz::FakeJni jni;
  JNIEnv *env = jni.env();
  std::vector<int32_t> description = jni.ints(x.InitCamera(env, nullptr));
  const int32_t width = description[1], height = description[2];
  report("InitCamera", description[0] == 0,
         std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(description[16]) + " bits");
  if (description[0] != 0) return failures;

  jintArray settings = jni.newInts(vz::fullSensorSettings(width, height, description[12], 1));
  jint rc = x.SetUpCamera(env, nullptr, settings);
  std::vector<int32_t> applied = jni.ints(settings);
  const int32_t imageWidth = applied[ROI_X2] - applied[ROI_X1] + 1;
  const int32_t imageHeight = applied[ROI_Y2] - applied[ROI_Y1] + 1;
  report("SetUpCamera", rc == 0 && imageWidth == width && imageHeight == height, "code " + std::to_string(rc));
  if (rc != 0) return failures;

  rc = x.RunCOCAsVIDEO(env, nullptr);
  report("RunCOCAsVIDEO", rc == 0, "code " + std::to_string(rc));

  const size_t pixels = static_cast<size_t>(imageWidth) * static_cast<size_t>(imageHeight);
  jshortArray raw = jni.newShorts(pixels);
  rc = x.Acquire(env, nullptr, raw, JNI_TRUE);
  size_t lit = 0;
  for (int16_t value : jni.shorts(raw)) lit += value != 0;
  report("Acquire", rc == 0 && lit > 0, "code " + std::to_string(rc) + ", " + std::to_string(lit) + " of " +
                                                    std::to_string(pixels) + " pixels not 0");

  jbyteArray grey = jni.newBytes(pixels);
  rc = x.Acquire8(env, nullptr, grey, JNI_TRUE);
  report("Acquire8", rc == 0, "code " + std::to_string(rc));

  rc = x.StopCOC(env, nullptr);
  report("StopCOC", rc == 0, "code " + std::to_string(rc));
  std::vector<int32_t> ram = jni.ints(x.QryCamRam(env, nullptr));
  report("QryCamRam", ram[2] == imageWidth && ram[3] == imageHeight,
         "segment 1: " + std::to_string(ram[1]) + " images of " + std::to_string(ram[2]) + " x " +
             std::to_string(ram[3]));
  rc = x.ReleaseCamera(env, nullptr);
  report("ReleaseCamera", rc == 0, "code " + std::to_string(rc));
  report("pins", jni.outstandingPins() == 0, std::to_string(jni.outstandingPins()) + " arrays not released");
  FreeLibrary(module);
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: package_session <folder>\n");
    return 2;
  }
  int result = session(argv[1]);
  std::printf("%s\n", result == 0 ? "session complete" : "session failed");
  return vz::endProcess(result);
}
