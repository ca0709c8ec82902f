// A replacement of the global operator new and delete for test programs: it
// counts every allocation and release, keeps the live byte count, and can
// refuse chosen allocations (the throwing forms then throw std::bad_alloc, the
// nothrow forms give null).
//
// Linked into a test program as an object library, it replaces the global forms
// for the whole process: on ELF platforms that includes the calls made inside
// shared modules; on Windows only code linked statically into the program.
#ifndef VYXHLR_TESTS_TEST_ALLOCATOR_H
#define VYXHLR_TESTS_TEST_ALLOCATOR_H

#include <cstdint>

namespace VyxTestAllocator {

struct Counts {
  std::uint64_t singleAllocations;  // successful operator new (plain and nothrow)
  std::uint64_t arrayAllocations;   // successful operator new[] (plain and nothrow)
  std::uint64_t singleReleases;     // operator delete of a non-null pointer
  std::uint64_t arrayReleases;      // operator delete[] of a non-null pointer
  std::uint64_t refused;            // allocations refused by a fault plan
  std::int64_t liveAllocations;     // allocations minus releases
  std::int64_t liveBytes;           // bytes asked for by the live allocations
};

Counts Snapshot();

// Differences between two snapshots (after - before).
Counts Difference(const Counts& after, const Counts& before);

enum class Kind { Any, Single, Array };

// The n-th allocation of `kind` from now is refused (1: the next one); 0 cancels.
void FailNth(std::uint64_t n, Kind kind = Kind::Any);
// Every allocation of `kind` from the n-th from now on is refused.
void FailFrom(std::uint64_t n, Kind kind = Kind::Any);
void CancelFaults();
// Allocations of `kind` seen by the fault plan since it was set.
std::uint64_t SeenSinceFaultPlan();

// Counts what happens in its scope.
class Scope {
public:
  Scope() : _Start(Snapshot()) {}
  Counts Delta() const { return Difference(Snapshot(), _Start); }

private:
  Counts _Start;
};

// Cancels any fault plan on leaving its scope.
class FaultPlanGuard {
public:
  FaultPlanGuard() = default;
  FaultPlanGuard(const FaultPlanGuard&) = delete;
  FaultPlanGuard& operator=(const FaultPlanGuard&) = delete;
  ~FaultPlanGuard() { CancelFaults(); }
};

}  // namespace VyxTestAllocator

#endif
