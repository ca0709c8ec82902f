// The association table: sizing, growth at its exact edges, lookups in every
// state, the released state's null reports, every raise site made to fail for
// real, the allocation pattern, copy assignment, and a differential run against
// a plain model.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

namespace Model = VyxHLRModel;
using Model::AlignedKey;
using Model::ObservedLinker;
using Model::PointerOf;
using Model::WordOf;
using VyxTestAllocator::Kind;

// Associates the keys AlignedKey(1) .. AlignedKey(count), each with its index.
ObservedLinker& Filled(ObservedLinker& table, int count) {
  for (int key = 1; key <= count; ++key) {
    table.Associate(AlignedKey(key), std::int64_t{key});
  }
  return table;
}

class VyxHLRObjectLinkerTest : public VyxKernelTest {};

// ---------------------------------------------------------------- sizing

TEST_F(VyxHLRObjectLinkerTest, GetGoodSizeGivesTheTellingValues) {
  struct Case {
    int n;
    int expected;
  };
  const Case cases[] = {{0, 1},     {1, 1},     {2, 23},     {3, 23},  {22, 23},  {23, 23},
                        {24, 29},   {29, 29},   {96, 97},    {97, 97}, {98, 101}, {289, 293},
                        {291, 293}, {300, 307}, {529, 529},  {-1, -1}, {-2, -1},  {-3, -1},
                        {-25, -23}, {879, 881}, {1000, 1009}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ObservedLinker::GetGoodSize(c.n), c.expected);
    EXPECT_EQ(Model::GoodSize(c.n), c.expected) << "the model's";
  }
}

// Against the model's GetGoodSize (the smallest odd number not below n with
// no factor among 3 to 19), over the small sizes, the negative ones, and the
// sizes on either side of the largest a table accepts.
TEST_F(VyxHLRObjectLinkerTest, GetGoodSizeIsTheSmallestOddNumberWithoutSmallFactors) {
  const struct {
    int from;
    int to;
  } ranges[] = {{-2000, 20000}, {Model::largestTableSize - 2000, Model::largestTableSize + 2000}};
  for (const auto& range : ranges) {
    for (int n = range.from; n <= range.to; ++n) {
      ASSERT_EQ(ObservedLinker::GetGoodSize(n), Model::GoodSize(n)) << n;
    }
  }
}

TEST_F(VyxHLRObjectLinkerTest, ComputeKeyDropsTheThreeLowBitsAndKeepsThirtyTwo) {
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(0)), 0U);
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(7)), 0U);
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(8)), 1U);
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(0xFFFFFFFFFFFFFFF8ULL)), 0xFFFFFFFFU);
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(0x0000000800000008ULL)), 1U);
}

TEST_F(VyxHLRObjectLinkerTest, ConstructionSizesBucketsAndBlocks) {
  struct Case {
    int size;
    int buckets;
    int blockSize;
    bool bucketArray;
  };
  const Case cases[] = {{0, 1, 1, false},      {1, 1, 1, false},      {2, 23, 23, true},
                        {23, 23, 23, true},    {24, 29, 29, true},    {97, 97, 97, true},
                        {100, 101, 101, true}, {300, 307, 300, true}, {1000, 1009, 300, true}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.size);
    VyxTestAllocator::Scope allocations;
    {
      ObservedLinker table(c.size, 0);
      EXPECT_EQ(table._BucketCount, c.buckets);
      EXPECT_EQ(table.BlockSize(), c.blockSize);
      EXPECT_EQ(table._Buckets != nullptr, c.bucketArray);
      EXPECT_EQ(table._BlockCount, 1);
      EXPECT_EQ(table._FreeCount, c.blockSize);
      EXPECT_EQ(table._NextFree, table._FirstBlock->_Records);
      EXPECT_EQ(table._LastBlock, table._FirstBlock);
      EXPECT_EQ(table._PointerKeys, 0);
      EXPECT_EQ(table.Shape(), Model::Constructed(c.size)) << "the model's";
      if (c.bucketArray) {
        for (int bucket = 0; bucket < table._BucketCount; ++bucket) {
          ASSERT_EQ(table._Buckets[bucket], nullptr);
        }
      }
    }
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
  ObservedLinker defaults;
  EXPECT_EQ(defaults._BucketCount, 97);
  EXPECT_NE(defaults._PointerKeys, 0);
}

// Client modules declare tables from empty braces, alone and as a member of an
// aggregate; either way they get the default table: 97 buckets, pointer keys.
TEST_F(VyxHLRObjectLinkerTest, EmptyBracesGiveTheDefaultTable) {
  struct FaceNumbers {
    VyxHLRObjectLinker numbers;
    int faces;
  };
  VyxHLRObjectLinker braced = {};
  FaceNumbers aggregate = {};
  EXPECT_EQ(aggregate.faces, 0);
  for (VyxHLRObjectLinker* const table : {&braced, &aggregate.numbers}) {
    ObservedLinker seen(5, 0);
    seen = *table;  // the copy takes every field
    EXPECT_EQ(seen._BucketCount, 97);
    EXPECT_NE(seen._PointerKeys, 0);
    table->Associate(PointerOf(8), std::int64_t{3});
    EXPECT_EQ(table->RetrieveNumber(PointerOf(8)), 3);
  }
}

// ---------------------------------------------------------------- growth

