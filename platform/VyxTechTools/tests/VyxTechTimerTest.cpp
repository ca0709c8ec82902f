// The stand-in tool timer on its own, as the module's timer passes it on: its
// sums over stretches, in milliseconds, and its real clocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "VyxTechTimer.h"
#include "VyxTechToolsTestSupport.h"

namespace {

namespace Tools = VyxTechToolsTestSupport;

constexpr std::int64_t nanosecondsPerMillisecond = 1000000;

class VyxTechTimerTest : public ::testing::Test {
protected:
  void SetUp() override { Tools::Reset(); }
  void TearDown() override { Tools::Reset(); }
};

// The stand-in sums its stretches; a second Start or Stop changes nothing.
TEST_F(VyxTechTimerTest, ToolTimerSumsItsStretches) {
  VyxTechTimer timer;
  Tools::SetClock(0, 0);
  timer._Start();
  Tools::SetClock(2 * nanosecondsPerMillisecond, 0);
  timer._Start();
  Tools::SetClock(3 * nanosecondsPerMillisecond, 0);
  timer._Stop();
  timer._Stop();
  Tools::SetClock(10 * nanosecondsPerMillisecond, 0);
  timer._Start();
  Tools::SetClock(14 * nanosecondsPerMillisecond, 0);
  EXPECT_EQ(timer._GetElapsed(), 3 + 4) << "the open stretch counts up to now";
  timer._Stop();
  Tools::SetClock(99 * nanosecondsPerMillisecond, 0);
  EXPECT_EQ(timer._GetElapsed(), 7);
}

// On the real clocks the values only grow while the timer runs.
TEST_F(VyxTechTimerTest, RealClocksNeverGoBackwards) {
  VyxTechTimer timer;
  timer._Start();
  double lastCpu = 0.0;
  double lastElapsed = 0.0;
  for (int i = 0; i < 1000; ++i) {
    const double elapsed = timer._GetElapsed();
    const double cpu = timer._GetCPU();
    ASSERT_GE(elapsed, lastElapsed);
    ASSERT_GE(cpu, lastCpu);
    lastElapsed = elapsed;
    lastCpu = cpu;
  }
  timer._Stop();
}

}  // namespace
