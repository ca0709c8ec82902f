// Test seam of the stand-in geometry kernel.
//
// Only tests, fuzzers and benchmarks include this header; the library never
// does, and it is never installed: only the in-build kernel of a build with
// tests, fuzzers or benchmarks carries the functions it declares. It observes
// what the kernel was asked (null reports, raises, temporary arrays, pooled
// allocations, debug-setting look-ups) and injects faults.
//
// Everything crosses the module boundary as plain values, so that a test
// program with its own global operator new never frees memory the kernel
// allocated. State is process-wide and safe to read from any thread.
//
// Counters always count, and every release of a temporary array is checked
// against the count the kernel keeps in front of the array. The event lists
// are kept only while recording is on: off when the process starts, on after
// Reset() or SetRecording(true). They have fixed capacities and take no memory
// as they fill: a list keeps its newest events, and an event dropped sets
// RecordOverflowed(). With recording off and no fault planned, the temporary
// arrays take no lock (a pooled allocation takes the kernel's lock to settle
// its handle).
#ifndef VYX_MATHEMATICS_TEST_SUPPORT_H
#define VYX_MATHEMATICS_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
// The MSVC-ABI build has no C++ runtime for the standard exceptions.
#if !defined(VYXHLR_MSVC_RUNTIME_STANDIN)
#include <stdexcept>
#endif

#include "VyxMathematicsExport.h"

class VyxMathDebug;
struct VyxQelNewMetaBloc;

namespace VyxMathTestSupport {

// Clears every counter, record, fault and debug override, and turns recording
// on: a test that resets the kernel's record means to read it.
VYXMATHEMATICS_EXPORT void Reset();

// Turning recording on starts empty event lists. Calls in flight on other
// threads meanwhile may go unrecorded.
VYXMATHEMATICS_EXPORT void SetRecording(bool on);
// Since Reset() or recording was turned on, an event list dropped its oldest
// events: the lists are incomplete.
VYXMATHEMATICS_EXPORT bool RecordOverflowed();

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
// Events since the list was last cleared (ClearArrayEvents, Reset, recording
// turned on); the newest 65536 of them are held.
VYXMATHEMATICS_EXPORT std::size_t ArrayEventCount();
// Event `index` into `event`; false for an event not held (not yet made, or
// dropped).
VYXMATHEMATICS_EXPORT bool FindArrayEvent(std::size_t index, ArrayEvent* event);
#if !defined(VYXHLR_MSVC_RUNTIME_STANDIN)
// Throws std::out_of_range for an event not held. (Thrown here, in the test
// program: the kernel throws nothing but its own error.)
inline ArrayEvent GetArrayEvent(std::size_t index) {
  ArrayEvent event{};
  if (!FindArrayEvent(index, &event)) {
    throw std::out_of_range("temporary-array event not held");
  }
  return event;
}
#endif
VYXMATHEMATICS_EXPORT void ClearArrayEvents();
VYXMATHEMATICS_EXPORT std::uint64_t ArrayAllocationCount();  // successful ones
VYXMATHEMATICS_EXPORT std::uint64_t ArrayReleaseCount();
VYXMATHEMATICS_EXPORT std::uint64_t LiveArrayCount();
// Arrays given back with a memory context, or with another count than they
// were asked with, or null, or never handed out (an array the kernel did not
// hand out is left alone): each one is a fault of the caller.
VYXMATHEMATICS_EXPORT std::uint64_t BadArrayReleaseCount();
// The n-th allocation from now fails (1: the next one); 0 cancels.
VYXMATHEMATICS_EXPORT void FailNthArrayAllocation(std::uint64_t n);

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
// Events since Reset() or recording was turned on; the newest 16384 are held.
VYXMATHEMATICS_EXPORT std::size_t PoolEventCount();
// As FindArrayEvent and GetArrayEvent.
VYXMATHEMATICS_EXPORT bool FindPoolEvent(std::size_t index, PoolEvent* event);
#if !defined(VYXHLR_MSVC_RUNTIME_STANDIN)
inline PoolEvent GetPoolEvent(std::size_t index) {
  PoolEvent event{};
  if (!FindPoolEvent(index, &event)) {
    throw std::out_of_range("pooled-allocation event not held");
  }
  return event;
}
#endif
VYXMATHEMATICS_EXPORT std::uint64_t LivePooledCount();
// Addresses given to vyxqeldel that vyxqelnew never handed out (the kernel
// leaves each alone): each one is a fault of the caller.
VYXMATHEMATICS_EXPORT std::uint64_t BadPooledReleaseCount();
// The handle the kernel puts into a null pool handle on first use.
VYXMATHEMATICS_EXPORT VyxQelNewMetaBloc* KernelPoolHandle();
// The n-th pooled allocation from now raises out-of-memory (1: the next one).
VYXMATHEMATICS_EXPORT void FailNthPooledAllocation(std::uint64_t n);

// ---- Debug settings ----
enum class DebugOnlyAnswer { FromEnvironment, Object, Null };
VYXMATHEMATICS_EXPORT void SetOnceForGetEnv(short value);
VYXMATHEMATICS_EXPORT void SetDebugOnlyAnswer(DebugOnlyAnswer answer);
// Overrides the environment: from now on the settings are only those set here.
// A null value makes the named setting missing. Up to 32 settings, names of
// up to 127 characters and values of up to 255: beyond those the seam stops
// the process with a message. A text the kernel handed out for a setting is
// overwritten when that setting is set again.
VYXMATHEMATICS_EXPORT void SetSetting(const char* name, const char* value);
// Back to the process environment.
VYXMATHEMATICS_EXPORT void UseEnvironmentSettings();
VYXMATHEMATICS_EXPORT std::uint64_t GetDebugOnlyCallCount();
VYXMATHEMATICS_EXPORT std::uint64_t StringGetEnvCallCount();
// The name _stringGetEnv was last asked for ("" for null), copied under the
// kernel's lock; names beyond 127 characters are cut there.
struct SettingName {
  char text[128];
};
VYXMATHEMATICS_EXPORT SettingName LastStringGetEnvName();
// The object GetDebugOnly hands out in debug mode.
VYXMATHEMATICS_EXPORT const VyxMathDebug* DebugObject();

}  // namespace VyxMathTestSupport

#endif
