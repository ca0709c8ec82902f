// The stand-in kernel's records under an arena's load: over a million cycles
// of heap managers or of buffers they hold the newest events in fixed storage,
// and neither the kernel nor the arena takes memory of its own however long a
// test runs: not through operator new, and not from malloc's heap either.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

namespace Kernel = VyxMathTestSupport;

constexpr std::size_t heldArrayEvents = 65536;
constexpr std::size_t heldPoolEvents = 16384;
constexpr std::size_t cycles = 1000000;

class VyxHLRMemoryManagerKernelRecordTest : public VyxKernelTest {};

// Bytes in use on malloc's heap, mapped regions included; -1 where unknown.
// It sees what the kernel takes from malloc directly, which the counting
// operator new does not.
std::int64_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#else
  return -1;
#endif
}

// Runs `cycle` 10^6 times with recording on, each giving the address it gave
// back last, and checks that the kernel allocated nothing of its own, got
// everything back soundly and marked the overflow of its records; gives the
// last address given back.
template <typename Cycle>
const void* CycleAMillionTimes(Cycle cycle) {
  Kernel::Reset();
  const void* last = nullptr;
  const std::int64_t heapBefore = HeapInUse();
  const VyxTestAllocator::Scope allocations;
  for (std::size_t index = 0; index < cycles; ++index) {
    last = cycle();
  }
  const VyxTestAllocator::Counts delta = allocations.Delta();
  EXPECT_EQ(delta.singleAllocations + delta.arrayAllocations, 0U);
  if (heapBefore >= 0) {
    EXPECT_EQ(HeapInUse() - heapBefore, 0) << "bytes the heap gained over the cycles";
  }
  EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
  EXPECT_EQ(Kernel::LivePooledCount(), 0U);
  EXPECT_TRUE(Kernel::RecordOverflowed());
  EXPECT_THROW(Kernel::GetArrayEvent(Kernel::ArrayEventCount()), std::out_of_range);
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
  return last;
}

// Regression: the records grew without bound (10^6 heap managers made and
// deleted: +128 MB). Over 10^6 cycles of each kind, with recording on, the
// kernel allocates nothing of its own, gives everything back, and holds the
// newest events: the last cycle's are there, the first ones dropped and the
// overflow marked.
TEST_F(VyxHLRMemoryManagerKernelRecordTest, RecordsStayFlatOverAMillionHeapManagers) {
  const void* const last = CycleAMillionTimes([] {
    auto* const manager = new VyxHLRMemoryManager("cycle");
    const void* const made = manager;
    delete manager;
    return made;
  });
  const std::size_t events = Kernel::PoolEventCount();
  ASSERT_EQ(events, 2 * cycles);
  const Kernel::PoolEvent newest = Kernel::GetPoolEvent(events - 1);
  EXPECT_EQ(newest.kind, Kernel::PoolEventKind::Released);
  EXPECT_EQ(newest.address, last);
  EXPECT_NO_THROW(Kernel::GetPoolEvent(events - heldPoolEvents));
  EXPECT_THROW(Kernel::GetPoolEvent(events - heldPoolEvents - 1), std::out_of_range);
  Kernel::Reset();  // the overflow was the point; the fixture checks what follows
}

TEST_F(VyxHLRMemoryManagerKernelRecordTest, RecordsStayFlatOverAMillionBuffers) {
  VyxHLRMemoryManager arena("cycles");
  const void* const last = CycleAMillionTimes([&arena] {
    const void* const chunk = VyxHLRModel::ChunkStart(arena.GiveBuffer(16));
    arena.Reset();
    return chunk;
  });
  const std::size_t events = Kernel::ArrayEventCount();
  ASSERT_EQ(events, 2 * cycles);
  const Kernel::ArrayEvent newest = Kernel::GetArrayEvent(events - 1);
  EXPECT_EQ(newest.kind, Kernel::ArrayEventKind::Released);
  EXPECT_EQ(newest.address, last);
  EXPECT_EQ(newest.count, 4U);
  EXPECT_NO_THROW(Kernel::GetArrayEvent(events - heldArrayEvents));
  EXPECT_THROW(Kernel::GetArrayEvent(events - heldArrayEvents - 1), std::out_of_range);
  Kernel::Reset();  // the overflow was the point; the fixture checks what follows
}

}  // namespace
