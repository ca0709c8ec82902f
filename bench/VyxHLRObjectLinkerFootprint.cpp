// Bytes held per association by the association table and its peers, counted
// by the tests' replacement of the global operator new (which on ELF platforms
// also sees the module's own allocations). Times here mean nothing.
//
// Counters: "bytes_per_association" (bytes asked of operator new and still
// held once the table is filled) and "allocations_per_association" (live
// allocations; the system allocator adds its own header to each one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "VyxBenchKeys.h"
#include "VyxTestAllocator.h"

namespace {

using namespace VyxBench;

template <class Table>
void Footprint(benchmark::State& state, std::size_t count, bool sized) {
  const KeyKind kind = KeyKind::Integers;
  const KeySet& keys = Keys(kind, count);
  VyxTestAllocator::Counts held{};
  for ([[maybe_unused]] auto _ : state) {
    const VyxTestAllocator::Scope scope;
    Table table(kind, count, sized);
    for (const std::uint64_t key : keys.present) {
      table.Put(key, PointerOf(key));
    }
    held = scope.Delta();
  }
  const auto perAssociation = [count](std::int64_t total) {
    return static_cast<double>(total) / static_cast<double>(count);
  };
  state.counters["bytes_per_association"] = perAssociation(held.liveBytes);
  state.counters["allocations_per_association"] = perAssociation(held.liveAllocations);
}

template <class Table>
void Register(std::size_t count, bool sized) {
  const std::string name = std::string("footprint/") + Table::Name + "/" +
                           (sized ? "sized" : "default") + "/" + std::to_string(count);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    Footprint<Table>(state, count, sized);
  })->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t largest = TakeMaxAssociations(argc, argv);
  for (const std::size_t count : Sizes(largest)) {
    for (const bool sized : {false, true}) {
      Register<LinkerTable>(count, sized);
      Register<StdTable<std::int64_t>>(count, sized);
      Register<AbslTable<std::int64_t>>(count, sized);
    }
  }
  return VyxBench::RunRegistered(argc, argv);
}
