// Allocation-failure sweeps: a fixed workload per class is run once for every
// allocation it makes, with that allocation refused (the 1st, then the 2nd, ...)
// until a run completes without a failure. After each refusal the raise must
// carry the right file, line and amount, the object must hold what its class
// comment promises, and releasing it must leave nothing allocated. A clean run
// proves the list of allocation points is complete: the library makes exactly
// as many allocations as the workload expects.
//
// Each operation is told the allocations it must make; the refusal is armed
// just around the operation that holds the n-th one, so that nothing the test
// itself allocates is ever refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <numeric>
#include <optional>
#include <vector>

#include "VyxHLRMemoryManager.h"
#include "VyxHLRObjectLinker.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

const char* const linkerSource = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRObjectLinker";
const char* const blockSource = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRBlockLinkObject";
const char* const managerSource = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRMemoryManager";
constexpr std::uint64_t recordBytes = sizeof(VyxHLRLinkObject);
constexpr std::uint64_t headBytes = sizeof(VyxHLRLinkObject*);

// Counts the allocation points of one run and says which one is refused. It
// also counts what the library allocates and releases, measured around each
// library call alone, so that the test's own allocations never blur the count.
class Sweep {
public:
  explicit Sweep(std::uint64_t refusedPoint) : _RefusedPoint(refusedPoint) {}

  // Claims the next `points.size()` allocation points for one operation. When
  // the refused point is among them, gives its position (1-based) within the
  // operation and what its raise must carry; otherwise 0.
  std::uint64_t Claim(const std::vector<ExpectedRaise>& points, ExpectedRaise* refused) {
    const std::uint64_t first = _Seen + 1;
    _Seen += points.size();
    if (_RefusedPoint >= first && _RefusedPoint <= _Seen) {
      *refused = points[_RefusedPoint - first];
      return _RefusedPoint - first + 1;
    }
    return 0;
  }

  // Runs a call into the library, counting its allocations.
  template <typename Call>
  void Library(Call call) {
    const VyxTestAllocator::Counts before = VyxTestAllocator::Snapshot();
    call();
    Count(before);
  }

  // Runs `call` with the allocation at `position` within it refused; it must
  // leave by the raise `expected`.
  template <typename Call>
  void Refused(std::uint64_t position, const ExpectedRaise& expected, Call call) {
    const std::uint64_t raisesBefore = VyxMathTestSupport::RaiseCount();
    const VyxTestAllocator::Counts before = VyxTestAllocator::Snapshot();
    bool raised = false;
    VyxError error;
    VyxTestAllocator::FailNth(position);
    try {
      call();
    } catch (const VyxError& caught) {
      raised = true;
      error = caught;
    }
    VyxTestAllocator::CancelFaults();
    Count(before);
    ASSERT_TRUE(raised) << "no raise";
    ASSERT_NE(error.GetFile(), nullptr);
    EXPECT_EQ(error.GetFile(), expected.file);
    EXPECT_EQ(error.GetLine(), expected.line);
    EXPECT_EQ(error.GetAmount(), expected.amount);
    EXPECT_EQ(VyxMathTestSupport::RaiseCount(), raisesBefore + 1);
    EXPECT_EQ(VyxMathTestSupport::LastRaise().flag, 0);
  }

  std::uint64_t Seen() const { return _Seen; }
  std::uint64_t Allocations() const { return _Allocations; }
  std::int64_t Live() const { return _Live; }

private:
  void Count(const VyxTestAllocator::Counts& before) {
    const VyxTestAllocator::Counts delta =
        VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), before);
    _Allocations += delta.singleAllocations + delta.arrayAllocations;
    _Live += delta.liveAllocations;
  }

  std::uint64_t _RefusedPoint;     // 1-based; past the last point: no refusal
  std::uint64_t _Seen = 0;         // points claimed so far
  std::uint64_t _Allocations = 0;  // allocations the library made
  std::int64_t _Live = 0;          // the library's allocations less its releases
};

