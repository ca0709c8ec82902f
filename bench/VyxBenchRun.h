// The common end of the benchmark programs' main: Google Benchmark's own
// options, then every registered benchmark.
#ifndef VYXHLR_BENCH_RUN_H
#define VYXHLR_BENCH_RUN_H

#include <benchmark/benchmark.h>

namespace VyxBench {

// Runs what main registered; 1 for an option neither main nor Google Benchmark knows.
inline int RunRegistered(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace VyxBench

#endif
