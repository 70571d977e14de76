// acquire_bench - what the library's own frame procedures cost on a 2048 x 2048
// 12-bit frame, as a ratio to memcpy of the same 8 MiB in the same run, so
// that the figures do not depend on how fast (or how busy) the machine is.
//
// The frame lives in a buffer of the benchmark's own, handed to the session as
// if the camera SDK had allocated it; the vendor entry points are fakes that
// return at once, so only the library's part is timed: the delivery copy, the
// histogram, the white balance's copy of its region and the readout copy.
//
//   acquire_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame_bench.h"
#include "session.h"

namespace {

constexpr int WIDTH = 2048, HEIGHT = 2048;
constexpr size_t PIXELS = size_t{WIDTH} * HEIGHT;
constexpr size_t BYTES = PIXELS * sizeof(uint16_t);

// Vendor stand-ins that do nothing: every entry point answers success, table
// creation a handle that is never looked into.
int tableDummy;
#define FAKE_ENTRY(name, bytes, params, args) \
  target.name = [] params -> int32_t { return 0; };
#define FAKE_LUT_ENTRY(name, bytes, params, args) \
  target.name = [] params -> KavriLut { return &tableDummy; };

void fakeVendors() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  {
    CameraSdkTable &target = sdk;
    KAVRI_SDK_ENTRY_POINTS(FAKE_ENTRY)
  }
  {
    ConverterTable &target = converter;
    KAVRI_CONVERTER_ENTRY_POINTS(FAKE_ENTRY, FAKE_LUT_ENTRY)
    // A measurement of a neutral region.
    target.AUTOBALANCE = [](int32_t, int32_t, int32_t, const uint16_t *, KavriLut, int32_t, int32_t, int32_t, int32_t,
                            int16_t *red, int16_t *green, int16_t *blue) -> int32_t {
      *red = *green = *blue = 100;
      return 0;
    };
  }
#pragma GCC diagnostic pop
}

// A frame like the camera's: a smooth scene with a little noise, so that
// neighbouring pixels fall into nearby histogram bins; 12-bit counts
// left-aligned in 16 bits.
std::vector<uint16_t> sceneFrame() {
  std::vector<uint16_t> frame(PIXELS);
  uint32_t state = 12345;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++) {
      state = state * 1664525u + 1013904223u;
      int count = 100 + (x + y) * 3800 / (WIDTH + HEIGHT) + static_cast<int>(state >> 27) - 16;
      frame[size_t(y) * WIDTH + x] = static_cast<uint16_t>(std::clamp(count, 0, 4095) << 4);
    }
  return frame;
}

std::vector<uint16_t> frame = sceneFrame();      // the acquisition buffer
std::vector<uint16_t> readout = sceneFrame();    // the recorder-memory readout buffer
std::vector<int16_t> javaPixels(PIXELS);         // stands for the Java array's elements

// The session as after InitCamera, SetUpCamera and a QryCamRam of a full
// frame; the event is signalled, as after a frame arrived.
void prepareSession() {
  static HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  fakeVendors();
  session.sdkBound = true;
  session.converterBound = true;
  session.cameraDescription.bitDepth = 12;
  session.cameraDescription.colorPattern = 1;
  session.imageWidth = WIDTH;
  session.imageHeight = HEIGHT;
  session.imageBuffer = frame.data();
  session.imageBufferSize = static_cast<int32_t>(BYTES);
  session.bufferNumber = 0;
  session.bufferEvent = event;
  session.exposureTime = 10;
  SetEvent(event);
  SegmentInfo &segment = session.imageInfo.segments[0];
  segment.width = WIDTH;
  segment.height = HEIGHT;
  segment.validImageCount = 1;
  session.ramBuffer = readout.data();
  session.ramBufferBytes = static_cast<int32_t>(BYTES);
  session.ramBufferNumber = 1;
}

// Bytes per second of the frame; a wrong result makes the figure worthless.
void finish(benchmark::State &state, bool right) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BYTES));
  if (!right) state.SkipWithError("wrong result");
}

