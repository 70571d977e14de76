// render_bench - what one simulated frame costs to form. Not a test: timing
// on a shared machine says too little to pass or fail on. Run it by hand:
//   sim_render_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim_render.h"

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 50;
  auto model = std::make_shared<sim::Model>();  // the default: 2048 x 2048, 12 bits
  model->name = "mono12-2048";
  struct Case {
    const char *what;
    uint16_t bin;
    bool color;
  } cases[] = {{"2048 x 2048, no binning", 1, false}, {"2048 x 2048, 4 x 4 binning", 4, false},
               {"colour mosaic, 2048 x 2048", 1, true}};
  for (const Case &c : cases) {
    auto m = std::make_shared<sim::Model>(*model);
    if (c.color) m->sensorType = 1;
    auto setup = std::make_shared<sim::RenderSetup>();
    setup->model = m;
    setup->binH = setup->binV = c.bin;
    setup->x2 = static_cast<uint16_t>(m->maxWidth / c.bin);
    setup->y2 = static_cast<uint16_t>(m->maxHeight / c.bin);
    setup->exposureSeconds = 0.001;
    sim::FrameRenderer renderer;
    auto t0 = std::chrono::steady_clock::now();
    renderer.Configure(setup);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<uint16_t> frame(static_cast<size_t>(setup->width()) * setup->height());
    for (int i = 1; i <= frames; ++i) renderer.Render(static_cast<uint32_t>(i), frame.data());
    auto t2 = std::chrono::steady_clock::now();
    std::printf("%-28s configure %7.2f ms, render %6.2f ms per frame\n", c.what,
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count() / frames);
  }
  return 0;
}
