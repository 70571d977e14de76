// converter_bench - what each conversion of one 2048 x 2048 12-bit frame costs
// through the exports of the built kavricnv.dll, measured in one process
// beside memcpy of the same 8 MiB source and, where the build found OpenCV,
// beside OpenCV's bilinear Bayer-to-BGR conversion of the same frame (16-bit,
// one thread). It ends with a table of ratios and goals, so that the figures
// do not depend on how fast, or how busy, the machine is.
//
//   converter_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if VZ_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <immintrin.h>

#include "converter_api.h"
#include "frame_bench.h"

using namespace cnvtest;

namespace {

constexpr int WIDTH = 2048, HEIGHT = 2048;
constexpr size_t PIXELS = size_t{WIDTH} * HEIGHT;
constexpr size_t BYTES = PIXELS * sizeof(uint16_t);
// Phase index 0: red at the image's (0,0), an RGGB mosaic.
constexpr int32_t RGGB_PHASE = 0 << 24 | 2;

// Noise over the whole 12-bit range, left-aligned: every lookup lands
// somewhere else in the tables, the hardest case for them.
std::vector<uint16_t> noiseFrame() {
  std::vector<uint16_t> frame(PIXELS);
  uint32_t state = 12345;
  for (uint16_t &p : frame) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint16_t>((state >> 20) << 4);
  }
  return frame;
}

const std::vector<uint16_t> source = noiseFrame();
std::vector<uint16_t> copyOut(PIXELS);
std::vector<uint8_t> greyOut(PIXELS);
std::vector<uint32_t> rgbOut(PIXELS);

// The tables as a live view sets them: a display range with a gamma, white
// balance limits, neutral or raised saturation.
struct Tables {
  KavriLut bw = nullptr, pseudo = nullptr, neutral = nullptr, saturated = nullptr;
};

const Tables &tables() {
  static const Tables made = [] {
    const Converter &cnv = StageConverter();
    Tables t;
    if (cnv.module == nullptr) return t;
    t.bw = cnv.CREATE_BWLUT_EX(12, 0, 255, 1);
    t.pseudo = cnv.CREATE_PSEUDOLUT_EX(12, 0, 255, 1);
    t.neutral = cnv.CREATE_COLORLUT_EX(12, 0, 255, 1);
    t.saturated = cnv.CREATE_COLORLUT_EX(12, 0, 255, 1);
    cnv.CONVERT_SET_EX(t.bw, 100, 3900, 0, 0.8);
    cnv.CONVERT_SET_EX(static_cast<char *>(t.pseudo) + 8, 100, 3900, 0, 0.8);
    cnv.CONVERT_SET_COL_EX(t.neutral, 50, 50, 50, 4095, 3500, 3000, 0, 0.8, 100.0);
    cnv.CONVERT_SET_COL_EX(t.saturated, 50, 50, 50, 4095, 3500, 3000, 0, 0.8, 150.0);
    return t;
  }();
  return made;
}

void finish(benchmark::State &state, bool right) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BYTES));
  if (!right) state.SkipWithError("conversion failed");
}

void Memcpy(benchmark::State &state) {
  for (auto _ : state) {
    std::memcpy(copyOut.data(), source.data(), BYTES);
    benchmark::ClobberMemory();
  }
  finish(state, std::memcmp(copyOut.data(), source.data(), BYTES) == 0);
}

void Grey(benchmark::State &state) {
  const Converter &cnv = StageConverter();
  int32_t result = tables().bw != nullptr ? 0 : -1;
  for (auto _ : state) {
    result |= cnv.CONV_BUF_12TO8_EX(0, WIDTH, HEIGHT, source.data(), greyOut.data(), tables().bw);
    benchmark::ClobberMemory();
  }
  finish(state, result == 0);
}

void Pseudo(benchmark::State &state) {
  const Converter &cnv = StageConverter();
  int32_t result = tables().pseudo != nullptr ? 0 : -1;
  for (auto _ : state) {
    result |= cnv.CONV_BUF_12TOPSEUDO_EX(0x12, WIDTH, HEIGHT, source.data(), rgbOut.data(), tables().pseudo);
    benchmark::ClobberMemory();
  }
  finish(state, result == 0);
}

// The floor of any conversion to four bytes a pixel: each pixel widened to
// 32 bits and stored, nothing looked up. Pseudo-colour writes four times what
// grey writes; these show what that alone costs, with ordinary stores (which
// read each output line before writing it) and with streaming stores (which
// do not, and leave the output out of the caches).
template <bool Stream>
__attribute__((target("avx2"))) void widen(const uint16_t *from, uint32_t *to, size_t n) {
  for (size_t i = 0; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
    const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
    const __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
    __m256i *out = reinterpret_cast<__m256i *>(to + i);
    if (Stream) {
      _mm256_stream_si256(out, low);
      _mm256_stream_si256(out + 1, high);
    } else {
      _mm256_storeu_si256(out, low);
      _mm256_storeu_si256(out + 1, high);
    }
  }
  if (Stream) _mm_sfence();
}

template <bool Stream>
void widening(benchmark::State &state) {
  // Streaming stores need the output aligned to 32 bytes; the vector's is
  // at least 16, so start where it is.
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  uint32_t *to = rgbOut.data();
  while (reinterpret_cast<uintptr_t>(to) % 32 != 0) ++to;
  const size_t n = (PIXELS - (to - rgbOut.data())) / 16 * 16;
  for (auto _ : state) {
    widen<Stream>(source.data(), to, n);
    benchmark::ClobberMemory();
  }
  finish(state, to[n - 1] == source[n - 1]);
}

