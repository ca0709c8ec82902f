/*
 * Brackets each test with a reset and a set of checks on the kernel's counters, and turns an
 * expected out-of-memory raise into a GoogleTest result. The counters are shared state: they
 * accumulate from SetUp to TearDown, so RaisesOutOfMemory compares the raise count before and
 * after its operation.
 */
#include "VyxKernelFixture.h"

#include <cstdint>

void VyxKernelTest::SetUp() {
  VyxMathTestSupport::Reset();
  VyxTestAllocator::CancelFaults();
}

void VyxKernelTest::TearDown() {
  // Comes before the checks because a failing one allocates for its message, which a live fault
  // plan could refuse; _AllocatorFaults cancels only later, when the fixture is destroyed.
  VyxTestAllocator::CancelFaults();
  EXPECT_EQ(VyxMathTestSupport::LiveArrayCount(), 0U) << "temporary arrays left live";
  EXPECT_EQ(VyxMathTestSupport::BadArrayReleaseCount(), 0U)
      << "temporary arrays given back wrongly";
  EXPECT_EQ(VyxMathTestSupport::BadPooledReleaseCount(), 0U)
      << "pooled releases of addresses the kernel never handed out";
  EXPECT_EQ(VyxMathTestSupport::ThrowFunctionMisuseCount(), 0U)
      << "VyxQelThrowFunction not called with (error, null, 0)";
  EXPECT_FALSE(VyxMathTestSupport::RecordOverflowed())
      << "the kernel's records overflowed: the checks above saw only part of the test";
  // Must stay last: the checks above read what this clears.
  VyxMathTestSupport::Reset();
}

::testing::AssertionResult RaisesOutOfMemory(const std::function<void()>& operation,
                                             const VyxHLRModel::Allocation& refused) {
  const std::uint64_t raisesBefore = VyxMathTestSupport::RaiseCount();
  try {
    operation();
  } catch (const VyxError& error) {
    const VyxMathTestSupport::RaiseRecord record = VyxMathTestSupport::LastRaise();
    // With 4 raises before, only 5 passes: still 4 means the VyxError was thrown without a
    // recorded raise, 6 that one was swallowed on the way.
    if (VyxMathTestSupport::RaiseCount() != raisesBefore + 1) {
      return ::testing::AssertionFailure() << "the kernel saw no raise, or more than one";
    }
    if (!VyxHLRModel::IsRaiseOf(error, refused) || record.flag != 0) {
      return ::testing::AssertionFailure()
             << "raised " << (error.GetFile() == nullptr ? "(null)" : error.GetFile()) << ":"
             << error.GetLine() << " amount " << error.GetAmount() << " flag " << record.flag
             << ", expected " << ::testing::PrintToString(refused);
    }
    return ::testing::AssertionSuccess();
  } catch (...) {
    return ::testing::AssertionFailure() << "left by another exception than VyxError";
  }
  return ::testing::AssertionFailure() << "returned without a raise";
}

namespace VyxHLRModel {

// Stands in Allocation's own namespace so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(const Allocation& point, std::ostream* out) {
  *out << point.site.file << ":" << point.site.line << " amount " << point.amount;
}

void PrintTo(const TableShape& table, std::ostream* out) {
  *out << "{buckets " << table.bucketCount << ", blocks " << table.blockCount << " of "
       << table.blockSize << ", free " << table.freeCount
       << (table.hasBuckets ? ", bucket array" : ", no bucket array")
       << (table.released ? ", released}" : "}");
}

}  // namespace VyxHLRModel
