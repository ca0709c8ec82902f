// Stand-in tool timer on the system's clocks: the performance counter and the
// process's times on Windows, clock_gettime's monotonic and process CPU-time
// clocks elsewhere. Both are kept in nanoseconds.
#include "VyxTechTimer.h"

#include <cstdint>

#include "VyxStandInSystem.h"

#ifndef _WIN32
#include <ctime>
#endif

#include "VyxTechToolsSeam.h"

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1000000000;
constexpr double nanosecondsPerMillisecond = 1e6;

#ifndef _WIN32
std::int64_t Read(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) {
    // A failed reading comes back as 0, the only sign of it that callers get.
    return 0;
  }
  return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}
#endif

// The seam's clock reading, wall or processor time, when it stands in for the
// real clocks.
bool FakedNow(bool wall, std::int64_t* now) {
  if constexpr (VyxTechToolsSeam::built) {
    std::int64_t wallNanoseconds = 0;
    std::int64_t cpuNanoseconds = 0;
    // The hook may fill both locals even when it returns false, so `*now` is written only on true
    // and otherwise keeps the caller's value.
    if (VyxTechToolsSeam::FakeClock(&wallNanoseconds, &cpuNanoseconds)) {
      *now = wall ? wallNanoseconds : cpuNanoseconds;
      return true;
    }
  }
  return false;
}

std::int64_t WallNow() {
  std::int64_t faked = 0;
  if (FakedNow(true, &faked)) {
    return faked;
  }
#ifdef _WIN32
  LARGE_INTEGER ticks;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&ticks);
  QueryPerformanceFrequency(&frequency);
  // In two parts, so that the product cannot overflow.
  const std::int64_t seconds = ticks.QuadPart / frequency.QuadPart;
  const std::int64_t rest = ticks.QuadPart % frequency.QuadPart;
  // `rest` is below one second's worth of ticks. At 10,000,000 ticks per second, 25,000,000 ticks
  // give 2 seconds and a rest of 5,000,000: 2,000,000,000 + 500,000,000 nanoseconds.
  return seconds * nanosecondsPerSecond + rest * nanosecondsPerSecond / frequency.QuadPart;
#else
  return Read(CLOCK_MONOTONIC);
#endif
}

std::int64_t CpuNow() {
  std::int64_t faked = 0;
  if (FakedNow(false, &faked)) {
    return faked;
  }
#ifdef _WIN32
  FILETIME creation;
  FILETIME exit;
  FILETIME kernel;
  FILETIME user;
  if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user) == 0) {
    return 0;
  }
  // FILETIMEs count 100-nanosecond intervals.
  const auto hundreds = [](const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
  };
  // Time in the kernel and in user code both count: 3 + 2 intervals make 500 nanoseconds.
  return (hundreds(kernel) + hundreds(user)) * 100;
#else
  return Read(CLOCK_PROCESS_CPUTIME_ID);
#endif
}

void Count(VyxTechToolsSeam::Operation operation) {
  if constexpr (VyxTechToolsSeam::built) {
    VyxTechToolsSeam::Counted(operation);
  }
}

}  // namespace

VyxTechTimer::VyxTechTimer()
    : _StartTicks(0), _StartCpu(0), _ElapsedTicks(0), _ElapsedCpu(0), _Running(0) {
  Count(VyxTechToolsSeam::Operation::Construction);
}

void VyxTechTimer::_Start() {
  Count(VyxTechToolsSeam::Operation::Start);
  // A second call must keep the first start readings, or the time since then would be lost from
  // the sums.
  if (_Running == 0) {
    _StartTicks = WallNow();
    _StartCpu = CpuNow();
    _Running = 1;
  }
}

void VyxTechTimer::_Stop() {
  Count(VyxTechToolsSeam::Operation::Stop);
  if (_Running != 0) {
    // Only differences are summed, so the clock's origin does not matter: stretches from 0 to 3 ms
    // and from 10 to 14 ms leave 7,000,000 here.
    _ElapsedTicks += WallNow() - _StartTicks;
    _ElapsedCpu += CpuNow() - _StartCpu;
    _Running = 0;
  }
}

void VyxTechTimer::_Reset() {
  Count(VyxTechToolsSeam::Operation::Reset);
  _StartTicks = 0;
  _StartCpu = 0;
  _ElapsedTicks = 0;
  _ElapsedCpu = 0;
  // An open stretch is dropped, not summed; a following _Stop then adds nothing.
  _Running = 0;
}

double VyxTechTimer::_GetElapsed() {
  // Counted before the early return below, so reads answered with a chosen value count too.
  Count(VyxTechToolsSeam::Operation::ElapsedRead);
  if constexpr (VyxTechToolsSeam::built) {
    double value = 0.0;
    if (VyxTechToolsSeam::ChosenValue(true, &value)) {
      return value;
    }
  }
  // The open stretch goes into a local total only; adding it to the member would count it again at
  // _Stop.
  const std::int64_t ticks = _ElapsedTicks + (_Running != 0 ? WallNow() - _StartTicks : 0);
  return static_cast<double>(ticks) / nanosecondsPerMillisecond;
}

double VyxTechTimer::_GetCPU() {
  Count(VyxTechToolsSeam::Operation::CpuRead);
  if constexpr (VyxTechToolsSeam::built) {
    double value = 0.0;
    if (VyxTechToolsSeam::ChosenValue(false, &value)) {
      return value;
    }
  }
  const std::int64_t ticks = _ElapsedCpu + (_Running != 0 ? CpuNow() - _StartCpu : 0);
  // Divided as doubles to keep the fraction: 1,500,000,000 nanoseconds give 1.5.
  return static_cast<double>(ticks) / static_cast<double>(nanosecondsPerSecond);
}
