// converter_bench - what each conversion of a 2048 x 2048 frame costs, as a
// ratio to memcpy of the same 8 MiB of source pixels in the same run (so the
// figure does not depend on the machine's speed). Best of several runs each.
//
//   converter_bench [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "converter_api.h"

using namespace cnvtest;

namespace {

double BestSeconds(int repeats, const std::function<void()> &work) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  const int w = 2048, h = 2048;
  const size_t n = static_cast<size_t>(w) * h;

  const Converter &cnv = StageConverter();
  if (cnv.module == nullptr) {
    std::fprintf(stderr, "kavricnv.dll not found in %s\n", VZ_STAGE_DIR);
    return 1;
  }
  KavriLut bw = cnv.CREATE_BWLUT_EX(12, 0, 255, 1);
  KavriLut color = cnv.CREATE_COLORLUT_EX(12, 0, 255, 1);
  KavriLut pseudo = cnv.CREATE_PSEUDOLUT_EX(12, 0, 255, 1);
  cnv.CONVERT_SET_EX(bw, 100, 3900, 0, 0.8);
  cnv.CONVERT_SET_EX(static_cast<char *>(pseudo) + 8, 100, 3900, 0, 0.8);

  std::vector<uint16_t> source(n);
  uint32_t state = 12345;
  for (uint16_t &p : source) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<uint16_t>((state >> 20) << 4);  // 12-bit counts, left-aligned
  }
  std::vector<uint16_t> copy(n);
  std::vector<uint8_t> grey(n);
  std::vector<uint32_t> rgb(n);
  int32_t status = 0;

  const double memcpySeconds =
      BestSeconds(repeats, [&] { std::memcpy(copy.data(), source.data(), n * sizeof(uint16_t)); });
  struct Run {
    const char *name;
    double colorParam;  // set before the run, outside the timing
    std::function<void()> work;
  } runs[] = {
      {"CONV_BUF_12TO8_EX", 100.0,
       [&] { status |= cnv.CONV_BUF_12TO8_EX(0, w, h, source.data(), grey.data(), bw); }},
      {"CONV_BUF_12TOPSEUDO_EX", 100.0,
       [&] { status |= cnv.CONV_BUF_12TOPSEUDO_EX(18, w, h, source.data(), rgb.data(), pseudo); }},
      {"CONV_BUF_12TOCOL_EX", 100.0,
       [&] { status |= cnv.CONV_BUF_12TOCOL_EX(0x02, w, h, source.data(), rgb.data(), color); }},
      {"CONV_BUF_12TOCOL_EX sat 150", 150.0,
       [&] { status |= cnv.CONV_BUF_12TOCOL_EX(0x02, w, h, source.data(), rgb.data(), color); }},
  };

  std::printf("frame %dx%d, best of %d; memcpy of %zu bytes: %.3f ms\n", w, h, repeats,
              n * sizeof(uint16_t), memcpySeconds * 1e3);
  for (const Run &run : runs) {
    cnv.CONVERT_SET_COL_EX(color, 50, 50, 50, 4095, 3500, 3000, 0, 0.8, run.colorParam);
    double seconds = BestSeconds(repeats, run.work);
    std::printf("%-28s %8.3f ms  %6.2f x memcpy\n", run.name, seconds * 1e3, seconds / memcpySeconds);
  }
  return status == 0 ? 0 : 2;
}
