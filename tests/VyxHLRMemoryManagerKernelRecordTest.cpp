// The stand-in kernel's records under an arena's load: over a million cycles
// of heap managers or of buffers they hold the newest events in fixed storage,
// and neither the kernel nor the arena takes memory of its own however long a
// test runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

namespace Kernel = VyxMathTestSupport;

constexpr std::size_t heldArrayEvents = 65536;
constexpr std::size_t heldPoolEvents = 16384;

class VyxHLRMemoryManagerKernelRecordTest : public VyxKernelTest {};

// Regression: the records grew without bound (10^6 heap managers made and
// deleted: +128 MB). Over 10^6 cycles of each kind, with recording on, the
// kernel allocates nothing of its own, gives everything back, and holds the
// newest events: the last cycle's are there, the first ones dropped and the
// overflow marked.
TEST_F(VyxHLRMemoryManagerKernelRecordTest, RecordsStayFlatOverAMillionCycles) {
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
        last = VyxHLRModel::ChunkStart(arena.GiveBuffer(16));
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

}  // namespace
