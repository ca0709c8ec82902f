// Test seam of the stand-in tools library.
//
// Only tests and examples of tests include this header. It counts the calls of
// every VyxTechTimer operation, can make every timer report chosen values, and
// can replace both clocks by a clock the test sets. State is process-wide and
// safe to touch from any thread; Reset() returns it to the start.
#ifndef VYX_TECH_TOOLS_TEST_SUPPORT_H
#define VYX_TECH_TOOLS_TEST_SUPPORT_H

#include <cstdint>

#include "VyxTechToolsExport.h"

namespace VyxTechToolsTestSupport {

struct Counts {
  std::uint64_t constructions;  // VyxTechTimer() (copies are plain and not counted)
  std::uint64_t starts;
  std::uint64_t stops;
  std::uint64_t resets;
  std::uint64_t elapsedReads;  // _GetElapsed
  std::uint64_t cpuReads;      // _GetCPU
};

// Counters to zero, real clocks, measured values reported.
VYXTECHTOOLS_EXPORT void Reset();

VYXTECHTOOLS_EXPORT Counts Snapshot();

// From now on _GetElapsed and _GetCPU of every timer give these, whatever it
// measured (NaN and infinities included), until Reset. The timers still measure.
VYXTECHTOOLS_EXPORT void ReportValues(double elapsedMilliseconds, double cpuSeconds);

// From now on both clocks read these nanosecond values, until set again or Reset.
VYXTECHTOOLS_EXPORT void SetClock(std::int64_t wallNanoseconds, std::int64_t cpuNanoseconds);

}  // namespace VyxTechToolsTestSupport

#endif
