// The stand-in thread library's test seam: the hooks of src/VyxThreadsSeam.h
// and the functions tests call. Plain atomics: the count of the library's
// allocations, the number of the one to refuse, the states alive.
#include "VyxSysMultiThreadingTestSupport.h"

#include <atomic>
#include <cstdint>

#include "VyxThreadsSeam.h"

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> refusedAllocation{0};  // 0: none; else the count that is refused
std::atomic<std::uint64_t> liveStates{0};

}  // namespace

namespace VyxThreadsSeam {

bool AllocationRefused() {
  return ++allocations == refusedAllocation.load();
}

void StateMade() {
  ++liveStates;
}

void StateFreed() {
  --liveStates;
}

}  // namespace VyxThreadsSeam

namespace VyxSysMultiThreadingTestSupport {

void RefuseNthAllocation(std::uint64_t n) {
  refusedAllocation = n == 0 ? 0 : allocations.load() + n;
}

void RefuseNoAllocation() {
  refusedAllocation = 0;
}

std::uint64_t LiveStates() {
  return liveStates.load();
}

}  // namespace VyxSysMultiThreadingTestSupport