// The first exception of a process makes one lasting allocation of the C++
// runtime's own; take it before anything is counted.
void WarmUpRaise() {
  VyxTestAllocator::FailNth(1);
  try {
    VyxHLRObjectLinker table(0, 1);
  } catch (const VyxError&) {
  }
  VyxTestAllocator::CancelFaults();
}

// ---------------------------------------------------------------- table

class SweptLinker : public VyxHLRObjectLinker {
public:
  using VyxHLRObjectLinker::operator=;
  using VyxHLRObjectLinker::VyxHLRObjectLinker;

  using VyxHLRObjectLinker::_BlockCount;
  using VyxHLRObjectLinker::_BucketCount;
  using VyxHLRObjectLinker::_Buckets;
  using VyxHLRObjectLinker::_FirstBlock;
  using VyxHLRObjectLinker::_FreeCount;

  int BlockSize() const { return _FirstBlock->_Size; }
};

// The growth rule, written apart from the table's: the smallest odd number not
// below n (n + 1 when n is even) with no factor among 3 to 19.
int GoodSize(int n) {
  long long candidate = n % 2 == 0 ? n + 1 : n;
  while (std::gcd(candidate, 3LL * 5 * 7 * 11 * 13 * 17 * 19) != 1) {
    candidate += 2;
  }
  return static_cast<int>(candidate);
}

int BlockSizeFor(int size) {
  const int buckets = GoodSize(size);
  return buckets > 300 ? 300 : (buckets < 2 ? 1 : buckets);
}

std::vector<ExpectedRaise> ConstructionPoints(int size) {
  const int buckets = GoodSize(size);
  const int blockSize = BlockSizeFor(size);
  std::vector<ExpectedRaise> points{{linkerSource, 64, sizeof(VyxHLRBlockLinkObject)}};
  if (blockSize >= 2) {
    points.push_back({blockSource, 55, static_cast<std::uint64_t>(blockSize) * recordBytes});
  }
  if (buckets >= 2) {
    points.push_back({linkerSource, 72, static_cast<std::uint64_t>(buckets) * headBytes});
  }
  return points;
}

// A new block, and the growth before it when the rule says so.
std::vector<ExpectedRaise> NewBlockPoints(const SweptLinker& table, bool* growth) {
  const int blockSize = table.BlockSize();
  std::vector<ExpectedRaise> points;
  *growth = table._BucketCount == 1 ||
            static_cast<long long>(blockSize) * table._BlockCount > 5LL * table._BucketCount;
  if (*growth) {
    points.push_back({linkerSource, 306,
                      static_cast<std::uint64_t>(GoodSize(3 * table._BucketCount)) * headBytes});
  }
  points.push_back({linkerSource, 185, static_cast<std::uint64_t>(blockSize) * recordBytes});
  if (blockSize >= 2) {
    points.push_back({blockSource, 55, static_cast<std::uint64_t>(blockSize) * recordBytes});
  }
  return points;
}

std::vector<ExpectedRaise> CopyPoints(const SweptLinker& source) {
  std::vector<ExpectedRaise> points;
  const int blockSize = source.BlockSize();
  for (int block = 0; block < source._BlockCount; ++block) {
    points.push_back({linkerSource, 185, static_cast<std::uint64_t>(blockSize) * recordBytes});
    if (blockSize >= 2) {
      points.push_back({blockSource, 55, static_cast<std::uint64_t>(blockSize) * recordBytes});
    }
  }
  if (source._Buckets != nullptr) {
    points.push_back(
        {linkerSource, 72, static_cast<std::uint64_t>(source._BucketCount) * headBytes});
  }
  return points;
}

void* KeyOf(int index) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(8 * index + 8));
}

// Every key 0..count-1 still gives its value: nothing was lost.
void ExpectHolds(SweptLinker& table, int count, std::int64_t offset) {
  for (int index = 0; index < count; ++index) {
    ASSERT_EQ(table.RetrieveNumber(KeyOf(index)), index + offset) << "key " << index;
  }
}

