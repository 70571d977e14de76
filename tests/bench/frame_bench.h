// frame_bench.h - what the frame benchmarks (acquire_bench, converter_bench)
// share: each benchmark is repeated many times and its best repetition counts,
// so that the ratios they print hold on a machine that other work keeps busy.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

// The best repetition: the one the other users of the machine disturbed least.
inline double fastest(const std::vector<double> &times) { return *std::min_element(times.begin(), times.end()); }

#define FRAME_BENCHMARK(function) \
  BENCHMARK(function)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::fastest)

// Which time counts: the wall clock, or the thread's CPU time (time spent
// waiting for a core does not count, which steadies the figures of code that
// waits for nothing).
enum class Clock { WALL, THREAD_CPU };

// Shows the runs and keeps each benchmark's best time for the summary.
class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  explicit BestTimeReporter(Clock clock)
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular), clock_(clock) {}
  std::map<std::string, double> best;  // microseconds per iteration, by benchmark

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // Single runs, or the "min" aggregate when only aggregates come here.
      const bool timing = run.run_type == Run::RT_Iteration || run.aggregate_name == "min";
      if (!timing || run.error_occurred) continue;
      const double time = clock_ == Clock::WALL ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      auto found = best.find(run.run_name.function_name);
      if (found == best.end() || time < found->second) best[run.run_name.function_name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Clock clock_;
};

// Runs the registered benchmarks, by default as many short repetitions,
// interleaved so that a busy spell of the machine hits every benchmark alike
// (the shorter a repetition, the likelier one runs undisturbed). Flags given
// on the command line come later and win. The best time of each benchmark;
// nothing when the command line holds a flag Google Benchmark does not know.
inline std::optional<std::map<std::string, double>> runBest(int argc, char **argv, int repetitions,
                                                            double minSeconds, Clock clock) {
  char repetitionsFlag[64], minTimeFlag[64];
  std::snprintf(repetitionsFlag, sizeof repetitionsFlag, "--benchmark_repetitions=%d", repetitions);
  std::snprintf(minTimeFlag, sizeof minTimeFlag, "--benchmark_min_time=%g", minSeconds);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  std::vector<char *> args(argv, argv + argc);
  args.insert(args.begin() + 1, {repetitionsFlag, interleave, minTimeFlag, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return std::nullopt;

  BestTimeReporter reporter(clock);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.best;
}

}  // namespace bench