// Associations one at a time into a table of each size, against the model's
// growth rule (VyxHLRModel: a block step grows when the table has one bucket
// or more than five records per bucket are in use, to GetGoodSize(3 * buckets);
// the model derives each growth edge by hand once): after every association
// the table's counters are the model's, so each block step grows exactly when
// the rule says and before it makes its block: the default table's sixth block
// (association 486, exactly five records per bucket in use) does not grow, its
// seventh (NthGrowth(97, 1)) grows first and is made after. Each case goes
// through its first `growths` growths.
TEST_F(VyxHLRObjectLinkerTest, EveryBlockStepGrowsExactlyWhenTheRuleSays) {
  struct Case {
    int size;
    int growths;
  };
  const Case cases[] = {{97, 2}, {0, 3}, {1, 2}, {2, 1}, {23, 1}, {100, 1}, {300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ObservedLinker table(c.size);
    Model::TableShape expected = Model::Constructed(c.size);
    const int last = Model::NthGrowth(c.size, c.growths).association;
    int growths = 0;
    for (int association = 1; association <= last; ++association) {
      const int buckets = table._BucketCount;
      table.Associate(AlignedKey(association), std::int64_t{association});
      expected = Model::Associated(expected);
      ASSERT_EQ(table.Shape(), expected) << "association " << association;
      ASSERT_EQ(table._NextFree == nullptr, expected.freeCount == 0)
          << "association " << association;
      growths += table._BucketCount != buckets ? 1 : 0;
    }
    EXPECT_EQ(growths, c.growths);
    EXPECT_TRUE(table.BlocksAreUniform());
  }
}

TEST_F(VyxHLRObjectLinkerTest, SmallTablesKeepOneRecordBlocksForLife) {
  for (const int size : {0, 1}) {
    SCOPED_TRACE(size);
    ObservedLinker table(size);
    Filled(table, 400);
    EXPECT_EQ(table._BlockCount, 400);
    for (const VyxHLRBlockLinkObject* block = table._FirstBlock; block != nullptr;
         block = block->_NextBlock) {
      ASSERT_EQ(block->_Size, 1);
      ASSERT_EQ(block->_Records, &block->_InlineRecord);
    }
  }
}

// ---------------------------------------------------------------- lookups

TEST_F(VyxHLRObjectLinkerTest, NewestAssociationWinsAlsoAcrossGrowth) {
  for (const int pointerKeys : {0, 1}) {
    SCOPED_TRACE(pointerKeys);
    ObservedLinker table(23, pointerKeys);
    int value = 0;
    std::int64_t object = 0x1000;
    table.Associate(PointerOf(0x40), PointerOf(static_cast<std::uint64_t>(object)));
    table.Associate(PointerOf(0x40), PointerOf(static_cast<std::uint64_t>(object + 8)));
    EXPECT_EQ(table.RetrieveObject(PointerOf(0x40)),
              PointerOf(static_cast<std::uint64_t>(object + 8)));
    // Two growths later the newest still shadows the older ones.
    for (; value < 800; ++value) {
      table.Associate(PointerOf(0x40 + 8U * static_cast<std::uint64_t>(value % 50)),
                      std::int64_t{value});
    }
    EXPECT_GE(table._BucketCount, Model::NthGrowth(23, 2).buckets);
    for (int key = 0; key < 50; ++key) {
      const int newest = 750 + key;
      EXPECT_EQ(table.RetrieveNumber(PointerOf(0x40 + 8U * static_cast<std::uint64_t>(key))),
                newest);
    }
  }
}

TEST_F(VyxHLRObjectLinkerTest, OverloadsStoreAndLookUpTheSameWord) {
  ObservedLinker table;
  int objects[3] = {};
  table.Associate(&objects[0], &objects[1]);
  table.Associate(&objects[1], std::int64_t{-42});
  table.Associate(WordOf(&objects[2]), &objects[0]);
  EXPECT_EQ(table.RetrieveObject(&objects[0]), &objects[1]);
  EXPECT_EQ(table.RetrieveObject(WordOf(&objects[0])), &objects[1]);
  EXPECT_EQ(table.RetrieveNumber(&objects[1]), -42);
  EXPECT_EQ(table.RetrieveObject(&objects[1]), PointerOf(static_cast<std::uint64_t>(-42)));
  EXPECT_EQ(table.RetrieveObject(&objects[2]), &objects[0]);
  EXPECT_EQ(table.RetrieveNumber(&objects[2]), WordOf(&objects[0]));
  // Absent keys.
  int other = 0;
  EXPECT_EQ(table.RetrieveObject(&other), nullptr);
  EXPECT_EQ(table.RetrieveObject(std::int64_t{12345}), nullptr);
  EXPECT_EQ(table.RetrieveNumber(&other), -1);
  EXPECT_EQ(table.RetrieveLink(&other), nullptr);
  EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 0U);
}

TEST_F(VyxHLRObjectLinkerTest, SingleSlotTableComparesOnlyItsOneRecord) {
  ObservedLinker table(1);
  // Empty: the zeroed record answers key 0 (number 0, not -1); nothing else is found.
  EXPECT_EQ(table.RetrieveObject(PointerOf(0)), nullptr);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0)), 0);
  EXPECT_EQ(table.RetrieveLink(PointerOf(0)), table._FirstBlock->_Records);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(8)), -1);

  table.Associate(PointerOf(0x88), std::int64_t{5});
  EXPECT_EQ(table._Buckets, nullptr);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x88)), 5);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0)), -1);

  // The second association leaves the single-slot state for good.
  table.Associate(PointerOf(0x90), std::int64_t{6});
  EXPECT_EQ(table._BucketCount, Model::NthGrowth(1, 1).buckets);
  EXPECT_NE(table._Buckets, nullptr);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x88)), 5);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x90)), 6);
  EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 0U);
}

