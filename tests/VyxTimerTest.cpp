// The timer over the stand-in tool timer, observed through its test seam. (The
// tool timer's own sums and clocks are platform/VyxTechTools/tests.)
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>

#include "VyxTechToolsTestSupport.h"
#include "VyxTimer.h"

namespace {

namespace Tools = VyxTechToolsTestSupport;

// Fails as soon as VyxTimer gains a data member or a virtual function that enlarges it.
static_assert(sizeof(VyxTimer) == sizeof(VyxTechTimer), "the tool timer is the whole state");
static_assert(std::is_trivially_copyable<VyxTechTimer>::value, "the tool timer is a plain value");

constexpr std::int64_t nanosecondsPerMillisecond = 1000000;

// A counter added to Counts must be compared here too, or the tests below will not notice it
// changing.
bool SameCounts(const Tools::Counts& a, const Tools::Counts& b) {
  return a.constructions == b.constructions && a.starts == b.starts && a.stops == b.stops &&
         a.resets == b.resets && a.elapsedReads == b.elapsedReads && a.cpuReads == b.cpuReads;
}

class VyxTimerTest : public ::testing::Test {
protected:
  // The clock, the reported values and the counters belong to the seam rather than to a timer, so
  // they are reset on both sides of each test.
  void SetUp() override { Tools::Reset(); }
  void TearDown() override { Tools::Reset(); }
};

TEST_F(VyxTimerTest, ElapsedDropsTheFractionTowardZeroAndSaturates) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double reported;
    int expected;
  };
  // Converting an out-of-range double to int is undefined, so limits must be applied before the
  // cast. 2147483647.9 still truncates to INT_MAX, while 2147483648.0 is the first value past it.
  // NaN compares false with both limits, so clamping by comparison alone would miss it.
  const Case cases[] = {
      {3.99, 3},
      {-0.5, 0},
      {7.0, 7},
      {2.9, 2},
      {-2.9, -2},
      {0.4, 0},
      {-0.0, 0},
      {2147483647.9, INT_MAX},
      {2147483648.0, INT_MAX},
      {-2147483648.9, INT_MIN},
      {-2147483649.0, INT_MIN},
      {1e300, INT_MAX},
      {-1e300, INT_MIN},
      {inf, INT_MAX},
      {-inf, INT_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  VyxTimer timer;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reported " << c.reported);
    Tools::ReportValues(c.reported, 0.0);
    EXPECT_EQ(timer.GetElapsed(), c.expected);
  }
}

TEST_F(VyxTimerTest, CpuIsTheToolTimersValueExactly) {
  VyxTimer timer;
  for (const double reported : {0.123456789012345, -3.5, 1e-300}) {
    SCOPED_TRACE(::testing::Message() << "reported " << reported);
    Tools::ReportValues(0.0, reported);
    // Exact equality is intended: a detour through float would turn 1e-300 into 0, and -3.5 shows
    // that negatives are not clamped.
    EXPECT_EQ(timer.GetCPU(), reported);
  }
}

// Each operation is one call of its tool-timer operation and nothing else.
TEST_F(VyxTimerTest, EachOperationCallsItsToolTimerOperationOnce) {
  using Counter = std::uint64_t Tools::Counts::*;
  // Built before any snapshot, so its own construction never enters a case's difference.
  VyxTimer timer;
  struct Case {
    const char* name;
    std::function<void()> operation;
    Counter counter;
  };
  const Case cases[] = {
      {"constructor", [] { const VyxTimer other; }, &Tools::Counts::constructions},
      {"Start", [&] { timer.Start(); }, &Tools::Counts::starts},
      {"Stop", [&] { timer.Stop(); }, &Tools::Counts::stops},
      {"Reset", [&] { timer.Reset(); }, &Tools::Counts::resets},
      {"GetElapsed", [&] { static_cast<void>(timer.GetElapsed()); }, &Tools::Counts::elapsedReads},
      {"GetCPU", [&] { static_cast<void>(timer.GetCPU()); }, &Tools::Counts::cpuReads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tools::Counts before = Tools::Snapshot();
    c.operation();
    Tools::Counts expected = before;
    // The member pointer selects the one counter that may move; all the others must equal the
    // snapshot, so an extra call fails the case.
    ++(expected.*c.counter);
    EXPECT_TRUE(SameCounts(Tools::Snapshot(), expected));
  }
}

TEST_F(VyxTimerTest, DestructionAndCopiesCallNothing) {
  // Raw storage lets the destructor run by hand before the final snapshot; an ordinary local would
  // be destroyed only after the check.
  alignas(VyxTimer) unsigned char storage[sizeof(VyxTimer)];
  auto* started = new (storage) VyxTimer();
  started->Start();
  VyxTimer target;
  const Tools::Counts before = Tools::Snapshot();
  {
    // The inner scope puts copy construction, assignment and the copy's destruction between the
    // two snapshots.
    const VyxTimer copy(*started);
    target = copy;
  }
  started->~VyxTimer();
  EXPECT_TRUE(SameCounts(Tools::Snapshot(), before));
}

// Copies carry the tool timer's state and are independent afterwards.
TEST_F(VyxTimerTest, CopiesAreIndependentValues) {
  Tools::SetClock(0, 0);
  VyxTimer source;
  source.Start();
  // 5.5 ms elapsed, read back as 5, and 250000000 ns of CPU time, read back as 0.25 seconds.
  Tools::SetClock(5 * nanosecondsPerMillisecond + nanosecondsPerMillisecond / 2, 250000000);
  source.Stop();

  const VyxTimer constructed(source);
  VyxTimer assigned;
  VyxTimer& result = (assigned = source);
  EXPECT_EQ(&result, &assigned);
  for (VyxTimer timer : {constructed, assigned}) {
    EXPECT_EQ(timer.GetElapsed(), 5);
    EXPECT_EQ(timer.GetCPU(), 0.25);
  }

  // Starting and resetting the copy leaves the source alone.
  assigned.Start();
  // Read while running: a copy that lost the earlier 5.5, or a Start that cleared it, would give
  // 14.
  Tools::SetClock(20 * nanosecondsPerMillisecond, 1000000000);
  EXPECT_EQ(assigned.GetElapsed(), 20) << "5.5 copied, 14.5 since its Start";
  assigned.Reset();
  EXPECT_EQ(assigned.GetElapsed(), 0);
  EXPECT_EQ(source.GetElapsed(), 5);
  EXPECT_EQ(source.GetCPU(), 0.25);
}

}  // namespace
