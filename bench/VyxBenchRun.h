// The common end of the benchmark programs' main: Google Benchmark's own
// options, then every registered benchmark.
#ifndef VYXHLR_BENCH_RUN_H
#define VYXHLR_BENCH_RUN_H

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace VyxBench {

// Freed memory stays in the process. glibc would otherwise give large freed
// regions back to the system, and every build of a large table, and every
// batch of large buffers, would pay one page fault per 4 KiB page it touches:
// a cost of the machine (high in a virtual machine) and of the allocator's
// trimming policy, not of the container measured, and one that moves with the
// state the benchmark before left.
inline void KeepFreedMemory() {
#if defined(__GLIBC__)
  constexpr int largestMappedThreshold = 32 << 20;  // glibc's ceiling for M_MMAP_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, largestMappedThreshold);
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

// Runs what main registered, with freed memory kept in the process; 1 for an
// option neither main nor Google Benchmark knows.
inline int RunRegistered(int argc, char** argv) {
  KeepFreedMemory();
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