TEST_F(VyxHLRObjectLinkerTest, KeysSharingABucketStayDistinct) {
  struct Case {
    int pointerKeys;
    std::vector<std::uint64_t> keys;  // all hash to one bucket
  };
  const Case cases[] = {
      {1, {0, 1, 2, 3, 4, 5, 6, 7}},
      // Under the pointer flag the top 29 bits are dropped as well.
      {1, {0x10, 0x10 + (1ULL << 35), 0x10 + (1ULL << 63), 0x17}},
      {0, {5, 5 + (1ULL << 32), 5 + (1ULL << 40), 5 + (1ULL << 63)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointerKeys);
    for (const int size : {1, 97}) {
      SCOPED_TRACE(size);
      ObservedLinker table(size, c.pointerKeys);
      std::int64_t value = 100;
      for (const std::uint64_t key : c.keys) {
        table.Associate(PointerOf(key), value++);
      }
      value = 100;
      for (const std::uint64_t key : c.keys) {
        EXPECT_EQ(table.RetrieveNumber(PointerOf(key)), value++) << key;
      }
    }
  }
}

// The bucket is the 32-bit hash modulo the bucket count, unsigned; the hash
// depends on the table's flag only, never on the overload that stored the key.
TEST_F(VyxHLRObjectLinkerTest, EachKeyHeadsTheChainOfTheBucketItsHashNames) {
  enum class Overload { PointerPointer, PointerNumber, NumberPointer };
  struct Case {
    int pointerKeys;
    Overload overload;
    std::uint64_t key;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {1, Overload::PointerPointer, 0x7, 0},
      {1, Overload::PointerNumber, 0x1238, 0x247},
      {1, Overload::NumberPointer, 0x1238, 0x247},
      {1, Overload::PointerPointer, 0xFFFFFFFFFFFFFFF8, 0xFFFFFFFF},
      {1, Overload::NumberPointer, 0x8000000000000000 + 0x40, 0x8},
      {0, Overload::PointerPointer, 0x1238, 0x1238},
      {0, Overload::PointerNumber, 0x1238, 0x1238},
      {0, Overload::NumberPointer, 0xFFFFFFFF00000007, 0x7},
      {0, Overload::NumberPointer, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.pointerKeys << " key " << c.key);
    for (const int size : {97, 1000}) {
      ObservedLinker table(size, c.pointerKeys);
      const auto key = static_cast<std::int64_t>(c.key);
      switch (c.overload) {
      case Overload::PointerPointer:
        table.Associate(PointerOf(c.key), PointerOf(1));
        break;
      case Overload::PointerNumber:
        table.Associate(PointerOf(c.key), std::int64_t{1});
        break;
      case Overload::NumberPointer:
        table.Associate(key, PointerOf(1));
        break;
      }
      const std::uint32_t bucket = c.hash % static_cast<std::uint32_t>(table._BucketCount);
      ASSERT_NE(table._Buckets[bucket], nullptr) << "bucket " << bucket;
      EXPECT_EQ(table._Buckets[bucket]->_Key, key);
      EXPECT_EQ(table._Buckets[bucket], table.RetrieveLink(PointerOf(c.key)));
    }
  }
  EXPECT_EQ(ObservedLinker::ComputeKey(PointerOf(0x1238)), 0x247U);
}

TEST_F(VyxHLRObjectLinkerTest, AChainListsItsRecordsNewestFirst) {
  ObservedLinker table(97, 0);
  const std::int64_t keys[] = {5, 5 + 97, 5 + 2 * 97, 5, 5 + 3 * 97};  // one bucket; 5 twice
  std::int64_t value = 10;
  for (const std::int64_t key : keys) {
    table.Associate(key, PointerOf(static_cast<std::uint64_t>(value++)));
  }
  const VyxHLRLinkObject* record = table._Buckets[5];
  for (std::size_t index = std::size(keys); index-- > 0;) {
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->_Key, keys[index]);
    EXPECT_EQ(record->_Value, 10 + static_cast<std::int64_t>(index));
    record = record->_Next;
  }
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(table.RetrieveObject(std::int64_t{5}), PointerOf(13)) << "the newest of the two";
}

// A stored -1 or null reads the same as no association at all.
TEST_F(VyxHLRObjectLinkerTest, StoredNotFoundValuesReadAsMissing) {
  ObservedLinker table;
  table.Associate(PointerOf(0x100), std::int64_t{-1});
  table.Associate(PointerOf(0x200), static_cast<void*>(nullptr));
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x100)), -1);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x300)), -1);
  EXPECT_EQ(table.RetrieveObject(PointerOf(0x200)), nullptr);
  EXPECT_EQ(table.RetrieveObject(PointerOf(0x300)), nullptr);
  EXPECT_NE(table.RetrieveLink(PointerOf(0x100)), nullptr) << "the records are there";
  EXPECT_NE(table.RetrieveLink(PointerOf(0x200)), nullptr);
  EXPECT_EQ(table.RetrieveLink(PointerOf(0x300)), nullptr);
}

// A derived table may grow while its last block still has free records: only
// the records in use are re-linked, so the zeroed free ones (key 0) stay out.
TEST_F(VyxHLRObjectLinkerTest, GrowthCalledWithFreeRecordsLinksOnlyTheRecordsInUse) {
  ObservedLinker table(97, 0);
  for (std::int64_t key = 1; key <= 10; ++key) {
    table.Associate(key, PointerOf(static_cast<std::uint64_t>(key)));
  }
  table.UpdateBuckets();
  EXPECT_EQ(table._BucketCount, Model::GrownBucketCount(97));
  EXPECT_EQ(table._FreeCount, 87);
  EXPECT_EQ(table.LinkedRecords(), 10);
  EXPECT_EQ(table.RetrieveLink(PointerOf(0)), nullptr);
  for (std::int64_t key = 1; key <= 10; ++key) {
    EXPECT_EQ(table.RetrieveObject(key), PointerOf(static_cast<std::uint64_t>(key)));
  }
  // Associating goes on in the same block.
  table.Associate(std::int64_t{11}, PointerOf(11));
  EXPECT_EQ(table._BlockCount, 1);
  EXPECT_EQ(table.RetrieveObject(std::int64_t{11}), PointerOf(11));
}

TEST_F(VyxHLRObjectLinkerTest, ChangeThroughRetrieveLinkIsSeenByLaterLookups) {
  ObservedLinker table;
  int object = 0;
  table.Associate(&object, std::int64_t{1});
  table.Associate(&object, std::int64_t{2});
  VyxHLRLinkObject* const record = table.RetrieveLink(&object);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->_Value, 2);
  record->_Value = 77;
  EXPECT_EQ(table.RetrieveNumber(&object), 77);
  EXPECT_EQ(table.RetrieveObject(&object), PointerOf(77));
}

TEST_F(VyxHLRObjectLinkerTest, RecordsNeverMoveThroughGrowth) {
  ObservedLinker table(2);
  std::vector<const VyxHLRLinkObject*> records;
  for (std::uint64_t key = 1; key <= 3000; ++key) {
    table.Associate(PointerOf(key * 8), static_cast<std::int64_t>(key));
    records.push_back(table.RetrieveLink(PointerOf(key * 8)));
  }
  EXPECT_GE(table._BucketCount, Model::NthGrowth(2, 3).buckets);  // three growths since
  for (std::uint64_t key = 1; key <= 3000; ++key) {
    ASSERT_EQ(table.RetrieveLink(PointerOf(key * 8)), records[key - 1]) << key;
    ASSERT_EQ(records[key - 1]->_Value, static_cast<std::int64_t>(key));
  }
}

