// Hooks of the stand-in thread library into its test seam
// (testsupport/VyxSysMultiThreadingTestSupport.cpp). Every call of a hook
// stands under `if constexpr (VyxThreadsSeam::built)`: without
// VYX_STANDIN_TEST_SEAM it compiles to nothing and names no symbol, and the
// hooks are defined nowhere.
#ifndef VYX_SYS_MULTI_THREADING_THREADS_SEAM_H
#define VYX_SYS_MULTI_THREADING_THREADS_SEAM_H

#include "VyxStandInSeamBuilt.h"

namespace VyxThreadsSeam {

inline constexpr bool built = vyxStandInSeamBuilt;

// Counts one of the library's own allocations (an object's state, a thread's
// resources) before it is made; true when the seam refuses it.
bool AllocationRefused();
// An object's state made, or freed.
void StateMade();
void StateFreed();

}  // namespace VyxThreadsSeam

#endif