struct TableScenario {
  int size;
  int pointerKeys;
  int associations;  // enough for two growths
};

// The tables of one run; released by the caller, also after a refusal.
struct Tables {
  std::optional<SweptLinker> table;
  std::optional<SweptLinker> kept;    // takes a copy of the small table
  std::optional<SweptLinker> target;  // holds associations of its own, then takes a copy
};

// Two growths for each kind of start: single-slot, a small table without the
// pointer flag, the default size; the small one copied into an empty table and
// into one holding associations of its own. Returns whether a refusal ended
// the run.
bool RunTableWorkload(Sweep& sweep, Tables& tables) {
  static const TableScenario scenarios[] = {{0, 1, 120}, {23, 0, 370}, {97, 1, 1560}};
  std::optional<SweptLinker>& table = tables.table;
  ExpectedRaise refused;
  for (const TableScenario& scenario : scenarios) {
    SCOPED_TRACE(::testing::Message() << "size " << scenario.size);
    sweep.Library([&] { table.reset(); });
    if (const std::uint64_t position = sweep.Claim(ConstructionPoints(scenario.size), &refused)) {
      // The raise leaves no table, and nothing it had allocated (Live).
      sweep.Refused(position, refused, [&] { table.emplace(scenario.size, scenario.pointerKeys); });
      EXPECT_FALSE(table.has_value());
      return true;
    }
    sweep.Library([&] { table.emplace(scenario.size, scenario.pointerKeys); });
    for (int index = 0; index < scenario.associations; ++index) {
      if (table->_FreeCount != 0) {
        table->Associate(KeyOf(index), std::int64_t{index});
        continue;
      }
      bool growth = false;
      const int bucketsBefore = table->_BucketCount;
      const int blocksBefore = table->_BlockCount;
      const std::uint64_t position = sweep.Claim(NewBlockPoints(*table, &growth), &refused);
      if (position == 0) {
        sweep.Library([&] { table->Associate(KeyOf(index), std::int64_t{index}); });
        continue;
      }
      sweep.Refused(position, refused,
                    [&] { table->Associate(KeyOf(index), std::int64_t{index}); });
      if (refused.line == 306) {
        // The old array went first: the grown count and no bucket array. The
        // next Associate makes that array again and the table is whole.
        EXPECT_EQ(table->_BucketCount, GoodSize(3 * bucketsBefore));
        EXPECT_EQ(table->_Buckets, nullptr);
        sweep.Library([&] { table->Associate(KeyOf(index), std::int64_t{index}); });
        EXPECT_EQ(table->_BucketCount, GoodSize(3 * bucketsBefore));
        EXPECT_NE(table->_Buckets, nullptr);
        ExpectHolds(*table, index + 1, 0);
      } else {
        // As before the call apart from the growth; nothing lost, and the next
        // Associate retries.
        EXPECT_EQ(table->_BucketCount, growth ? GoodSize(3 * bucketsBefore) : bucketsBefore);
        EXPECT_EQ(table->_BlockCount, blocksBefore);
        EXPECT_EQ(table->_FreeCount, 0);
        ExpectHolds(*table, index, 0);
        sweep.Library([&] { table->Associate(KeyOf(index), std::int64_t{index}); });
        ExpectHolds(*table, index + 1, 0);
      }
      sweep.Library([&] { table->ReleaseDynamicMemory(); });
      EXPECT_EQ(table->_FirstBlock, nullptr);
      return true;
    }
    ExpectHolds(*table, scenario.associations, 0);
    if (scenario.size != 23) {
      continue;
    }
    if (const std::uint64_t position = sweep.Claim(ConstructionPoints(23), &refused)) {
      sweep.Refused(position, refused, [&] { tables.kept.emplace(23, 0); });
      return true;
    }
    sweep.Library([&] { tables.kept.emplace(23, 0); });
    if (const std::uint64_t position = sweep.Claim(CopyPoints(*table), &refused)) {
      sweep.Refused(position, refused, [&] { *tables.kept = *table; });
      // The target as it was: empty.
      EXPECT_EQ(tables.kept->_BlockCount, 1);
      EXPECT_EQ(tables.kept->_FreeCount, 23);
      EXPECT_EQ(tables.kept->RetrieveNumber(KeyOf(0)), -1);
      return true;
    }
    sweep.Library([&] { *tables.kept = *table; });
    ExpectHolds(*tables.kept, scenario.associations, 0);
  }
  std::optional<SweptLinker>& target = tables.target;
  if (const std::uint64_t position = sweep.Claim(ConstructionPoints(5), &refused)) {
    sweep.Refused(position, refused, [&] { target.emplace(5, 1); });
    return true;
  }
  sweep.Library([&] { target.emplace(5, 1); });
  for (int index = 0; index < 3; ++index) {
    target->Associate(KeyOf(index), std::int64_t{index + 1000});
  }
  if (const std::uint64_t position = sweep.Claim(CopyPoints(*tables.kept), &refused)) {
    sweep.Refused(position, refused, [&] { *target = *tables.kept; });
    // The target as it was.
    EXPECT_EQ(target->_BucketCount, 23);
    EXPECT_EQ(target->_BlockCount, 1);
    ExpectHolds(*target, 3, 1000);
    EXPECT_EQ(target->RetrieveNumber(KeyOf(3)), -1);
    return true;
  }
  sweep.Library([&] { *target = *tables.kept; });
  ExpectHolds(*target, 370, 0);
  return false;
}