TEST_F(VyxHLRObjectLinkerTest, AddLinkPutsAForeignRecordAtTheHeadOfItsChain) {
  ObservedLinker table;
  table.Associate(PointerOf(0x100), std::int64_t{1});
  VyxHLRLinkObject foreign{WordOf(PointerOf(0x100)), 99, nullptr};
  table.AddLink(&foreign);
  EXPECT_EQ(table.RetrieveLink(PointerOf(0x100)), &foreign);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(0x100)), 99);
  EXPECT_NE(foreign._Next, nullptr);  // the older record follows it

  // Without a bucket array nothing is linked.
  ObservedLinker single(0);
  VyxHLRLinkObject other{WordOf(PointerOf(0x200)), 5, nullptr};
  single.AddLink(&other);
  EXPECT_EQ(single.RetrieveNumber(PointerOf(0x200)), -1);

  table.AddLink(nullptr);
  EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 1U);
}

// ---------------------------------------------------------------- released state

TEST_F(VyxHLRObjectLinkerTest, ReleasedTableReportsNullAndGivesNeutralResults) {
  for (const int size : {0, 97}) {
    SCOPED_TRACE(size);
    VyxMathTestSupport::Reset();
    ObservedLinker table(size);
    table.Associate(PointerOf(8), std::int64_t{1});
    table.ReleaseDynamicMemory();
    EXPECT_EQ(table._FirstBlock, nullptr);
    EXPECT_EQ(table._LastBlock, nullptr);
    EXPECT_EQ(table._NextFree, nullptr);
    EXPECT_EQ(table._Buckets, nullptr);
    EXPECT_EQ(table._BlockCount, 1);  // counters keep their values

    EXPECT_EQ(table.RetrieveObject(PointerOf(8)), nullptr);
    EXPECT_EQ(table.RetrieveObject(std::int64_t{8}), nullptr);
    EXPECT_EQ(table.RetrieveNumber(PointerOf(8)), -1);
    EXPECT_EQ(table.RetrieveLink(PointerOf(8)), nullptr);
    EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 4U);

    // One report when free records were left, two when none were.
    const std::uint64_t expected = table._FreeCount == 0 ? 2U : 1U;
    VyxTestAllocator::Scope allocations;
    table.Associate(PointerOf(16), std::int64_t{2});
    EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 4U + expected);
    table.CreateNewBlock();
    EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 5U + expected);
    table.ReleaseDynamicMemory();  // again: nothing more
    EXPECT_EQ(allocations.Delta().singleAllocations + allocations.Delta().arrayAllocations, 0U);
    EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 5U + expected);
  }
}

// ---------------------------------------------------------------- raises