bool delivered(const std::vector<uint16_t> &source) {
  return std::memcmp(javaPixels.data(), source.data(), BYTES) == 0;
}

void Memcpy(benchmark::State &state) {
  prepareSession();
  for (auto _ : state) {
    std::memcpy(javaPixels.data(), frame.data(), BYTES);
    benchmark::ClobberMemory();
  }
  finish(state, delivered(frame));
}

void AcquireRawCopy(benchmark::State &state) {
  prepareSession();
  std::fill(javaPixels.begin(), javaPixels.end(), 0);
  int32_t result = 0;
  for (auto _ : state) {
    result |= AcquireRaw(javaPixels, false);
    benchmark::ClobberMemory();
  }
  finish(state, result == 0 && delivered(frame));
}

void AutoMinMaxWholeFrame(benchmark::State &state) {
  prepareSession();
  const int32_t region[4] = {0, 0, WIDTH, HEIGHT};
  std::array<int32_t, LIMITS_COUNT> limits{};
  for (auto _ : state) {
    AutoMinMax(0, region, limits);
    benchmark::DoNotOptimize(limits);
  }
  // The scene spans about 100..3900 counts.
  finish(state, limits[0] > 50 && limits[0] < 200 && limits[1] > 3800 && limits[1] < 4000);
}

void WhiteBalanceWholeFrame(benchmark::State &state) {
  prepareSession();
  int32_t region[4] = {0, 0, WIDTH, HEIGHT};
  std::array<int32_t, BALANCE_COUNT> balance{};
  for (auto _ : state) {
    WhiteBalance(region, balance);
    benchmark::DoNotOptimize(balance);
  }
  finish(state, region[2] == WIDTH && region[3] == HEIGHT && balance == std::array<int32_t, 3>{100, 100, 100});
}

void LoadCamRamCopy(benchmark::State &state) {
  prepareSession();
  std::fill(javaPixels.begin(), javaPixels.end(), 0);
  int32_t result = 0;
  for (auto _ : state) {
    result |= LoadCamRam(1, 1, javaPixels);
    benchmark::ClobberMemory();
  }
  SetEvent(session.bufferEvent);  // the readout resets the acquisition event
  finish(state, result == 0 && delivered(readout));
}

FRAME_BENCHMARK(Memcpy);
FRAME_BENCHMARK(AcquireRawCopy);
FRAME_BENCHMARK(AutoMinMaxWholeFrame);
FRAME_BENCHMARK(WhiteBalanceWholeFrame);
FRAME_BENCHMARK(LoadCamRamCopy);

}  // namespace

int main(int argc, char **argv) {
  const auto best = bench::runBest(argc, argv, 12, 0.1, bench::Clock::WALL);
  if (!best) return 1;

  auto memcpyTime = best->find("Memcpy");
  if (memcpyTime == best->end()) return 0;
  struct Goal {
    const char *benchmark, *label;
    double limit;  // 0: no goal
  };
  const Goal goals[] = {{"AcquireRawCopy", "raw", 1.2},
                        {"AutoMinMaxWholeFrame", "AutoMinMax", 3.0},
                        {"WhiteBalanceWholeFrame", "WhiteBalance", 1.5},
                        {"LoadCamRamCopy", "LoadCamRam", 0}};
  std::string summary, missed;
  for (const Goal &goal : goals) {
    auto time = best->find(goal.benchmark);
    if (time == best->end()) continue;
    const double ratio = time->second / memcpyTime->second;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.2fx", summary.empty() ? "" : ", ", goal.label, ratio);
    summary += part;
    if (goal.limit > 0 && ratio > goal.limit) {
      std::snprintf(part, sizeof part, " %s above %.1fx;", goal.label, goal.limit);
      missed += part;
    }
  }
  std::printf("ratio to memcpy (best of each, memcpy %.0f us): %s\n", memcpyTime->second, summary.c_str());
  std::printf("goals (raw <= 1.2x, AutoMinMax <= 3x, WhiteBalance <= 1.5x):%s\n",
              missed.empty() ? " all met" : missed.c_str());
  return 0;
}
