/*
 * Replaces the global allocation operators with counting versions over malloc and free that can
 * refuse on request. Each operator passes its Kind to Allocate or Release; Allocate asks Refuse
 * first, and the throwing forms turn its null into std::bad_alloc. The counters and the single
 * fault plan are shared by the whole process, so a test sets a plan, runs its code and compares
 * two snapshots.
 */
#include "VyxTestAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

using VyxTestAllocator::Kind;

// Every allocation carries a 16-byte prefix holding its size, so that the
// returned address keeps the alignment malloc gives.
constexpr std::size_t prefixBytes = 16;

// Constant-initialised, so the counters are usable by allocations made during other files' dynamic
// initialisation.
std::atomic<std::uint64_t> singleAllocations{0};
std::atomic<std::uint64_t> arrayAllocations{0};
std::atomic<std::uint64_t> singleReleases{0};
std::atomic<std::uint64_t> arrayReleases{0};
std::atomic<std::uint64_t> refused{0};
std::atomic<std::int64_t> liveBytes{0};

// Fault plan: countdown of allocations of planKind; when it reaches 0 the
// allocation is refused, and so is every later one when failFrom is set.
std::atomic<bool> planActive{false};
std::atomic<std::uint64_t> countdown{0};
std::atomic<bool> failFrom{false};
std::atomic<int> planKind{0};
std::atomic<std::uint64_t> seen{0};

// With a countdown of 3, two matching allocations pass and leave 1; the third finds 1, stores 0
// and is refused. Allocations of another kind do not move the countdown.
bool Refuse(Kind kind) {
  if (!planActive.load(std::memory_order_relaxed)) {
    return false;
  }
  const auto wanted = static_cast<Kind>(planKind.load(std::memory_order_relaxed));
  if (wanted != Kind::Any && wanted != kind) {
    return false;
  }
  // Counted before the decision, so refused allocations are included, as are those that follow a
  // FailNth refusal.
  seen.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t left = countdown.load(std::memory_order_relaxed);
  // The countdown has run out: FailFrom keeps refusing, while FailNth lets everything later pass.
  if (left == 0) {
    return failFrom.load(std::memory_order_relaxed);
  }
  countdown.store(left - 1, std::memory_order_relaxed);
  return left == 1;
}

void* Allocate(std::size_t size, Kind kind) noexcept {
  if (Refuse(kind)) {
    refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): this is the global operator new
  void* const block = std::malloc(size + prefixBytes);
  // A failure of malloc itself is not added to refused, which counts the plan's refusals alone.
  if (block == nullptr) {
    return nullptr;
  }
  *static_cast<std::size_t*>(block) = size;
  (kind == Kind::Array ? arrayAllocations : singleAllocations)
      .fetch_add(1, std::memory_order_relaxed);
  liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  // For a size of 100, malloc gives 116 bytes, the caller gets the address 16 bytes in, and
  // liveBytes grows by 100.
  return static_cast<unsigned char*>(block) + prefixBytes;
}

void Release(void* memory, Kind kind) noexcept {
  if (memory == nullptr) {
    return;
  }
  // Holds only for addresses that Allocate returned, since the size is read from the prefix just
  // below them.
  void* const block = static_cast<unsigned char*>(memory) - prefixBytes;
  const std::size_t size = *static_cast<std::size_t*>(block);
  (kind == Kind::Array ? arrayReleases : singleReleases).fetch_add(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): the global operator delete
}

void* AllocateOrThrow(std::size_t size, Kind kind) {
  void* const memory = Allocate(size, kind);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

}  // namespace

namespace VyxTestAllocator {

Counts Snapshot() {
  Counts counts{};
  counts.singleAllocations = singleAllocations.load();
  counts.arrayAllocations = arrayAllocations.load();
  counts.singleReleases = singleReleases.load();
  counts.arrayReleases = arrayReleases.load();
  counts.refused = refused.load();
  counts.liveAllocations =
      static_cast<std::int64_t>(counts.singleAllocations + counts.arrayAllocations) -
      static_cast<std::int64_t>(counts.singleReleases + counts.arrayReleases);
  counts.liveBytes = liveBytes.load();
  return counts;
}

// The live fields are signed and may fall: 5 before and 3 after gives -2. The other counters only
// grow, so the later snapshot must come first.
Counts Difference(const Counts& after, const Counts& before) {
  Counts delta{};
  delta.singleAllocations = after.singleAllocations - before.singleAllocations;
  delta.arrayAllocations = after.arrayAllocations - before.arrayAllocations;
  delta.singleReleases = after.singleReleases - before.singleReleases;
  delta.arrayReleases = after.arrayReleases - before.arrayReleases;
  delta.refused = after.refused - before.refused;
  delta.liveAllocations = after.liveAllocations - before.liveAllocations;
  delta.liveBytes = after.liveBytes - before.liveBytes;
  return delta;
}

// The plan is switched off while its fields change and switched on last, so a new plan never
// starts with old values.
void FailNth(std::uint64_t n, Kind kind) {
  planActive = false;
  planKind = static_cast<int>(kind);
  countdown = n;
  failFrom = false;
  seen = 0;
  planActive = n != 0;
}

// Unlike in FailNth, 0 does not cancel: it refuses from the next allocation on, just as 1 does.
void FailFrom(std::uint64_t n, Kind kind) {
  planActive = false;
  planKind = static_cast<int>(kind);
  countdown = n;
  failFrom = true;
  seen = 0;
  planActive = true;
}

// Leaves seen alone, so SeenSinceFaultPlan still answers for the plan just cancelled.
void CancelFaults() {
  planActive = false;
  countdown = 0;
  failFrom = false;
}

std::uint64_t SeenSinceFaultPlan() {
  return seen.load();
}

}  // namespace VyxTestAllocator

// ---- The replaced global forms ----
void* operator new(std::size_t size) {
  return AllocateOrThrow(size, Kind::Single);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size, Kind::Array);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, Kind::Single);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, Kind::Array);
}
void operator delete(void* memory) noexcept {
  Release(memory, Kind::Single);
}
void operator delete[](void* memory) noexcept {
  Release(memory, Kind::Array);
}
// The sized forms ignore the size the compiler passes; Release takes it from the prefix.
void operator delete(void* memory, std::size_t) noexcept {
  Release(memory, Kind::Single);
}
void operator delete[](void* memory, std::size_t) noexcept {
  Release(memory, Kind::Array);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  Release(memory, Kind::Single);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  Release(memory, Kind::Array);
}
