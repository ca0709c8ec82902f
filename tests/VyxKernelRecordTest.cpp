// The stand-in kernel's records, which every other test trusts: they hold the
// newest events in fixed storage and take no memory however long a test runs,
// and the live-array table that checks each release stays right through many
// arrays given back in any order, through its own overflow, and for arrays
// that were live before recording began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "VyxHLRMemoryManager.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"
#include "VyxTestAllocator.h"

namespace {

namespace Kernel = VyxMathTestSupport;

constexpr std::size_t heldArrayEvents = 65536;
constexpr std::size_t heldPoolEvents = 16384;
constexpr std::size_t trackedArrays = 32768;

class KernelRecordTest : public VyxKernelTest {};

// Regression: the records grew without bound (10^6 heap managers made and
// deleted: +128 MB). Over 10^6 cycles of each kind, with recording on, the
// kernel allocates nothing of its own, gives everything back, and holds the
// newest events: the last cycle's are there, the first ones dropped and the
// overflow marked.
TEST_F(KernelRecordTest, RecordsStayFlatOverAMillionCycles) {
  constexpr std::size_t cycles = 1000000;
  const struct {
    const char* label;
    bool heapManagers;
  } cases[] = {{"heap managers made and deleted", true}, {"buffers drawn and reset", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Kernel::Reset();
    VyxHLRMemoryManager arena("cycles");
    const void* last = nullptr;
    const VyxTestAllocator::Scope allocations;
    for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
      if (c.heapManagers) {
        auto* const manager = new VyxHLRMemoryManager("cycle");
        last = manager;
        delete manager;
      } else {
        last = static_cast<const unsigned char*>(arena.GiveBuffer(16)) - 16;
        arena.Reset();
      }
    }
    const VyxTestAllocator::Counts delta = allocations.Delta();
    EXPECT_EQ(delta.singleAllocations + delta.arrayAllocations, 0U);
    EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
    EXPECT_EQ(Kernel::LivePooledCount(), 0U);
    EXPECT_TRUE(Kernel::RecordOverflowed());
    if (c.heapManagers) {
      const std::size_t events = Kernel::PoolEventCount();
      ASSERT_EQ(events, 2 * cycles);
      const Kernel::PoolEvent newest = Kernel::GetPoolEvent(events - 1);
      EXPECT_EQ(newest.kind, Kernel::PoolEventKind::Released);
      EXPECT_EQ(newest.address, last);
      EXPECT_NO_THROW(Kernel::GetPoolEvent(events - heldPoolEvents));
      EXPECT_THROW(Kernel::GetPoolEvent(events - heldPoolEvents - 1), std::out_of_range);
    } else {
      const std::size_t events = Kernel::ArrayEventCount();
      ASSERT_EQ(events, 2 * cycles);
      const Kernel::ArrayEvent newest = Kernel::GetArrayEvent(events - 1);
      EXPECT_EQ(newest.kind, Kernel::ArrayEventKind::Released);
      EXPECT_EQ(newest.address, last);
      EXPECT_EQ(newest.count, 4U);
      EXPECT_NO_THROW(Kernel::GetArrayEvent(events - heldArrayEvents));
      EXPECT_THROW(Kernel::GetArrayEvent(events - heldArrayEvents - 1), std::out_of_range);
    }
    EXPECT_THROW(Kernel::GetArrayEvent(Kernel::ArrayEventCount()), std::out_of_range);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
  }
  Kernel::Reset();  // the overflow was the point; the fixture checks what follows
}

struct Live {
  double* array;
  std::uint64_t count;
};

Live Draw(std::uint64_t count) {
  return Live{VyxQelTemporaryArrayDoubleNew(count, nullptr), count};
}

void GiveBack(const Live& live) {
  VyxQelTemporaryArrayDoubleDel(live.array, live.count, nullptr);
}

// Many arrays live at once, given back in a shuffled order while more are
// drawn: every release is found with its own count (a table that lost an
// entry on the way would count a bad release), and a wrong count still shows.
TEST_F(KernelRecordTest, EveryReleaseIsCheckedInAnyOrder) {
  std::mt19937 random(12);
  std::vector<Live> live;
  for (std::uint64_t i = 0; i < 20000; ++i) {
    live.push_back(Draw(i % 7 + 2));
  }
  std::shuffle(live.begin(), live.end(), random);
  for (std::uint64_t i = 0; i < 10000; ++i) {
    GiveBack(live.back());
    live.pop_back();
    live.push_back(Draw(i % 5 + 2));
    std::swap(live.back(), live[random() % live.size()]);
  }
  for (const Live& l : live) {
    GiveBack(l);
  }
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
  EXPECT_FALSE(Kernel::RecordOverflowed());

  const Live wrong = Draw(3);
  VyxQelTemporaryArrayDoubleDel(wrong.array, 4, nullptr);
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 1U);
  Kernel::Reset();  // the bad release was the point
}

// Arrays the table cannot check: more live at once than it tracks, and arrays
// drawn before recording began. Their releases are counted and not taken for
// faults; the overflow is marked only for the first kind.
TEST_F(KernelRecordTest, ArraysTheTableCannotTrackAreReleasedUnchecked) {
  const struct {
    const char* label;
    std::size_t beforeRecording;
    std::size_t whileRecording;
    bool overflows;
  } cases[] = {
      {"more live than the table holds", 0, trackedArrays + 50, true},
      {"live before recording began", 40, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Kernel::Reset();
    Kernel::SetRecording(false);
    std::vector<Live> live;
    for (std::size_t i = 0; i < c.beforeRecording + c.whileRecording; ++i) {
      if (i == c.beforeRecording) {
        Kernel::SetRecording(true);
      }
      live.push_back(Draw(i % 3 + 2));
    }
    EXPECT_EQ(Kernel::RecordOverflowed(), c.overflows);
    for (const Live& l : live) {
      GiveBack(l);
    }
    EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
  }
  Kernel::Reset();
}

}  // namespace
