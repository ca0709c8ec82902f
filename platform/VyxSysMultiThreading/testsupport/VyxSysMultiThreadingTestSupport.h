// Test seam of the stand-in thread library.
//
// Only tests include this header. It can make the library refuse one of its
// own allocations (the per-object state a VyxThreads constructor or copy makes,
// or the thread Begin starts) with std::bad_alloc, as a full heap would, and it
// counts the per-object states alive. It works the same inside a DLL, where a
// test program's replaced global operator new does not reach. State is
// process-wide and safe to touch from any thread.
#ifndef VYX_SYS_MULTI_THREADING_TEST_SUPPORT_H
#define VYX_SYS_MULTI_THREADING_TEST_SUPPORT_H

#include <cstdint>

#include "VyxSysMultiThreadingExport.h"

namespace VyxSysMultiThreadingTestSupport {

// The n-th allocation from now (1 = the next) throws std::bad_alloc; later
// ones succeed again. 0 refuses none.
VYXSYSMULTITHREADING_EXPORT void RefuseNthAllocation(std::uint64_t n);
VYXSYSMULTITHREADING_EXPORT void RefuseNoAllocation();

// Per-object states alive: one for every VyxThreads not yet destroyed.
VYXSYSMULTITHREADING_EXPORT std::uint64_t LiveStates();

}  // namespace VyxSysMultiThreadingTestSupport

#endif
