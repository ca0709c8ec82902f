// Time of the association table against std::unordered_map and
// absl::flat_hash_map: building, successful and missed lookups, for pointer
// and integer keys, default-sized tables and tables sized for the load; and a
// sweep of lookups across the table's growth steps against its load per bucket.
//
// Every benchmark reports the counter "ops" (operations per iteration) and
// lookups report "load" (associations per bucket, the peers' load factor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VyxBenchKeys.h"
#include "VyxHLRModel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace VyxBench;

using Clock = std::chrono::steady_clock;

// Each figure is the median of a few runs, which a neighbour's burst on a
// shared machine moves less than a mean. Builds above a large table run once.
constexpr int repetitions = 3;
constexpr std::size_t largeTable = 100000;

// The one table kept for lookups: the last one built, freed before the next.
std::shared_ptr<void>& KeptTable() {
  static std::shared_ptr<void> table;
  return table;
}

std::string& KeptTableId() {
  static std::string id;
  return id;
}

template <class Table>
std::string TableId(KeyKind kind, std::size_t count, bool sized) {
  return std::string(Table::Name) + NameOf(kind) + std::to_string(count) +
         (sized ? "/sized" : "/default");
}

void ForgetKeptTable() {
  KeptTable().reset();
  KeptTableId().clear();
}

// Bytes the system allocator holds for the process, its own headers and
// rounding included; -1 where it does not say.
double HeldBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 counts = mallinfo2();
  return static_cast<double>(counts.uordblks + counts.hblkhd);  // heap chunks and mapped blocks
#else
  return -1;
#endif
}

template <class Table>
void Fill(Table& table, const KeySet& keys) {
  for (const std::uint64_t key : keys.present) {
    table.Put(key, PointerOf(key));
  }
}

// Construction and every association are timed; the destruction is not. The
// table built last is kept for the lookups that follow. The counter
// "held_bytes_per_association" is what the allocator holds for the table.
//
// One table is built and dropped untimed first: a large build otherwise runs
// only a few times, and its first run pays for whatever heap the benchmark
// before it left (fresh pages from the system, or another table's free lists).
template <class Table>
void Build(benchmark::State& state, KeyKind kind, std::size_t count, bool sized) {
  const KeySet& keys = Keys(kind, count);
  ForgetKeptTable();
  {
    Table warmUp(kind, count, sized);
    Fill(warmUp, keys);
    benchmark::ClobberMemory();
  }
  double held = -1;
  for ([[maybe_unused]] auto _ : state) {
    ForgetKeptTable();
    const double before = HeldBytes();
    const Clock::time_point start = Clock::now();
    auto table = std::make_shared<Table>(kind, count, sized);
    Fill(*table, keys);
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    held = before < 0 ? -1 : (HeldBytes() - before) / static_cast<double>(count);
    KeptTable() = table;
    KeptTableId() = TableId<Table>(kind, count, sized);
  }
  state.counters["ops"] = static_cast<double>(count);
  state.counters["held_bytes_per_association"] = held;
}

template <class Table>
const Table& Filled(KeyKind kind, std::size_t count, bool sized) {
  const std::string id = TableId<Table>(kind, count, sized);
  if (KeptTableId() != id) {
    ForgetKeptTable();
    auto table = std::make_shared<Table>(kind, count, sized);
    Fill(*table, Keys(kind, count));
    KeptTable() = table;
    KeptTableId() = id;
  }
  return *static_cast<const Table*>(KeptTable().get());
}