void Widen(benchmark::State &state) { widening<false>(state); }
void WidenStreaming(benchmark::State &state) { widening<true>(state); }

void colour(benchmark::State &state, KavriLut lut) {
  const Converter &cnv = StageConverter();
  int32_t result = lut != nullptr ? 0 : -1;
  for (auto _ : state) {
    result |= cnv.CONV_BUF_12TOCOL_EX(RGGB_PHASE, WIDTH, HEIGHT, source.data(), rgbOut.data(), lut);
    benchmark::ClobberMemory();
  }
  finish(state, result == 0);
}

void Colour(benchmark::State &state) { colour(state, tables().neutral); }
void ColourSaturation150(benchmark::State &state) { colour(state, tables().saturated); }

#if VZ_BENCH_OPENCV
// The same mosaic (red at (0,0)) to 16-bit BGR, bilinear.
void OpenCvBayerBilinear(benchmark::State &state) {
  const cv::Mat bayer(HEIGHT, WIDTH, CV_16UC1, const_cast<uint16_t *>(source.data()));
  cv::Mat bgr(HEIGHT, WIDTH, CV_16UC3);
  for (auto _ : state) {
    cv::cvtColor(bayer, bgr, cv::COLOR_BayerRGGB2BGR);
    benchmark::ClobberMemory();
  }
  finish(state, bgr.rows == HEIGHT && bgr.cols == WIDTH && bgr.type() == CV_16UC3);
}
#endif

FRAME_BENCHMARK(Memcpy);
FRAME_BENCHMARK(Grey);
FRAME_BENCHMARK(Pseudo);
FRAME_BENCHMARK(Widen);
FRAME_BENCHMARK(WidenStreaming);
FRAME_BENCHMARK(Colour);
FRAME_BENCHMARK(ColourSaturation150);
#if VZ_BENCH_OPENCV
FRAME_BENCHMARK(OpenCvBayerBilinear);
#endif

}  // namespace

int main(int argc, char **argv) {
  if (StageConverter().module == nullptr) {
    std::fprintf(stderr, "kavricnv.dll not found in %s\n", VZ_STAGE_DIR);
    return 1;
  }
#if VZ_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  // Forty repetitions of 20 ms, on the thread's CPU time: on a machine shared
  // with other builds, time spent waiting for a core does not count.
  const auto best = bench::runBest(argc, argv, 40, 0.02, bench::Clock::THREAD_CPU);
  if (!best) return 1;

  struct Row {
    const char *label, *timed, *against;
    double goal;
  };
  const Row rows[] = {
      {"CONV_BUF_12TOCOL_EX, neutral saturation, against OpenCV cvtColor Bayer (16-bit) to BGR bilinear", "Colour",
       "OpenCvBayerBilinear", 0.8},
      {"the same with colour parameter 150 (saturation), against neutral", "ColourSaturation150", "Colour", 1.3},
      {"CONV_BUF_12TO8_EX against memcpy of the source", "Grey", "Memcpy", 1.5},
      {"CONV_BUF_12TOPSEUDO_EX against the grey conversion", "Pseudo", "Grey", 1.5},
  };
  // The converter's choice of loops, as convert.cpp makes it.
  const char *cap = std::getenv("KAVRICNV_VECTORS");
  const bool capSse2 = cap != nullptr && std::strcmp(cap, "sse2") == 0;
  const bool capAvx2 = cap != nullptr && std::strcmp(cap, "avx2") == 0;
  const char *loops = "SSE2";
  if (!capSse2 && __builtin_cpu_supports("avx2")) loops = "AVX2";
  if (!capSse2 && !capAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    loops = "AVX-512 (VBMI) for grey and colour, AVX2 for pseudo-colour";
  std::printf("\nconverter loops: %s\n", loops);
  std::printf("\n| Conversion | Ratio | Goal | |\n|---|---|---|---|\n");
  bool allMet = true;
  for (const Row &row : rows) {
    auto timed = best->find(row.timed), against = best->find(row.against);
    if (timed == best->end() || against == best->end()) {
      std::printf("| %s | not measured | <= %.1fx | |\n", row.label, row.goal);
      continue;
    }
    const double ratio = timed->second / against->second;
    allMet = allMet && ratio <= row.goal;
    std::printf("| %s | %.2fx | <= %.1fx | %s |\n", row.label, ratio, row.goal, ratio <= row.goal ? "met" : "MISSED");
  }
  // No goals: what writing four bytes a pixel costs before any lookup, against
  // grey, for reading the pseudo-colour row.
  const Row floors[] = {
      {"16-bit source widened to 32 bits, no lookup, ordinary stores, against the grey conversion", "Widen", "Grey",
       0},
      {"the same with streaming stores, against the grey conversion", "WidenStreaming", "Grey", 0},
  };
  std::printf("\n| Floor of a conversion to 4 bytes a pixel | Ratio |\n|---|---|\n");
  for (const Row &row : floors) {
    auto timed = best->find(row.timed), against = best->find(row.against);
    if (timed == best->end() || against == best->end())
      std::printf("| %s | not measured |\n", row.label);
    else
      std::printf("| %s | %.2fx |\n", row.label, timed->second / against->second);
  }
  std::printf("\nbest CPU times (us):");
  for (const auto &[name, time] : *best) std::printf(" %s %.0f;", name.c_str(), time);
  std::printf("\ngoals: %s\n", allMet ? "all measured goals met" : "some missed");
  return 0;
}
