// The stand-in tool timer's test seam: the hooks of src/VyxTechToolsSeam.h and
// the functions tests call. Counts are plain atomics; the chosen values and
// the fake clock are set together, under one lock.
#include "VyxTechToolsTestSupport.h"

#include <atomic>
#include <cstdint>

#include "VyxStandInLock.h"
#include "VyxTechToolsSeam.h"

namespace {

using VyxTechToolsSeam::Operation;

constexpr int operationCount = static_cast<int>(Operation::CpuRead) + 1;

// Zero-initialised: the state at load, with no constructor to run.
struct SeamState {
  std::atomic<std::uint64_t> counts[operationCount];  // calls, by Operation

  // Guarded by seamLock.
  bool reportChosen;
  double chosenElapsed;  // milliseconds
  double chosenCpu;      // seconds
  bool fakeClock;
  std::int64_t fakeWall;  // nanoseconds
  std::int64_t fakeCpu;   // nanoseconds
};
SeamState seam;
VyxStandInLock seamLock;

std::uint64_t CountOf(Operation operation) {
  return seam.counts[static_cast<int>(operation)].load();
}

}  // namespace

namespace VyxTechToolsSeam {

void Counted(Operation operation) {
  ++seam.counts[static_cast<int>(operation)];
}

bool FakeClock(std::int64_t* wallNanoseconds, std::int64_t* cpuNanoseconds) {
  const VyxStandInGuard guard(seamLock);
  *wallNanoseconds = seam.fakeWall;
  *cpuNanoseconds = seam.fakeCpu;
  return seam.fakeClock;
}

bool ChosenValue(bool elapsed, double* value) {
  const VyxStandInGuard guard(seamLock);
  *value = elapsed ? seam.chosenElapsed : seam.chosenCpu;
  return seam.reportChosen;
}

}  // namespace VyxTechToolsSeam

namespace VyxTechToolsTestSupport {

void Reset() {
  for (std::atomic<std::uint64_t>& count : seam.counts) {
    count = 0;
  }
  const VyxStandInGuard guard(seamLock);
  seam.reportChosen = false;
  seam.fakeClock = false;
}

Counts Snapshot() {
  return Counts{CountOf(Operation::Construction), CountOf(Operation::Start),
                CountOf(Operation::Stop),         CountOf(Operation::Reset),
                CountOf(Operation::ElapsedRead),  CountOf(Operation::CpuRead)};
}

void ReportValues(double elapsedMilliseconds, double cpuSeconds) {
  const VyxStandInGuard guard(seamLock);
  seam.reportChosen = true;
  seam.chosenElapsed = elapsedMilliseconds;
  seam.chosenCpu = cpuSeconds;
}

void SetClock(std::int64_t wallNanoseconds, std::int64_t cpuNanoseconds) {
  const VyxStandInGuard guard(seamLock);
  seam.fakeClock = true;
  seam.fakeWall = wallNanoseconds;
  seam.fakeCpu = cpuNanoseconds;
}

}  // namespace VyxTechToolsTestSupport