// One lookup per iteration, walking the probe keys in their order.
template <class Table>
void Lookup(benchmark::State& state, KeyKind kind, std::size_t count, bool sized, bool hits) {
  const auto& table = Filled<Table>(kind, count, sized);
  const KeySet& keys = Keys(kind, count);
  const std::vector<std::uint64_t>& probes = hits ? keys.probes : keys.absent;
  // A check spread over the probes (all of them in the smaller tables).
  const std::size_t step = probes.size() / 65536 + 1;
  for (std::size_t index = 0; index < probes.size(); index += step) {
    if (table.Find(probes[index]) != (hits ? PointerOf(probes[index]) : nullptr)) {
      state.SkipWithError("a lookup gave a wrong value");
      return;
    }
  }
  const std::uint64_t* const first = probes.data();
  const std::uint64_t* const end = first + probes.size();
  const std::uint64_t* probe = first;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(table.Find(*probe));
    if (++probe == end) {
      probe = first;
    }
  }
  state.counters["ops"] = 1;
  state.counters["load"] = table.Load(count);
}

template <class Table>
void RegisterTable(KeyKind kind, std::size_t count, bool sized) {
  const std::string suffix = std::string("/") + Table::Name + "/" + NameOf(kind) + "/" +
                             (sized ? "sized" : "default") + "/" + std::to_string(count);
  benchmark::RegisterBenchmark(
      ("build" + suffix).c_str(),
      [=](benchmark::State& state) { Build<Table>(state, kind, count, sized); })
      ->UseManualTime()
      ->Unit(benchmark::kNanosecond)
      ->Repetitions(count <= largeTable ? repetitions : 1)
      ->ReportAggregatesOnly(true);
  for (const bool hits : {true, false}) {
    benchmark::RegisterBenchmark(
        ((hits ? "hit" : "miss") + suffix).c_str(),
        [=](benchmark::State& state) { Lookup<Table>(state, kind, count, sized, hits); })
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
  }
}

template <template <class> class Peer>
void RegisterPeer(KeyKind kind, std::size_t count, bool sized) {
  if (kind == KeyKind::Integers) {
    RegisterTable<Peer<std::int64_t>>(kind, count, sized);
  } else {
    RegisterTable<Peer<void*>>(kind, count, sized);
  }
}

// Association counts of a default table just after each growth and just
// before the next one, from the growth rule of the tests' model.
std::vector<std::size_t> SweepCounts(std::size_t largest) {
  std::vector<std::size_t> growths;
  for (int nth = 1;; ++nth) {
    const auto association = static_cast<std::size_t>(VyxHLRModel::NthGrowth(97, nth).association);
    if (association > largest) {
      break;
    }
    growths.push_back(association);
  }
  std::vector<std::size_t> counts;
  for (std::size_t index = 0; index + 1 < growths.size(); ++index) {
    const std::size_t after = growths[index];
    const std::size_t before = growths[index + 1] - 1;
    counts.push_back(after);
    counts.push_back(after + (before - after) / 2);
    counts.push_back(before);
  }
  return counts;
}

void RegisterSweep(std::size_t largest) {
  const KeyKind kind = KeyKind::ShuffledPointers;
  for (const std::size_t count : SweepCounts(largest)) {
    const std::string suffix =
        std::string("/") + NameOf(kind) + "/default/" + std::to_string(count);
    benchmark::RegisterBenchmark(
        (std::string("sweep/") + LinkerTable::Name + suffix).c_str(),
        [=](benchmark::State& state) { Lookup<LinkerTable>(state, kind, count, false, true); })
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(
        (std::string("sweep/") + StdTable<void*>::Name + suffix).c_str(),
        [=](benchmark::State& state) { Lookup<StdTable<void*>>(state, kind, count, false, true); })
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t largest = TakeMaxAssociations(argc, argv);
  for (const std::size_t count : Sizes(largest)) {
    for (const KeyKind kind : {KeyKind::Pointers, KeyKind::ShuffledPointers, KeyKind::Integers}) {
      for (const bool sized : {false, true}) {
        RegisterTable<LinkerTable>(kind, count, sized);
        RegisterPeer<StdTable>(kind, count, sized);
        RegisterPeer<AbslTable>(kind, count, sized);
      }
    }
  }
  RegisterSweep(largest < 2000000 ? largest : 2000000);
  return VyxBench::RunRegistered(argc, argv);
}
