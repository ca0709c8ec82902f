// Hooks of the stand-in tool timer into its test seam
// (testsupport/VyxTechToolsTestSupport.cpp). Every call of a hook stands under
// `if constexpr (VyxTechToolsSeam::built)`: without VYX_STANDIN_TEST_SEAM it
// compiles to nothing and names no symbol, and the hooks are defined nowhere.
#ifndef VYX_TECH_TOOLS_SEAM_H
#define VYX_TECH_TOOLS_SEAM_H

#include <cstdint>

#include "VyxStandInSeamBuilt.h"

namespace VyxTechToolsSeam {

inline constexpr bool built = vyxStandInSeamBuilt;

enum class Operation { Construction, Start, Stop, Reset, ElapsedRead, CpuRead };

// One call of `operation` on some timer.
void Counted(Operation operation);
// True when the seam's clock stands in for both real ones, with its readings
// in nanoseconds.
bool FakeClock(std::int64_t* wallNanoseconds, std::int64_t* cpuNanoseconds);
// True when the timers report a chosen value, with it: milliseconds for the
// elapsed time, seconds for processor time.
bool ChosenValue(bool elapsed, double* value);

}  // namespace VyxTechToolsSeam

#endif
