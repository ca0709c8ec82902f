// Test seam of the stand-in thread library.
//
// Only tests include this header; it is never installed, and only the
// in-build module of a build with tests carries the functions it declares. It
// can make the library refuse one of its own allocations (the per-object state
// a VyxThreads constructor or copy makes, or the thread Begin starts), as a
// full heap or an exhausted address space would, and it counts the per-object
// states alive. It works the same inside a DLL, where a test program's
// replaced global operator new does not reach. State is process-wide and safe
// to touch from any thread.
#ifndef VYX_SYS_MULTI_THREADING_TEST_SUPPORT_H
#define VYX_SYS_MULTI_THREADING_TEST_SUPPORT_H

#include <cstdint>

#include "VyxSysMultiThreadingExport.h"
#include "VyxThreads.h"

namespace VyxSysMultiThreadingTestSupport {

// The n-th allocation from now (1 = the next) is refused; later ones succeed
// again. 0 refuses none.
VYXSYSMULTITHREADING_EXPORT void RefuseNthAllocation(std::uint64_t n);
VYXSYSMULTITHREADING_EXPORT void RefuseNoAllocation();

// Per-object states alive: one for every VyxThreads made with its state and
// not yet destroyed (or, destroyed by its own thread function, not yet let go).
VYXSYSMULTITHREADING_EXPORT std::uint64_t LiveStates();

}  // namespace VyxSysMultiThreadingTestSupport

// What tests read of a VyxThreads beyond its interface.
class VyxThreadsTestAccess {
public:
  using Arguments = VyxThreads::ConstructionArguments;

  // What the constructor was given (a copy: the source's; assigned: the
  // source's, where the target has its state).
  static Arguments ConstructionArguments(const VyxThreads& thread) { return thread._Arguments; }
  // False for an object whose state could not be allocated.
  static bool HasState(const VyxThreads& thread) { return thread._State != nullptr; }
};

#endif