// Each raise site made to fail for real. After the raise the table (if any) is
// checked and released, and nothing it allocated may be left.
TEST_F(VyxHLRObjectLinkerTest, ConstructionRaisesLeaveNoTableAndNothingAllocated) {
  struct Case {
    const char* name;
    int size;
    Kind kind;
    std::uint64_t nth;
    Model::Allocation raise;
  };
  const Case cases[] = {
      {"first block", 97, Kind::Single, 1, Model::FirstBlock()},
      {"first block of one record", 0, Kind::Single, 1, Model::FirstBlock()},
      {"first record array", 97, Kind::Array, 1, Model::RecordArray(97)},
      {"capped record array", 1000, Kind::Array, 1, Model::RecordArray(Model::largestBlockSize)},
      {"bucket array", 97, Kind::Array, 2, Model::BucketArray(97)},
      {"bucket array of a large table", 1000, Kind::Array, 2, Model::BucketArray(1009)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VyxTestAllocator::Scope allocations;
    EXPECT_TRUE(RaisesOutOfMemory(
        [&] {
          VyxTestAllocator::FailNth(c.nth, c.kind);
          ObservedLinker table(c.size);
          ADD_FAILURE() << "constructed";
        },
        c.raise));
    VyxTestAllocator::CancelFaults();
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

// A size outside the limits (negative, or five times GetGoodSize(size) past
// INT_MAX) gets the bucket array's raise before anything is even
// asked for: the byte size that array would need, in 64 bits, and for a
// negative size the largest amount.
TEST_F(VyxHLRObjectLinkerTest, SizesOutsideTheLimitsAreRefusedBeforeAnythingIsAllocated) {
  constexpr std::uint64_t largestAmount = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    int size;
    std::uint64_t amount;
  };
  const Case cases[] = {
      {-1, largestAmount},
      {-25, largestAmount},
      {INT_MIN, largestAmount},
      // From the first refused size to 429,496,729 (where five times the size
      // itself would still fit) GetGoodSize gives 429,496,733.
      {Model::largestTableSize + 1, 429'496'733 * Model::headBytes},
      {429'496'727, 429'496'733 * Model::headBytes},
      {429'496'729, 429'496'733 * Model::headBytes},
      {INT_MAX, std::uint64_t{INT_MAX} * Model::headBytes},  // INT_MAX is its own GetGoodSize
  };
  // Refuses every allocation while the constructor runs, and notes how many
  // it asked for; the plan ends as the raise leaves.
  class RefuseAll {
  public:
    explicit RefuseAll(std::uint64_t* asked) : _Asked(asked) { VyxTestAllocator::FailFrom(1); }
    RefuseAll(const RefuseAll&) = delete;
    RefuseAll& operator=(const RefuseAll&) = delete;
    ~RefuseAll() {
      *_Asked = VyxTestAllocator::SeenSinceFaultPlan();
      VyxTestAllocator::CancelFaults();
    }

  private:
    std::uint64_t* _Asked;  // where the count goes
  };
  for (const Case c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(Model::OutOfLimits(c.size).amount, c.amount) << "the model's";
    std::uint64_t asked = 0;
    EXPECT_TRUE(RaisesOutOfMemory(
        [&] {
          const RefuseAll refuseAll(&asked);
          ObservedLinker table(c.size);
          ADD_FAILURE() << "constructed";
        },
        Model::OutOfLimits(c.size)));
    EXPECT_EQ(asked, 0U) << "asked for memory before refusing";
  }
}

// The largest size within the limits goes on to make its table: its first
// block, then its bucket array of 429,496,723 heads (3.4 GB, refused here).
TEST_F(VyxHLRObjectLinkerTest, TheLargestSizeWithinTheLimitsGoesOnToAllocate) {
  VyxTestAllocator::Scope allocations;
  EXPECT_TRUE(RaisesOutOfMemory(
      [] {
        VyxTestAllocator::FailNth(2, Kind::Array);  // the record array goes through
        ObservedLinker table(VyxHLRModel::largestTableSize);
        ADD_FAILURE() << "constructed";
      },
      Model::BucketArray(Model::largestTableSize)));
  VyxTestAllocator::CancelFaults();
  EXPECT_EQ(allocations.Delta().arrayAllocations, 1U);
  EXPECT_EQ(allocations.Delta().liveAllocations, 0);
}

// A refused block or record array at a block step: the table as before the
// call apart from a growth made in the same call, which the model says when;
// nothing stored, and the retry goes through.
TEST_F(VyxHLRObjectLinkerTest, RefusedNewBlockLeavesTheTableAsItWasSoAssociateCanRetry) {
  struct Case {
    const char* name;
    int size;
    int filled;  // associations before the failing one
    Kind kind;
    std::uint64_t nth;
    Model::Allocation raise;
  };
  // The association before the default table's first growth.
  const int beforeGrowth = Model::NthGrowth(97, 1).association - 1;
  const Case cases[] = {
      {"block", 97, 97, Kind::Single, 1, Model::NewBlock(97)},
      {"record array", 97, 97, Kind::Array, 1, Model::RecordArray(97)},
      {"block after growth", 97, beforeGrowth, Kind::Single, 1, Model::NewBlock(97)},
      {"record array after growth", 97, beforeGrowth, Kind::Array, 2, Model::RecordArray(97)},
      {"one-record block", 0, 5, Kind::Single, 1, Model::NewBlock(1)},
      {"capped record array", 5000, 300, Kind::Array, 1,
       Model::RecordArray(Model::largestBlockSize)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VyxTestAllocator::Scope allocations;
    {
      ObservedLinker table(c.size);
      Filled(table, c.filled);
      const Model::TableShape before = Model::AfterAssociations(c.size, c.filled);
      ASSERT_EQ(table.Shape(), before);
      Model::TableShape after = before;
      if (Model::BlockStepGrows(before)) {
        after.bucketCount = Model::GrownBucketCount(before.bucketCount);
        after.hasBuckets = true;
      }
      VyxHLRBlockLinkObject* const last = table._LastBlock;
      EXPECT_TRUE(RaisesOutOfMemory(
          [&] {
            VyxTestAllocator::FailNth(c.nth, c.kind);
            table.Associate(AlignedKey(c.filled + 1), std::int64_t{-1});
          },
          c.raise));
      VyxTestAllocator::CancelFaults();
      EXPECT_EQ(table.Shape(), after);
      EXPECT_EQ(table._LastBlock, last);
      EXPECT_EQ(last->_NextBlock, nullptr);
      EXPECT_EQ(table._NextFree, nullptr);
      EXPECT_TRUE(table.BlocksAreUniform());
      // Nothing was stored by the failed call, and the retry works.
      EXPECT_EQ(table.RetrieveNumber(AlignedKey(c.filled + 1)), -1);
      table.Associate(AlignedKey(c.filled + 1), std::int64_t{c.filled + 1});
      for (int key = 1; key <= c.filled + 1; ++key) {
        ASSERT_EQ(table.RetrieveNumber(AlignedKey(key)), key);
      }
    }
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

TEST_F(VyxHLRObjectLinkerTest, RefusedGrowthKeepsTheGrownCountWithoutBucketsAndReleasesOnce) {
  VyxTestAllocator::Scope allocations;
  {
    const Model::GrowthEdge edge = Model::NthGrowth(97, 1);
    ObservedLinker table;
    Filled(table, edge.association - 1);
    const VyxTestAllocator::Counts before = VyxTestAllocator::Snapshot();
    EXPECT_TRUE(RaisesOutOfMemory(
        [&] {
          VyxTestAllocator::FailNth(1, Kind::Array);
          table.Associate(AlignedKey(edge.association), std::int64_t{edge.association});
        },
        Model::GrownBucketArray(edge.buckets)));
    VyxTestAllocator::CancelFaults();
    EXPECT_EQ(table._BucketCount, edge.buckets);
    EXPECT_EQ(table._Buckets, nullptr);
    // The old array went before the new one was asked for: one bucket array at a time.
    const VyxTestAllocator::Counts delta =
        VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), before);
    EXPECT_EQ(delta.arrayReleases, 1U);
    EXPECT_EQ(delta.liveBytes, -static_cast<std::int64_t>(Model::BucketArray(97).amount));
  }
  // Destruction released the blocks and did not release the old array again.
  EXPECT_EQ(allocations.Delta().liveAllocations, 0);
}

// A derived table driving UpdateBuckets by hand past the limits: whatever
// count it holds, a refusal is the kernel's raise, never an exception of the
// array form's own. Three times INT_MAX / 3 still fits an int, so that growth
// goes on to ask for INT_MAX heads (refused by the fault plan before 16 GiB are
// tried) and keeps the grown count without an array, as any refused growth
// does. A count beyond that, or a negative one, is refused before anything is
// asked or changed. Debug builds assert the first of these instead (the death
// test below): those cases run in builds without assertions.
TEST_F(VyxHLRObjectLinkerTest, GrowthByHandPastTheLimitsIsRefusedByTheKernelsRaise) {
  const struct {
    const char* name;
    int buckets;
    bool assertedInDebugBuilds;
  } cases[] = {
      {"three times the count is INT_MAX - 1", INT_MAX / 3, false},
      {"a negative count", -97, false},
      {"the smallest count", INT_MIN, false},
      {"three times the count just past INT_MAX", INT_MAX / 3 + 1, true},
      {"INT_MAX buckets", INT_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef NDEBUG
    if (c.assertedInDebugBuilds) {
      continue;
    }
#endif
    const bool past = Model::GrowthPastTheLimits(c.buckets);
    const Model::Allocation refused =
        past ? Model::GrowthPastTheLimitsRaise(c.buckets)
             : Model::GrownBucketArray(Model::GrownBucketCount(c.buckets));
    VyxTestAllocator::Scope allocations;
    {
      ObservedLinker table(97);
      Filled(table, 50);
      VyxHLRLinkObject** const buckets = table._Buckets;
      table._BucketCount = c.buckets;
      const VyxTestAllocator::Counts before = VyxTestAllocator::Snapshot();
      EXPECT_TRUE(RaisesOutOfMemory(
          [&] {
            VyxTestAllocator::FailNth(1, Kind::Array);
            table.UpdateBuckets();
          },
          refused));
      VyxTestAllocator::CancelFaults();
      const VyxTestAllocator::Counts delta =
          VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), before);
      if (past) {
        EXPECT_EQ(delta.refused, 0U) << "no array was asked for";
        EXPECT_EQ(delta.arrayReleases, 0U);
        EXPECT_EQ(table._BucketCount, c.buckets);
        EXPECT_EQ(table._Buckets, buckets);
        table._BucketCount = 97;
        for (int key = 1; key <= 50; ++key) {
          ASSERT_EQ(table.RetrieveNumber(AlignedKey(key)), key) << "the table is unchanged";
        }
      } else {
        EXPECT_EQ(delta.refused, 1U);
        EXPECT_EQ(table._BucketCount, INT_MAX);
        EXPECT_EQ(table._Buckets, nullptr);
      }
    }
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

// Runs a lookup that must give `right`, or make one null report and give
// `notFound`.
template <typename Lookup, typename Answer>
void ExpectRightOrReported(Lookup lookup, Answer right, std::common_type_t<Answer> notFound) {
  const std::uint64_t reports = VyxMathTestSupport::NullReportCount();
  const Answer answer = lookup();
  const std::uint64_t made = VyxMathTestSupport::NullReportCount() - reports;
  if (made == 0) {
    EXPECT_EQ(answer, right) << "a wrong answer without a report";
  } else {
    EXPECT_EQ(made, 1U);
    EXPECT_EQ(answer, notFound);
  }
}

// After a refused growth array the table has the grown count and no array. A
// lookup then gives the right value, or makes the null report and gives the
// not-found result: never a value of another record, nor a stale one. The next
// Associate makes the array again at that count (the same raise, storing
// nothing, while memory stays short); from then on the table is whole.
TEST_F(VyxHLRObjectLinkerTest, AfterARefusedGrowthNoLookupIsWrongAndAssociateMakesItWhole) {
  struct Case {
    const char* name;
    int size;
    int pointerKeys;
    int growth;  // the growth refused (NthGrowth); 0: a derived table's own
                 // UpdateBuckets after 10 associations, free records left
  };
  const Case cases[] = {
      {"default table", 97, 1, 1},
      {"single-slot table", 0, 1, 1},
      {"one-record blocks", 0, 1, 2},
      {"integer keys", 23, 0, 1},
      {"derived growth with free records", 97, 0, 0},
  };
  // 40 keys over and over: the first record of the table is not the newest
  // for its key, so comparing it alone would give a stale value.
  auto keyOf = [](int index) { return 8U * static_cast<std::uint64_t>(index % 40) + 8U; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused growth as an edge: the association that makes it and the
    // count it gives. A derived table's own comes after 10 associations.
    const bool direct = c.growth == 0;
    const Model::GrowthEdge edge =
        direct ? Model::GrowthEdge{10 + 1, Model::GrownBucketCount(Model::GoodSize(c.size))}
               : Model::NthGrowth(c.size, c.growth);
    const int grown = edge.buckets;
    VyxTestAllocator::Scope allocations;
    {
      ObservedLinker table(c.size, c.pointerKeys);
      std::map<std::uint64_t, std::int64_t> newest;
      int next = 0;
      auto associate = [&] {
        table.Associate(PointerOf(keyOf(next)), std::int64_t{1000 + next});
        newest[keyOf(next)] = 1000 + next;
        ++next;
      };
      while (next < edge.association - 1) {
        associate();
      }
      EXPECT_TRUE(RaisesOutOfMemory(
          [&] {
            VyxTestAllocator::FailNth(1, Kind::Array);
            if (direct) {
              table.UpdateBuckets();
            } else {
              associate();
            }
          },
          Model::GrownBucketArray(grown)));
      VyxTestAllocator::CancelFaults();
      ASSERT_EQ(table._BucketCount, grown);
      ASSERT_EQ(table._Buckets, nullptr);

      // Every key answers right, or with the null report and not found.
      const std::uint64_t absent = 0x7777770;
      for (const std::uint64_t key : {keyOf(0), keyOf(1), keyOf(39), absent}) {
        SCOPED_TRACE(key);
        const auto found = newest.find(key);
        const std::int64_t right = found != newest.end() ? found->second : -1;
        const auto word = static_cast<std::int64_t>(key);
        ExpectRightOrReported([&] { return table.RetrieveNumber(PointerOf(key)); }, right, -1);
        ExpectRightOrReported([&] { return table.RetrieveObject(word); },
                              right == -1 ? nullptr : PointerOf(static_cast<std::uint64_t>(right)),
                              nullptr);
        // -2: a record of another key.
        ExpectRightOrReported(
            [&]() -> std::int64_t {
              const VyxHLRLinkObject* const record = table.RetrieveLink(PointerOf(key));
              return record == nullptr ? -1 : record->_Key == word ? record->_Value : -2;
            },
            right, -1);
      }

      // Memory still short: the same raise, the array made again first, and
      // nothing stored.
      const Model::TableShape withoutArray = table.Shape();
      VyxHLRLinkObject* const nextFree = table._NextFree;
      ASSERT_TRUE(Model::LacksItsBucketArray(withoutArray));
      EXPECT_TRUE(RaisesOutOfMemory(
          [&] {
            VyxTestAllocator::FailNth(1, Kind::Array);
            table.Associate(PointerOf(keyOf(next)), std::int64_t{-5});
          },
          Model::AssociateAllocations(withoutArray).At(0)));
      VyxTestAllocator::CancelFaults();
      EXPECT_EQ(table.Shape(), withoutArray);
      EXPECT_EQ(table._NextFree, nextFree);

      // Memory back: the array at the grown count, every record in its chain.
      const std::uint64_t reports = VyxMathTestSupport::NullReportCount();
      associate();
      ASSERT_NE(table._Buckets, nullptr);
      EXPECT_EQ(table._BucketCount, grown);
      EXPECT_EQ(table.LinkedRecords(), next);
      // And it goes on growing as any table does.
      const int target = next + 6 * grown + 300;
      while (next < target) {
        associate();
      }
      EXPECT_GT(table._BucketCount, grown);
      EXPECT_TRUE(table.BlocksAreUniform());
      for (const auto& [key, value] : newest) {
        ASSERT_EQ(table.RetrieveNumber(PointerOf(key)), value) << key;
      }
      EXPECT_EQ(table.RetrieveNumber(PointerOf(absent)), -1);
      EXPECT_EQ(VyxMathTestSupport::NullReportCount(), reports);
    }
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

// ---------------------------------------------------------------- allocation pattern

TEST_F(VyxHLRObjectLinkerTest, AllocatesOncePerBlockAndNeverPerAssociationOrLookup) {
  struct Case {
    int size;
    int associations;
  };
  for (const Case c : {Case{97, 5000}, Case{0, 300}, Case{1000, 6000}}) {
    SCOPED_TRACE(c.size);
    ObservedLinker table(c.size);
    const bool recordArrays = table.BlockSize() >= 2;
    VyxTestAllocator::Scope allocations;
    int growths = 0;
    int buckets = table._BucketCount;
    int blocks = table._BlockCount;
    for (int key = 1; key <= c.associations; ++key) {
      const VyxTestAllocator::Counts before = VyxTestAllocator::Snapshot();
      table.Associate(AlignedKey(key), std::int64_t{key});
      const VyxTestAllocator::Counts step =
          VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), before);
      const bool grew = table._BucketCount != buckets;
      const bool newBlock = table._BlockCount != blocks;
      growths += grew ? 1 : 0;
      buckets = table._BucketCount;
      blocks = table._BlockCount;
      ASSERT_EQ(step.singleAllocations, newBlock ? 1U : 0U) << key;
      ASSERT_EQ(step.arrayAllocations, (newBlock && recordArrays ? 1U : 0U) + (grew ? 1U : 0U))
          << key;
      // A growth gives back the old bucket array (the single-slot table has none).
      ASSERT_EQ(step.arrayReleases, grew && !(c.size < 2 && growths == 1) ? 1U : 0U) << key;
    }
    EXPECT_GT(growths, 0);
    const VyxTestAllocator::Counts lookupStart = VyxTestAllocator::Snapshot();
    for (int key = 1; key <= c.associations + 100; ++key) {
      (void)table.RetrieveNumber(AlignedKey(key));
    }
    const VyxTestAllocator::Counts lookups =
        VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), lookupStart);
    EXPECT_EQ(lookups.singleAllocations + lookups.arrayAllocations, 0U);
    // Live: each block made here, its record array, and one bucket array.
    const std::int64_t made = table._BlockCount - 1;
    EXPECT_EQ(allocations.Delta().liveAllocations,
              made * (recordArrays ? 2 : 1) + (c.size < 2 ? 1 : 0));
  }
}

// ---------------------------------------------------------------- copy assignment

std::vector<std::pair<std::uint64_t, std::int64_t>> SomeAssociations(int count) {
  std::vector<std::pair<std::uint64_t, std::int64_t>> pairs;
  pairs.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    // Keys repeat so that the order of records matters.
    pairs.emplace_back(8U * static_cast<std::uint64_t>(index % 37 + 1), index);
  }
  return pairs;
}

TEST_F(VyxHLRObjectLinkerTest, CopyAssignmentMakesAnIndependentTableInTheSameOrder) {
  struct Case {
    int sourceSize;
    int associations;
    bool releaseSource;
  };
  const Case cases[] = {{97, 700, false}, {0, 0, false},  {1, 1, false},
                        {5, 200, false},  {97, 10, true}, {1000, 1200, false}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceSize << "/" << c.associations);
    VyxTestAllocator::Scope allocations;
    {
      ObservedLinker source(c.sourceSize);
      for (const auto& [key, value] : SomeAssociations(c.associations)) {
        source.Associate(PointerOf(key), value);
      }
      if (c.releaseSource) {
        source.ReleaseDynamicMemory();
      }
      ObservedLinker target(23, 0);
      target.Associate(PointerOf(0x5000), std::int64_t{5});
      ObservedLinker& result = (target = source);
      EXPECT_EQ(&result, &target);
      EXPECT_EQ(target._BucketCount, source._BucketCount);
      EXPECT_EQ(target._BlockCount, source._BlockCount);
      EXPECT_EQ(target._FreeCount, source._FreeCount);
      EXPECT_EQ(target._PointerKeys, source._PointerKeys);
      EXPECT_EQ(target._Buckets == nullptr, source._Buckets == nullptr);
      EXPECT_EQ(target._FirstBlock == nullptr, source._FirstBlock == nullptr);
      if (!c.releaseSource) {
        EXPECT_NE(target._FirstBlock, source._FirstBlock);
        EXPECT_TRUE(target.BlocksAreUniform());
        for (const auto& [key, value] : SomeAssociations(c.associations)) {
          ASSERT_EQ(target.RetrieveNumber(PointerOf(key)), source.RetrieveNumber(PointerOf(key)));
        }
        EXPECT_EQ(target.RetrieveNumber(PointerOf(0x5000)),
                  source.RetrieveNumber(PointerOf(0x5000)));
        // The copy lives on alone and keeps growing.
        source.ReleaseDynamicMemory();
        for (int key = 0; key < 600; ++key) {
          target.Associate(PointerOf(0x9000 + 8U * static_cast<std::uint64_t>(key)),
                           std::int64_t{key});
        }
        EXPECT_EQ(target.RetrieveNumber(PointerOf(0x9000)), 0);
        if (c.associations > 0) {
          const auto newest = SomeAssociations(c.associations).back();
          EXPECT_EQ(target.RetrieveNumber(PointerOf(newest.first)), newest.second);
        }
      } else {
        EXPECT_EQ(target.RetrieveNumber(PointerOf(8)), -1);  // released: null report
      }
    }
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}

TEST_F(VyxHLRObjectLinkerTest, SelfAssignmentChangesNothing) {
  ObservedLinker table;
  for (const auto& [key, value] : SomeAssociations(300)) {
    table.Associate(PointerOf(key), value);
  }
  VyxHLRBlockLinkObject* const first = table._FirstBlock;
  VyxTestAllocator::Scope allocations;
  ObservedLinker& self = table;
  table = self;
  EXPECT_EQ(table._FirstBlock, first);
  EXPECT_EQ(allocations.Delta().singleAllocations + allocations.Delta().arrayAllocations, 0U);
  EXPECT_EQ(table.RetrieveNumber(PointerOf(8)), SomeAssociations(300)[296].second);
}

TEST_F(VyxHLRObjectLinkerTest, RefusedCopyLeavesTheTargetUnchangedAndLeaksNothing) {
  ObservedLinker source(23);
  for (const auto& [key, value] : SomeAssociations(200)) {
    source.Associate(PointerOf(key), value);
  }
  // Every allocation of the copy in turn, in the model's order: its blocks
  // (23 records each: two allocations), then the bucket array.
  const Model::AllocationSequence copy = Model::CopyAllocations(source.Shape());
  std::uint64_t nth = 1;
  for (;; ++nth) {
    SCOPED_TRACE(nth);
    VyxTestAllocator::Scope allocations;
    ObservedLinker target(5, 0);
    target.Associate(PointerOf(0x7000), std::int64_t{70});
    VyxHLRBlockLinkObject* const first = target._FirstBlock;
    const Model::TableShape before = target.Shape();
    bool raised = false;
    try {
      VyxTestAllocator::FailNth(nth);
      target = source;
    } catch (const VyxError& error) {
      raised = true;
      ASSERT_LE(nth, copy.Count()) << "a raise the model does not list";
      EXPECT_TRUE(Model::IsRaiseOf(error, copy.At(nth - 1)))
          << "raised " << error.GetLine() << ", expected "
          << ::testing::PrintToString(copy.At(nth - 1));
    }
    VyxTestAllocator::CancelFaults();
    if (!raised) {
      break;
    }
    EXPECT_EQ(target._FirstBlock, first);
    EXPECT_EQ(target.Shape(), before);
    EXPECT_EQ(target.RetrieveNumber(PointerOf(0x7000)), 70);
    target.ReleaseDynamicMemory();
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
  EXPECT_EQ(nth, copy.Count() + 1) << "the copy made as many allocations as the model lists";
}

// ---------------------------------------------------------------- differential

TEST_F(VyxHLRObjectLinkerTest, AgreesWithAPlainModelOverRandomOperations) {
  struct Case {
    int size;
    int pointerKeys;
  };
  const Case cases[] = {{0, 1}, {1, 0}, {5, 1}, {97, 1}, {97, 0}, {300, 0}, {1000, 1}};
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so that a failure repeats
  std::mt19937_64 random(20261222);
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.pointerKeys);
    ObservedLinker table(c.size, c.pointerKeys);
    std::unordered_map<std::uint64_t, std::int64_t> model;
    // Keys drawn so that many share buckets: small hashes, with high or low bits
    // that the hash drops.
    auto drawKey = [&] {
      const std::uint64_t low = random() % 4096;
      const std::uint64_t dropped = (random() % 4) << (c.pointerKeys != 0 ? 61 : 32);
      const std::uint64_t tag = c.pointerKeys != 0 ? random() % 8 : 0;
      return (c.pointerKeys != 0 ? low << 3 : low) | dropped | tag;
    };
    for (int step = 0; step < 60000; ++step) {
      const std::uint64_t key = drawKey();
      if (random() % 3 == 0) {
        const auto value = static_cast<std::int64_t>(random());
        table.Associate(PointerOf(key), value);
        model[key] = value;
      } else {
        const auto found = model.find(key);
        if (found != model.end()) {
          ASSERT_EQ(table.RetrieveNumber(PointerOf(key)), found->second) << key;
          ASSERT_EQ(table.RetrieveObject(static_cast<std::int64_t>(key)),
                    PointerOf(static_cast<std::uint64_t>(found->second)));
        } else if (!(table._Buckets == nullptr && key == 0)) {
          ASSERT_EQ(table.RetrieveLink(PointerOf(key)), nullptr) << key;
        }
      }
    }
    EXPECT_TRUE(table.BlocksAreUniform());
    EXPECT_EQ(VyxMathTestSupport::NullReportCount(), 0U);
  }
}

