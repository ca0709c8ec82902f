// The arena's allocation-failure sweep: a fixed workload run once for every
// allocation it makes (heap managers from the kernel's pool, one chunk per
// buffer), with that allocation refused by the stand-in kernel's fault
// injection (the 1st, then the 2nd, ...) until a run completes. After each
// refusal the raise must carry the right file, line and amount, the arena and
// every earlier buffer must be as they were, and deleting the managers must
// leave no chunk and no manager live. A clean run proves the model's
// allocation points complete: the kernel saw exactly the allocations listed.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <vector>

#include "VyxFailureSweep.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"

namespace {

namespace Model = VyxHLRModel;

using Model::ObservedArena;

struct Buffer {
  unsigned char* bytes;
  std::uint64_t size;
  unsigned char pattern;
};

// Returns whether a refusal ended the run. `manager` is deleted on every road.
bool GiveAll(VyxFailureSweep& sweep, ObservedArena& manager,
             const std::vector<std::uint64_t>& sizes, std::vector<Buffer>& buffers) {
  for (const std::uint64_t size : sizes) {
    Model::Allocation refused{};
    if (sweep.Claim(Model::GiveBufferAllocations(size), &refused) != 0) {
      const std::uint64_t totalBefore = manager.TotalSize();
      VyxMathTestSupport::FailNthArrayAllocation(1);
      EXPECT_TRUE(RaisesOutOfMemory([&] { manager.GiveBuffer(size); }, refused));
      VyxMathTestSupport::FailNthArrayAllocation(0);
      // Unchanged: no chunk added, the byte total as it was, earlier buffers intact.
      EXPECT_EQ(manager.TotalSize(), totalBefore);
      for (const Buffer& buffer : buffers) {
        EXPECT_TRUE(Model::HoldsPattern(buffer.bytes, buffer.size, buffer.pattern))
            << buffer.size << "-byte buffer";
      }
      return true;
    }
    auto* const bytes = static_cast<unsigned char*>(manager.GiveBuffer(size));
    const auto pattern = static_cast<unsigned char>(0x5A + buffers.size());
    Model::FillPattern(bytes, size, pattern);
    buffers.push_back({bytes, size, pattern});
  }
  return false;
}

// Several buffers on a heap manager, Reset, buffers again, a heap copy; each
// manager deleted at the end.
bool RunArenaWorkload(VyxFailureSweep& sweep) {
  Model::Allocation refused{};
  if (sweep.Claim(Model::HeapManagerAllocations(sizeof(ObservedArena)), &refused) != 0) {
    VyxMathTestSupport::FailNthPooledAllocation(1);
    EXPECT_TRUE(RaisesOutOfMemory([] { delete new ObservedArena("sweep"); }, refused));
    VyxMathTestSupport::FailNthPooledAllocation(0);
    return true;
  }
  auto* const manager = new ObservedArena("sweep");
  std::vector<Buffer> buffers;
  if (GiveAll(sweep, *manager, {0, 1, 100, 4096, 17}, buffers)) {
    delete manager;
    return true;
  }
  manager->Reset();
  buffers.clear();
  EXPECT_EQ(manager->TotalSize(), Model::arenaOwnBytes);
  if (GiveAll(sweep, *manager, {8, 300}, buffers)) {
    delete manager;
    return true;
  }
  if (sweep.Claim(Model::HeapManagerAllocations(sizeof(ObservedArena)), &refused) != 0) {
    VyxMathTestSupport::FailNthPooledAllocation(1);
    EXPECT_TRUE(RaisesOutOfMemory([&] { delete new ObservedArena(*manager); }, refused));
    VyxMathTestSupport::FailNthPooledAllocation(0);
    delete manager;
    return true;
  }
  auto* const copy = new ObservedArena(*manager);
  std::vector<Buffer> copyBuffers;
  const bool ended = GiveAll(sweep, *copy, {24}, copyBuffers);
  EXPECT_STREQ(copy->GiveName(), "sweep");
  delete copy;
  delete manager;
  return ended;
}

class VyxHLRMemoryManagerFailureSweepTest : public VyxKernelTest {};

TEST_F(VyxHLRMemoryManagerFailureSweepTest, ArenaSurvivesEveryRefusedAllocation) {
  std::uint64_t points = 0;
  {
    VyxFailureSweep clean(0);
    const std::uint64_t arraysBefore = VyxMathTestSupport::ArrayAllocationCount();
    const std::size_t poolEventsBefore = VyxMathTestSupport::PoolEventCount();
    EXPECT_FALSE(RunArenaWorkload(clean));
    points = clean.Seen();
    // Two heap managers (allocated and released: 4 pool events) and one chunk
    // per buffer: every kernel allocation is a swept point.
    EXPECT_EQ(VyxMathTestSupport::ArrayAllocationCount() - arraysBefore + 2, points);
    EXPECT_EQ(VyxMathTestSupport::PoolEventCount() - poolEventsBefore, 4U);
  }
  const std::uint64_t pooledBefore = VyxMathTestSupport::LivePooledCount();
  for (std::uint64_t refused = 1; refused <= points; ++refused) {
    SCOPED_TRACE(::testing::Message() << "refused allocation " << refused << " of " << points);
    VyxFailureSweep sweep(refused);
    EXPECT_TRUE(RunArenaWorkload(sweep));
    EXPECT_EQ(VyxMathTestSupport::LiveArrayCount(), 0U) << "chunks left live";
    EXPECT_EQ(VyxMathTestSupport::BadArrayReleaseCount(), 0U);
    EXPECT_EQ(VyxMathTestSupport::LivePooledCount(), pooledBefore) << "managers left live";
    if (HasFailure()) {
      break;
    }
  }
  VyxFailureSweep last(points + 1);
  EXPECT_FALSE(RunArenaWorkload(last));
  std::cout << "[ sweep    ] VyxHLRMemoryManager: " << points << " allocation points swept\n";
  RecordProperty("allocation_points", static_cast<int>(points));
}

}  // namespace
