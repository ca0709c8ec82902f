// Stand-in for the tools library's timer.
//
// Measures real elapsed time in milliseconds and processor time in seconds
// between _Start and _Stop (or up to now while running); _Reset clears both.
// A plain value: copyable member for member, with no destructor of its own.
#ifndef VYX_TECH_TOOLS_VYX_TECH_TIMER_H
#define VYX_TECH_TOOLS_VYX_TECH_TIMER_H

#include <cstdint>

#include "VyxTechToolsExport.h"

class VYXTECHTOOLS_EXPORT VyxTechTimer {
public:
  VyxTechTimer();

  void _Start();
  void _Stop();
  void _Reset();
  double _GetElapsed();
  double _GetCPU();

private:
  std::int64_t _StartTicks;     // steady-clock nanoseconds at _Start
  std::int64_t _StartCpu;       // processor clock ticks at _Start
  std::int64_t _ElapsedTicks;   // accumulated steady-clock nanoseconds
  std::int64_t _ElapsedCpu;     // accumulated processor clock ticks
  int _Running;                 // non-zero between _Start and _Stop
};

#endif
