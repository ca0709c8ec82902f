// Blocks of link records: sizing, the cap, list linking, and the refused record
// array. The block is internal to the module, so this program links the
// module's objects in and makes blocks the way the table does (nothrow
// single-object new).
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "VyxHLRBlockLinkObject.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxTestAllocator.h"

namespace {

class VyxHLRBlockLinkObjectTest : public VyxKernelTest {};

TEST_F(VyxHLRBlockLinkObjectTest, SizesBelowTwoMakeOneZeroedInlineRecordWithoutAllocating) {
  for (const int requested : {-100, -1, 0, 1}) {
    SCOPED_TRACE(requested);
    VyxTestAllocator::Scope allocations;
    // Owned here, so that a failed assertion leaves nothing behind either.
    std::unique_ptr<VyxHLRBlockLinkObject> block(new (std::nothrow)
                                                     VyxHLRBlockLinkObject(nullptr, requested));
    ASSERT_NE(block.get(), nullptr);
    EXPECT_EQ(allocations.Delta().arrayAllocations, 0U);
    EXPECT_EQ(block->_Size, 1);
    EXPECT_EQ(block->_Records, &block->_InlineRecord);
    EXPECT_EQ(block->_Records->_Key, 0);
    EXPECT_EQ(block->_Records->_Value, 0);
    EXPECT_EQ(block->_Records->_Next, nullptr);
    EXPECT_EQ(block->_NextBlock, nullptr);
    block.reset();
    EXPECT_EQ(allocations.Delta().arrayReleases, 0U);
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

TEST_F(VyxHLRBlockLinkObjectTest, LargerSizesAllocateOneArrayCappedAtThreeHundred) {
  struct Case {
    int requested;
    int size;
  };
  // 301 and beyond sit just past the cap; 299/300 just below and at it.
  constexpr int cap = VyxHLRModel::largestBlockSize;
  for (const Case c : {Case{2, 2}, Case{97, 97}, Case{cap - 1, cap - 1}, Case{cap, cap},
                       Case{cap + 1, cap}, Case{1 << 30, cap}}) {
    SCOPED_TRACE(c.requested);
    VyxTestAllocator::Scope allocations;
    // Owned here, so that a failed assertion leaves nothing behind either.
    std::unique_ptr<VyxHLRBlockLinkObject> block(new (std::nothrow)
                                                     VyxHLRBlockLinkObject(nullptr, c.requested));
    ASSERT_NE(block.get(), nullptr);
    EXPECT_EQ(block->_Size, c.size);
    EXPECT_NE(block->_Records, &block->_InlineRecord);
    const VyxTestAllocator::Counts made = allocations.Delta();
    EXPECT_EQ(made.arrayAllocations, 1U);
    EXPECT_EQ(made.liveBytes, static_cast<std::int64_t>(sizeof(VyxHLRBlockLinkObject) +
                                                        static_cast<std::size_t>(c.size) *
                                                            sizeof(VyxHLRLinkObject)));
    // Every record is writable (ASan catches a short array).
    for (int index = 0; index < block->_Size; ++index) {
      block->_Records[index] = VyxHLRLinkObject{index, -index, nullptr};
    }
    block.reset();
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

TEST_F(VyxHLRBlockLinkObjectTest, NewBlockBecomesSuccessorAndDestructionDoesNotFollowIt) {
  auto* first = new (std::nothrow) VyxHLRBlockLinkObject(nullptr, 23);
  auto* second = new (std::nothrow) VyxHLRBlockLinkObject(first, 23);
  EXPECT_EQ(first->_NextBlock, second);
  EXPECT_EQ(second->_NextBlock, nullptr);

  VyxTestAllocator::Scope allocations;
  delete first;
  // Only the first block and its array went; the successor is untouched.
  EXPECT_EQ(allocations.Delta().singleReleases, 1U);
  EXPECT_EQ(allocations.Delta().arrayReleases, 1U);
  EXPECT_EQ(second->_Size, 23);
  second->_Records[22]._Key = 7;
  delete second;
}

TEST_F(VyxHLRBlockLinkObjectTest, RefusedRecordArrayRaisesAndLeavesThePreviousBlockUnlinked) {
  struct Case {
    int requested;
    int records;  // in the refused array
  };
  constexpr int cap = VyxHLRModel::largestBlockSize;
  for (const Case c : {Case{2, 2}, Case{97, 97}, Case{cap + 1, cap}, Case{100000, cap}}) {
    SCOPED_TRACE(c.requested);
    auto* previous = new (std::nothrow) VyxHLRBlockLinkObject(nullptr, 5);
    VyxTestAllocator::Scope allocations;
    EXPECT_TRUE(RaisesOutOfMemory(
        [&] {
          VyxTestAllocator::FailNth(1, VyxTestAllocator::Kind::Array);
          (void)new (std::nothrow) VyxHLRBlockLinkObject(previous, c.requested);
        },
        VyxHLRModel::RecordArray(c.records)));
    // The new-expression freed the unfinished block: nothing may point at it.
    EXPECT_EQ(previous->_NextBlock, nullptr);
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
    delete previous;
  }
}

}  // namespace
