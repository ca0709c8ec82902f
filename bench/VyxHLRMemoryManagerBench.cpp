// Time of the buffer arena against malloc/free per buffer and
// std::pmr::monotonic_buffer_resource, for batches of small (8 to 64 bytes)
// and large (4 KiB) buffers drawn and then given back at once; and against the
// bare kernel temporary-array calls the arena makes, to show its own overhead.
//
// Each iteration draws one batch, writes the first word of every buffer, and
// gives the batch back. The counter "ops" is the batch size.
//
// One more measure of the stand-in kernel under the arena, as the stand-in
// platform ships it: buffers per second from 1 and 8 threads, each with an
// arena of its own (separate arenas share nothing but the kernel).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

#include "VyxBenchRun.h"
#include "VyxHLRMemoryManager.h"
#include "VyxQelMemory.h"

namespace {

struct Batch {
  const char* name;
  std::vector<std::uint64_t> sizes;
};

Batch SmallBatch() {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): fixed, so that each run times the same sizes
  std::mt19937 random(8064);
  std::uniform_int_distribution<std::uint64_t> size(8, 64);
  Batch batch{"small", {}};
  for (int index = 0; index < 1000; ++index) {
    batch.sizes.push_back(size(random));
  }
  return batch;
}

Batch LargeBatch() {
  return Batch{"large", std::vector<std::uint64_t>(100, 4096)};
}

void Touch(void* buffer) {
  const std::uint64_t word = 1;
  std::memcpy(buffer, &word, sizeof word);
}

void Arena(benchmark::State& state, const Batch& batch) {
  VyxHLRMemoryManager manager("bench");
  for ([[maybe_unused]] auto _ : state) {
    for (const std::uint64_t size : batch.sizes) {
      Touch(manager.GiveBuffer(size));
    }
    manager.Reset();
  }
}

// What the arena asks of the kernel, and in the order it gives back: one
// temporary array of ceil(size / 8) + 2 doubles per buffer, newest first.
void Kernel(benchmark::State& state, const Batch& batch) {
  std::vector<double*> arrays(batch.sizes.size());
  std::vector<std::uint64_t> counts(batch.sizes.size());
  for (std::size_t index = 0; index < counts.size(); ++index) {
    counts[index] = (batch.sizes[index] + 7) / 8 + 2;
  }
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t index = 0; index < counts.size(); ++index) {
      arrays[index] = VyxQelTemporaryArrayDoubleNew(counts[index], nullptr);
      Touch(arrays[index] + 2);
    }
    for (std::size_t index = counts.size(); index-- > 0;) {
      VyxQelTemporaryArrayDoubleDel(arrays[index], counts[index], nullptr);
    }
  }
}

// The arena and the bare kernel calls batch by batch in turn, so that both see
// the same state of a shared machine: the counter "overhead" is the arena's
// time over the bare calls' less one.
void Paired(benchmark::State& state, const Batch& batch) {
  VyxHLRMemoryManager manager("bench");
  std::vector<double*> arrays(batch.sizes.size());
  std::vector<std::uint64_t> counts(batch.sizes.size());
  for (std::size_t index = 0; index < counts.size(); ++index) {
    counts[index] = (batch.sizes[index] + 7) / 8 + 2;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration arena{};
  Clock::duration kernel{};
  for ([[maybe_unused]] auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (const std::uint64_t size : batch.sizes) {
      Touch(manager.GiveBuffer(size));
    }
    manager.Reset();
    const Clock::time_point middle = Clock::now();
    for (std::size_t index = 0; index < counts.size(); ++index) {
      arrays[index] = VyxQelTemporaryArrayDoubleNew(counts[index], nullptr);
      Touch(arrays[index] + 2);
    }
    for (std::size_t index = counts.size(); index-- > 0;) {
      VyxQelTemporaryArrayDoubleDel(arrays[index], counts[index], nullptr);
    }
    const Clock::time_point end = Clock::now();
    arena += middle - start;
    kernel += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["overhead"] =
      std::chrono::duration<double>(arena).count() / std::chrono::duration<double>(kernel).count() -
      1;
}

void Malloc(benchmark::State& state, const Batch& batch) {
  std::vector<void*> buffers(batch.sizes.size());
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t index = 0; index < buffers.size(); ++index) {
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): malloc is the peer timed here
      buffers[index] = std::malloc(batch.sizes[index]);
      Touch(buffers[index]);
    }
    for (std::size_t index = buffers.size(); index-- > 0;) {
      std::free(buffers[index]);  // NOLINT(cppcoreguidelines-no-malloc): the peer timed here
    }
  }
}

void Monotonic(benchmark::State& state, const Batch& batch) {
  std::pmr::monotonic_buffer_resource resource;
  for ([[maybe_unused]] auto _ : state) {
    for (const std::uint64_t size : batch.sizes) {
      Touch(resource.allocate(size, alignof(std::max_align_t)));
    }
    resource.release();
  }
}

// Separate arenas on 1 and 8 threads: 16-byte buffers in batches of 1000.
// "items_per_second" counts the buffers of all threads over the wall time.
void Threads(benchmark::State& state) {
  constexpr int batchSize = 1000;
  VyxHLRMemoryManager manager("thread");
  for ([[maybe_unused]] auto _ : state) {
    for (int index = 0; index < batchSize; ++index) {
      Touch(manager.GiveBuffer(16));
    }
    manager.Reset();
  }
  state.SetItemsProcessed(state.iterations() * batchSize);
}

void Register(const char* name, void (*run)(benchmark::State&, const Batch&), const Batch& batch) {
  benchmark::RegisterBenchmark((std::string("arena/") + name + "/" + batch.name).c_str(),
                               [run, batch](benchmark::State& state) {
                                 run(state, batch);
                                 state.counters["ops"] = static_cast<double>(batch.sizes.size());
                               })
      ->Unit(benchmark::kNanosecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Batch& batch : {SmallBatch(), LargeBatch()}) {
    Register("VyxHLRMemoryManager", Arena, batch);
    Register("kernel_arrays", Kernel, batch);
    Register("malloc_free", Malloc, batch);
    Register("pmr_monotonic", Monotonic, batch);
    benchmark::RegisterBenchmark((std::string("arena/paired/") + batch.name).c_str(),
                                 [batch](benchmark::State& state) { Paired(state, batch); })
        ->UseManualTime()
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("arena/threads/16B", Threads)
      ->Threads(1)
      ->Threads(8)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  return VyxBench::RunRegistered(argc, argv);
}