// ---------------------------------------------------------------- checked preconditions

// Debug builds check what a derived table could break: CreateNewBlock only on
// a full last block, UpdateBuckets only on a table not released, and the
// 32-bit limits of the growth test and step. Each check stops the process with
// its message before the table is touched. Builds without assertions (NDEBUG)
// have nothing to check here, and leave the test out rather than skip it.
#ifndef NDEBUG
class VyxHLRObjectLinkerDeathTest : public VyxKernelTest {};

TEST_F(VyxHLRObjectLinkerDeathTest, GrowthPreconditionsAreAssertedWithTheirMessages) {
  struct Case {
    const char* name;
    void (*provoke)();
    const char* message;
  };
  const Case cases[] = {
      {"a new block while the last has free records",
       [] {
         ObservedLinker table(97);
         Filled(table, 10).CreateNewBlock();
       },
       "CreateNewBlock called while the last block has free records"},
      {"five times the bucket count past INT_MAX",
       [] {
         ObservedLinker table(97);
         Filled(table, 97)._BucketCount = Model::largestBucketCount + 1;
         table.CreateNewBlock();
       },
       "growth test: five times the bucket count overflows an int"},
      {"the records in use past INT_MAX",
       [] {
         ObservedLinker table(97);
         Filled(table, 97)._BlockCount = INT_MAX / 97 + 1;
         table.CreateNewBlock();
       },
       "growth test: the records in use overflow an int"},
      {"a growth of a released table",
       [] {
         ObservedLinker table(97);
         table.ReleaseDynamicMemory();
         table.UpdateBuckets();
       },
       "UpdateBuckets called on a released table"},
      {"three times the bucket count past INT_MAX",
       [] {
         ObservedLinker table(97);
         table._BucketCount = INT_MAX / 3 + 1;
         table.UpdateBuckets();
       },
       "growth step: three times the bucket count overflows an int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.provoke(), c.message);
  }
}
#endif

}  // namespace