// Runs the workload and releases every table it made; gives whether a
// refusal ended it.
bool RunTableSweep(Sweep& sweep) {
  Tables tables;
  const bool refused = RunTableWorkload(sweep, tables);
  sweep.Library([&] {
    tables.table.reset();
    tables.kept.reset();
    tables.target.reset();
  });
  return refused;
}

class VyxHLRFailureSweepTest : public VyxKernelTest {
protected:
  void SetUp() override {
    VyxKernelTest::SetUp();
    WarmUpRaise();
  }
};

TEST_F(VyxHLRFailureSweepTest, TableSurvivesEveryRefusedAllocation) {
  Sweep clean(0);
  EXPECT_FALSE(RunTableSweep(clean));
  const std::uint64_t points = clean.Seen();
  // Every allocation the table makes is a swept point, and all go back.
  EXPECT_EQ(clean.Allocations(), points);
  EXPECT_EQ(clean.Live(), 0);
  for (std::uint64_t refused = 1; refused <= points && !HasFailure(); ++refused) {
    SCOPED_TRACE(::testing::Message() << "refused allocation " << refused << " of " << points);
    Sweep sweep(refused);
    EXPECT_TRUE(RunTableSweep(sweep));
    EXPECT_EQ(sweep.Live(), 0) << "leaked";
  }
  Sweep last(points + 1);
  EXPECT_FALSE(RunTableSweep(last));
  std::cout << "[ sweep    ] VyxHLRObjectLinker: " << points << " allocation points swept\n";
  RecordProperty("allocation_points", static_cast<int>(points));
}

// ---------------------------------------------------------------- arena

class SweptArena : public VyxHLRMemoryManager {
public:
  using VyxHLRMemoryManager::VyxHLRMemoryManager;
  std::uint64_t TotalSize() const { return _TotalSize; }
};

std::uint64_t Words(std::uint64_t size) {
  return (size + 7) / 8 + 2;
}

struct Buffer {
  unsigned char* bytes;
  std::uint64_t size;
  unsigned char pattern;
};

// A refused heap manager: the kernel's pooled allocation makes its own raise.
ExpectedRaise PooledRaise() {
  return {"VyxMathematics\\vyxqelnew", 0, sizeof(SweptArena)};
}

