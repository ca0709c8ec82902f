// Test-support surface of the stand-in geometry kernel.
//
// Only tests, fuzzers and benchmarks include this header; the library never
// does. It observes what the kernel was asked (null reports, raises, temporary
// arrays, pooled allocations, debug-setting look-ups) and injects faults.
//
// Everything crosses the module boundary as plain values, so that a test
// program with its own global operator new never frees memory the kernel
// allocated. State is process-wide; Reset() returns it to the start.
#ifndef VYX_MATHEMATICS_TEST_SUPPORT_H
#define VYX_MATHEMATICS_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "VyxMathematicsExport.h"

class VyxMathDebug;
struct VyxQelNewMetaBloc;

namespace VyxMathTestSupport {

// Clears every counter, record, fault and debug override; recording back on.
VYXMATHEMATICS_EXPORT void Reset();

// Event records can be turned off (benchmarks); counters keep counting.
VYXMATHEMATICS_EXPORT void SetRecording(bool on);

// ---- Null reports and raises ----
VYXMATHEMATICS_EXPORT std::uint64_t NullReportCount();

struct RaiseRecord {
  bool raised;           // false until the first raise after Reset()
  std::uint64_t amount;  // the amount given to VyxQelNoMoreMemoryError
  const char* file;      // the raiser's static text
  int line;
  int flag;
};
VYXMATHEMATICS_EXPORT std::uint64_t RaiseCount();
VYXMATHEMATICS_EXPORT RaiseRecord LastRaise();
// The exact three-call road: VyxQelThrowFunction saw (error, null, 0) each time.
VYXMATHEMATICS_EXPORT std::uint64_t ThrowFunctionMisuseCount();

// ---- Temporary arrays ----
enum class ArrayEventKind { Allocated, Refused, Released };
struct ArrayEvent {
  ArrayEventKind kind;
  const double* address;  // null for Refused
  std::uint64_t count;    // the count asked with (Released: the count given back)
};
VYXMATHEMATICS_EXPORT std::size_t ArrayEventCount();
VYXMATHEMATICS_EXPORT ArrayEvent GetArrayEvent(std::size_t index);
VYXMATHEMATICS_EXPORT void ClearArrayEvents();
VYXMATHEMATICS_EXPORT std::uint64_t ArrayAllocationCount();  // successful ones
VYXMATHEMATICS_EXPORT std::uint64_t ArrayReleaseCount();
VYXMATHEMATICS_EXPORT std::uint64_t LiveArrayCount();
// Arrays given back with another count than they were asked with, or never
// handed out, or with a memory context: each one is a fault of the caller.
VYXMATHEMATICS_EXPORT std::uint64_t BadArrayReleaseCount();
// The n-th allocation from now fails (1: the next one); 0 cancels.
VYXMATHEMATICS_EXPORT void FailNthArrayAllocation(std::uint64_t n);
// Refuse every allocation from the n-th from now on (1: the next one); 0 cancels.
VYXMATHEMATICS_EXPORT void FailArrayAllocationsFrom(std::uint64_t n);

// ---- Pooled allocation ----
enum class PoolEventKind { Allocated, Released };
struct PoolEvent {
  PoolEventKind kind;
  const void* address;
  std::uint64_t size;     // Allocated only
  int kindArgument;       // the int passed to vyxqelnew
  const char* className;  // as passed
  const char* poolName;   // as passed
  bool contextWasNull;
  VyxQelNewMetaBloc* handleBefore;  // the handle as the caller held it
};
VYXMATHEMATICS_EXPORT std::size_t PoolEventCount();
VYXMATHEMATICS_EXPORT PoolEvent GetPoolEvent(std::size_t index);
VYXMATHEMATICS_EXPORT std::uint64_t LivePooledCount();
// The handle the kernel puts into a null pool handle on first use.
VYXMATHEMATICS_EXPORT VyxQelNewMetaBloc* KernelPoolHandle();
// The n-th pooled allocation from now raises out-of-memory (1: the next one).
VYXMATHEMATICS_EXPORT void FailNthPooledAllocation(std::uint64_t n);

// ---- Debug settings ----
enum class DebugOnlyAnswer { FromEnvironment, Object, Null };
VYXMATHEMATICS_EXPORT void SetOnceForGetEnv(short value);
VYXMATHEMATICS_EXPORT void SetDebugOnlyAnswer(DebugOnlyAnswer answer);
// Overrides the environment: from now on the settings are only those set here.
// A null value makes the named setting missing.
VYXMATHEMATICS_EXPORT void SetSetting(const char* name, const char* value);
// Back to the process environment.
VYXMATHEMATICS_EXPORT void UseEnvironmentSettings();
VYXMATHEMATICS_EXPORT std::uint64_t GetDebugOnlyCallCount();
VYXMATHEMATICS_EXPORT std::uint64_t StringGetEnvCallCount();
VYXMATHEMATICS_EXPORT const char* LastStringGetEnvName();
// The object GetDebugOnly hands out in debug mode.
VYXMATHEMATICS_EXPORT const VyxMathDebug* DebugObject();

}  // namespace VyxMathTestSupport

#endif
