// Between the stand-in kernel's roads (VyxMathematics.cpp) and its test seam
// (testsupport/VyxMathematicsTestSupport.cpp).
//
// The hooks are defined by the seam alone, and every call of one stands under
// `if constexpr (VyxMathSeam::built)`: without VYX_STANDIN_TEST_SEAM it
// compiles to nothing and names no symbol. The roads define the rest, which
// the seam reads.
#ifndef VYX_MATHEMATICS_SEAM_H
#define VYX_MATHEMATICS_SEAM_H

#include <cstdint>

#include "VyxStandInLock.h"
#include "VyxStandInSeamBuilt.h"

class VyxError;
class VyxMathDebug;
struct VyxQelNewMetaBloc;

namespace VyxMathSeam {

inline constexpr bool built = vyxStandInSeamBuilt;

// ---- Defined by the roads
// The kernel's one lock: it guards the pool handles it sets, and the seam's
// records, plans and overrides.
VyxStandInLock& KernelLock();
// What the kernel puts into a null pool handle.
VyxQelNewMetaBloc* KernelPool();
// What GetDebugOnly hands out in debug mode.
VyxMathDebug* KernelDebugObject();

// ---- Hooks, defined by the seam
void NullReported();
// VyxQelThrowFunction's arguments, as it was called.
void ThrowFunctionCalled(const VyxError* error, const char* file, int line);
// On the raise road, before the throw: takes the kernel's lock, allocates nothing.
void Raised(std::uint64_t amount, const char* file, int line, int flag);

// True when the seam refuses this pooled allocation.
bool PooledRefused();
void PooledAllocated(const void* memory, std::uint64_t size, int kind, const char* className,
                     const char* poolName, bool contextWasNull, VyxQelNewMetaBloc* handleBefore);
// A pooled block given back; `sound` is false for an address that vyxqelnew
// did not hand out, which the kernel leaves alone.
void PooledReleased(const void* memory, VyxQelNewMetaBloc* handle, bool sound);

// True when the seam refuses this temporary array.
bool ArrayRefused();
// The array handed out for `count`, or null when it was refused.
void ArrayGiven(const double* array, std::uint64_t count);
// An array given back with `count`; `sound` is false for a fault of the
// caller. Called before the array is freed: its address may be handed out
// again at once.
void ArrayTaken(const double* array, std::uint64_t count, bool sound);

// True when the seam answers in place of the environment, with `*answer`.
bool DebugOnlyOverridden(VyxMathDebug** answer);
bool SettingOverridden(const char* name, const char** text);

}  // namespace VyxMathSeam

#endif