// Returns whether a refusal ended the run. `manager` is deleted on every road.
bool GiveAll(Sweep& sweep, SweptArena& manager, const std::vector<std::uint64_t>& sizes,
             std::vector<Buffer>& buffers) {
  for (const std::uint64_t size : sizes) {
    ExpectedRaise refused;
    if (sweep.Claim({{managerSource, 184, Words(size)}}, &refused) != 0) {
      const std::uint64_t totalBefore = manager.TotalSize();
      VyxMathTestSupport::FailNthArrayAllocation(1);
      EXPECT_TRUE(RaisesOutOfMemory([&] { manager.GiveBuffer(size); }, refused));
      VyxMathTestSupport::FailNthArrayAllocation(0);
      // Unchanged: no chunk added, the byte total as it was, earlier buffers intact.
      EXPECT_EQ(manager.TotalSize(), totalBefore);
      for (const Buffer& buffer : buffers) {
        for (std::uint64_t index = 0; index < buffer.size; ++index) {
          EXPECT_EQ(buffer.bytes[index], buffer.pattern);
        }
      }
      return true;
    }
    auto* const bytes = static_cast<unsigned char*>(manager.GiveBuffer(size));
    const auto pattern = static_cast<unsigned char>(0x5A + buffers.size());
    std::memset(bytes, pattern, size);
    buffers.push_back({bytes, size, pattern});
  }
  return false;
}

// Several buffers on a heap manager, Reset, buffers again, a heap copy; each
// manager deleted at the end.
bool RunArenaWorkload(Sweep& sweep) {
  ExpectedRaise refused;
  if (sweep.Claim({PooledRaise()}, &refused) != 0) {
    VyxMathTestSupport::FailNthPooledAllocation(1);
    EXPECT_TRUE(RaisesOutOfMemory([] { delete new SweptArena("sweep"); }, refused));
    VyxMathTestSupport::FailNthPooledAllocation(0);
    return true;
  }
  auto* const manager = new SweptArena("sweep");
  std::vector<Buffer> buffers;
  if (GiveAll(sweep, *manager, {0, 1, 100, 4096, 17}, buffers)) {
    delete manager;
    return true;
  }
  manager->Reset();
  buffers.clear();
  EXPECT_EQ(manager->TotalSize(), 48U);
  if (GiveAll(sweep, *manager, {8, 300}, buffers)) {
    delete manager;
    return true;
  }
  if (sweep.Claim({PooledRaise()}, &refused) != 0) {
    VyxMathTestSupport::FailNthPooledAllocation(1);
    EXPECT_TRUE(RaisesOutOfMemory([&] { delete new SweptArena(*manager); }, refused));
    VyxMathTestSupport::FailNthPooledAllocation(0);
    delete manager;
    return true;
  }
  auto* const copy = new SweptArena(*manager);
  std::vector<Buffer> copyBuffers;
  const bool ended = GiveAll(sweep, *copy, {24}, copyBuffers);
  EXPECT_STREQ(copy->GiveName(), "sweep");
  delete copy;
  delete manager;
  return ended;
}

TEST_F(VyxHLRFailureSweepTest, ArenaSurvivesEveryRefusedAllocation) {
  std::uint64_t points = 0;
  {
    Sweep clean(0);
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
    Sweep sweep(refused);
    EXPECT_TRUE(RunArenaWorkload(sweep));
    EXPECT_EQ(VyxMathTestSupport::LiveArrayCount(), 0U) << "chunks left live";
    EXPECT_EQ(VyxMathTestSupport::BadArrayReleaseCount(), 0U);
    EXPECT_EQ(VyxMathTestSupport::LivePooledCount(), pooledBefore) << "managers left live";
    if (HasFailure()) {
      break;
    }
  }
  Sweep last(points + 1);
  EXPECT_FALSE(RunArenaWorkload(last));
  std::cout << "[ sweep    ] VyxHLRMemoryManager: " << points << " allocation points swept\n";
  RecordProperty("allocation_points", static_cast<int>(points));
}

}  // namespace
