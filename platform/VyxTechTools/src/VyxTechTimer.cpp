// Stand-in tool timer on std::chrono::steady_clock and std::clock, with its
// test seam.
#include "VyxTechTimer.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "VyxTechToolsTestSupport.h"

namespace {

constexpr double nanosecondsPerMillisecond = 1e6;
constexpr double nanosecondsPerSecond = 1e9;

struct SeamState {
  std::atomic<std::uint64_t> constructions{0};
  std::atomic<std::uint64_t> starts{0};
  std::atomic<std::uint64_t> stops{0};
  std::atomic<std::uint64_t> resets{0};
  std::atomic<std::uint64_t> elapsedReads{0};
  std::atomic<std::uint64_t> cpuReads{0};

  std::mutex lock;  // guards the overrides below
  bool reportChosen = false;
  double chosenElapsed = 0.0;
  double chosenCpu = 0.0;
  bool fakeClock = false;
  std::int64_t fakeWall = 0;
  std::int64_t fakeCpu = 0;
};

SeamState& Seam() {
  static auto* seam = new SeamState();  // never destroyed: usable at exit
  return *seam;
}

std::int64_t WallNow() {
  SeamState& seam = Seam();
  {
    std::lock_guard<std::mutex> guard(seam.lock);
    if (seam.fakeClock) {
      return seam.fakeWall;
    }
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t CpuNow() {
  SeamState& seam = Seam();
  {
    std::lock_guard<std::mutex> guard(seam.lock);
    if (seam.fakeClock) {
      return seam.fakeCpu;
    }
  }
  const std::clock_t ticks = std::clock();
  if (ticks == static_cast<std::clock_t>(-1)) {
    return 0;
  }
  return static_cast<std::int64_t>(static_cast<double>(ticks) * nanosecondsPerSecond /
                                   static_cast<double>(CLOCKS_PER_SEC));
}

// The chosen value, when the seam asks for one.
bool Chosen(bool elapsed, double& value) {
  SeamState& seam = Seam();
  std::lock_guard<std::mutex> guard(seam.lock);
  if (seam.reportChosen) {
    value = elapsed ? seam.chosenElapsed : seam.chosenCpu;
  }
  return seam.reportChosen;
}

}  // namespace

VyxTechTimer::VyxTechTimer()
    : _StartTicks(0), _StartCpu(0), _ElapsedTicks(0), _ElapsedCpu(0), _Running(0) {
  ++Seam().constructions;
}

void VyxTechTimer::_Start() {
  ++Seam().starts;
  if (_Running == 0) {
    _StartTicks = WallNow();
    _StartCpu = CpuNow();
    _Running = 1;
  }
}

void VyxTechTimer::_Stop() {
  ++Seam().stops;
  if (_Running != 0) {
    _ElapsedTicks += WallNow() - _StartTicks;
    _ElapsedCpu += CpuNow() - _StartCpu;
    _Running = 0;
  }
}

void VyxTechTimer::_Reset() {
  ++Seam().resets;
  _StartTicks = 0;
  _StartCpu = 0;
  _ElapsedTicks = 0;
  _ElapsedCpu = 0;
  _Running = 0;
}

double VyxTechTimer::_GetElapsed() {
  ++Seam().elapsedReads;
  double value = 0.0;
  if (Chosen(true, value)) {
    return value;
  }
  const std::int64_t ticks = _ElapsedTicks + (_Running != 0 ? WallNow() - _StartTicks : 0);
  return static_cast<double>(ticks) / nanosecondsPerMillisecond;
}

double VyxTechTimer::_GetCPU() {
  ++Seam().cpuReads;
  double value = 0.0;
  if (Chosen(false, value)) {
    return value;
  }
  const std::int64_t ticks = _ElapsedCpu + (_Running != 0 ? CpuNow() - _StartCpu : 0);
  return static_cast<double>(ticks) / nanosecondsPerSecond;
}

namespace VyxTechToolsTestSupport {

void Reset() {
  SeamState& seam = Seam();
  seam.constructions = 0;
  seam.starts = 0;
  seam.stops = 0;
  seam.resets = 0;
  seam.elapsedReads = 0;
  seam.cpuReads = 0;
  std::lock_guard<std::mutex> guard(seam.lock);
  seam.reportChosen = false;
  seam.fakeClock = false;
}

Counts Snapshot() {
  SeamState& seam = Seam();
  return Counts{seam.constructions.load(), seam.starts.load(),       seam.stops.load(),
                seam.resets.load(),        seam.elapsedReads.load(), seam.cpuReads.load()};
}

void ReportValues(double elapsedMilliseconds, double cpuSeconds) {
  SeamState& seam = Seam();
  std::lock_guard<std::mutex> guard(seam.lock);
  seam.reportChosen = true;
  seam.chosenElapsed = elapsedMilliseconds;
  seam.chosenCpu = cpuSeconds;
}

void ReportMeasuredValues() {
  SeamState& seam = Seam();
  std::lock_guard<std::mutex> guard(seam.lock);
  seam.reportChosen = false;
}

void SetClock(std::int64_t wallNanoseconds, std::int64_t cpuNanoseconds) {
  SeamState& seam = Seam();
  std::lock_guard<std::mutex> guard(seam.lock);
  seam.fakeClock = true;
  seam.fakeWall = wallNanoseconds;
  seam.fakeCpu = cpuNanoseconds;
}

void UseRealClock() {
  SeamState& seam = Seam();
  std::lock_guard<std::mutex> guard(seam.lock);
  seam.fakeClock = false;
}

}  // namespace VyxTechToolsTestSupport
