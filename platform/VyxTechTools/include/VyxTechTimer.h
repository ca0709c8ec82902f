/// \file
/// Stand-in for the tools library's timer.

/// \class VyxTechTimer
/// Measures real elapsed time in milliseconds and processor time in seconds,
/// summed over every _Start.._Stop stretch (the open one counts up to now);
/// _Start while running and _Stop while stopped change nothing; _Reset clears
/// both sums and stops. Processor time is the whole process's, on all its
/// threads.
/// A plain value: copyable member for member, with no destructor of its own.
/// Not thread-safe: one timer is used by one thread at a time.
#ifndef VYX_TECH_TOOLS_VYX_TECH_TIMER_H
#define VYX_TECH_TOOLS_VYX_TECH_TIMER_H

#include <cstdint>

#include "VyxTechToolsExport.h"

class VYXTECHTOOLS_EXPORT VyxTechTimer {
public:
  /// Stopped, both sums 0.
  VyxTechTimer();

  /// Opens a stretch; changes nothing while running.
  void _Start();
  /// Closes the open stretch into both sums; changes nothing while stopped.
  void _Stop();
  /// Clears both sums and stops.
  void _Reset();
  /// Real elapsed time in milliseconds.
  double _GetElapsed();
  /// Processor time in seconds.
  double _GetCPU();

private:
  std::int64_t _StartTicks;    // monotonic-clock nanoseconds at _Start
  std::int64_t _StartCpu;      // processor-time nanoseconds at _Start
  std::int64_t _ElapsedTicks;  // monotonic-clock nanoseconds of the closed stretches
  std::int64_t _ElapsedCpu;    // processor-time nanoseconds of the closed stretches
  int _Running;                // non-zero between _Start and _Stop
};

#endif
