// The table's allocation-failure sweep: a fixed workload run once for every
// allocation it makes, with that allocation refused through the global
// operator new (the 1st, then the 2nd, ...) until a run completes. After each
// refusal the raise must carry the right file, line and amount, the table must
// hold what its class comment promises, and releasing it must leave nothing
// allocated. A clean run proves the model's allocation points complete: the
// table makes exactly as many allocations as the model lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>

#include "VyxFailureSweep.h"
#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"
#include "VyxKernelFixture.h"
#include "VyxTestAllocator.h"

namespace {

namespace Model = VyxHLRModel;
using Model::ObservedLinker;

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

void* KeyOf(int index) {
  return Model::AlignedKey(index + 1);
}

// Every key 0..count-1 still gives its value: nothing was lost.
void ExpectHolds(ObservedLinker& table, int count, std::int64_t offset) {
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
  std::optional<ObservedLinker> table;
  std::optional<ObservedLinker> kept;    // takes a copy of the small table
  std::optional<ObservedLinker> target;  // holds associations of its own, then takes a copy
};

// Two growths for each kind of start: single-slot, a small table without the
// pointer flag, the default size; the small one copied into an empty table and
// into one holding associations of its own. Returns whether a refusal ended
// the run.
bool RunTableWorkload(VyxFailureSweep& sweep, Tables& tables) {
  static const TableScenario scenarios[] = {{0, 1, 120}, {23, 0, 370}, {97, 1, 1560}};
  std::optional<ObservedLinker>& table = tables.table;
  Model::Allocation refused{};
  for (const TableScenario& scenario : scenarios) {
    SCOPED_TRACE(::testing::Message() << "size " << scenario.size);
    sweep.Library([&] { table.reset(); });
    if (const std::uint64_t position =
            sweep.Claim(Model::ConstructionAllocations(scenario.size), &refused)) {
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
      const Model::TableShape before = table->Shape();
      const bool growth = Model::BlockStepGrows(before);
      const int grown = Model::GrownBucketCount(before.bucketCount);
      const std::uint64_t position = sweep.Claim(Model::AssociateAllocations(before), &refused);
      if (position == 0) {
        sweep.Library([&] { table->Associate(KeyOf(index), std::int64_t{index}); });
        continue;
      }
      sweep.Refused(position, refused,
                    [&] { table->Associate(KeyOf(index), std::int64_t{index}); });
      if (refused.site == Model::grownBucketArraySite) {
        // The old array went first: the grown count and no bucket array. The
        // next Associate makes that array again and the table is whole.
        EXPECT_EQ(table->_BucketCount, grown);
        EXPECT_EQ(table->_Buckets, nullptr);
        sweep.Library([&] { table->Associate(KeyOf(index), std::int64_t{index}); });
        EXPECT_EQ(table->_BucketCount, grown);
        EXPECT_NE(table->_Buckets, nullptr);
        ExpectHolds(*table, index + 1, 0);
      } else {
        // As before the call apart from the growth; nothing lost, and the next
        // Associate retries.
        EXPECT_EQ(table->_BucketCount, growth ? grown : before.bucketCount);
        EXPECT_EQ(table->_BlockCount, before.blockCount);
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
    if (const std::uint64_t position = sweep.Claim(Model::ConstructionAllocations(23), &refused)) {
      sweep.Refused(position, refused, [&] { tables.kept.emplace(23, 0); });
      return true;
    }
    sweep.Library([&] { tables.kept.emplace(23, 0); });
    if (const std::uint64_t position =
            sweep.Claim(Model::CopyAllocations(table->Shape()), &refused)) {
      sweep.Refused(position, refused, [&] { *tables.kept = *table; });
      // The target as it was: empty.
      EXPECT_EQ(tables.kept->Shape(), Model::Constructed(23));
      EXPECT_EQ(tables.kept->RetrieveNumber(KeyOf(0)), -1);
      return true;
    }
    sweep.Library([&] { *tables.kept = *table; });
    ExpectHolds(*tables.kept, scenario.associations, 0);
  }
  std::optional<ObservedLinker>& target = tables.target;
  if (const std::uint64_t position = sweep.Claim(Model::ConstructionAllocations(5), &refused)) {
    sweep.Refused(position, refused, [&] { target.emplace(5, 1); });
    return true;
  }
  sweep.Library([&] { target.emplace(5, 1); });
  for (int index = 0; index < 3; ++index) {
    target->Associate(KeyOf(index), std::int64_t{index + 1000});
  }
  if (const std::uint64_t position =
          sweep.Claim(Model::CopyAllocations(tables.kept->Shape()), &refused)) {
    sweep.Refused(position, refused, [&] { *target = *tables.kept; });
    // The target as it was.
    EXPECT_EQ(target->Shape(), Model::AfterAssociations(5, 3));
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
bool RunTableSweep(VyxFailureSweep& sweep) {
  Tables tables;
  const bool refused = RunTableWorkload(sweep, tables);
  sweep.Library([&] {
    tables.table.reset();
    tables.kept.reset();
    tables.target.reset();
  });
  return refused;
}

class VyxHLRObjectLinkerFailureSweepTest : public VyxKernelTest {
protected:
  void SetUp() override {
    VyxKernelTest::SetUp();
    WarmUpRaise();
  }
};

TEST_F(VyxHLRObjectLinkerFailureSweepTest, TableSurvivesEveryRefusedAllocation) {
  VyxFailureSweep clean(0);
  EXPECT_FALSE(RunTableSweep(clean));
  const std::uint64_t points = clean.Seen();
  // Every allocation the table makes is a swept point, and all go back.
  EXPECT_EQ(clean.Allocations(), points);
  EXPECT_EQ(clean.Live(), 0);
  for (std::uint64_t refused = 1; refused <= points && !HasFailure(); ++refused) {
    SCOPED_TRACE(::testing::Message() << "refused allocation " << refused << " of " << points);
    VyxFailureSweep sweep(refused);
    EXPECT_TRUE(RunTableSweep(sweep));
    EXPECT_EQ(sweep.Live(), 0) << "leaked";
  }
  VyxFailureSweep last(points + 1);
  EXPECT_FALSE(RunTableSweep(last));
  std::cout << "[ sweep    ] VyxHLRObjectLinker: " << points << " allocation points swept\n";
  RecordProperty("allocation_points", static_cast<int>(points));
}

}  // namespace
