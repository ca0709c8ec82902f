// The two ways the module reports trouble, both through the geometry kernel.
// Internal to the module: nothing here is exported.
#ifndef VYXHLR_KERNEL_CALLS_H
#define VYXHLR_KERNEL_CALLS_H

#include <cstdint>
#include <cstdlib>

#include "VyxError.h"

// The out-of-memory raise: the kernel makes the error, hands it back through
// its throw hook, and the error's Raise leaves by an exception. Never returns.
[[noreturn]] inline void VyxHLRRaiseOutOfMemory(std::uint64_t amount, const char* sourceFile,
                                                int line) {
  VyxQelThrowFunction(VyxQelNoMoreMemoryError(amount), nullptr, 0)->Raise(sourceFile, line, 0);
  // A kernel whose raise came back would leave the caller in a state it never
  // promised; stop here instead.
  std::abort();
}

// The null report: a needed pointer was null. Returns; the caller then gives
// its neutral result.
inline void VyxHLRReportNull() {
  VyxQelnull(nullptr, 0);
}

#endif
