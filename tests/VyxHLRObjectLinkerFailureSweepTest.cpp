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

// The small table, without the pointer flag, that the copy steps copy.
constexpr TableScenario smallTable{23, 0, 370};

// The tables of one run; released by the caller, also after a refusal.
struct Tables {
  std::optional<ObservedLinker> table;
  std::optional<ObservedLinker> kept;    // takes a copy of the small table
  std::optional<ObservedLinker> target;  // holds associations of its own, then takes a copy
};

// Makes `table`; gives whether a refusal ended the run. The raise leaves no
// table, and nothing it had allocated (Live).
bool Construct(VyxFailureSweep& sweep, std::optional<ObservedLinker>& table, int size,
               int pointerKeys) {
  Model::Allocation refused{};
  if (const std::uint64_t position = sweep.Claim(Model::ConstructionAllocations(size), &refused)) {
    sweep.Refused(position, refused, [&] { table.emplace(size, pointerKeys); });
    EXPECT_FALSE(table.has_value());
    return true;
  }
  sweep.Library([&] { table.emplace(size, pointerKeys); });
  return false;
}

// Associates keys 0 .. count-1, each with its index; gives whether a refusal
// ended the run. Only the block steps allocate; a refused one leaves the table
// as its class comment promises, the next Associate retries it, and then the
// table is released.
bool AssociateInOrder(VyxFailureSweep& sweep, ObservedLinker& table, int count) {
  for (int index = 0; index < count; ++index) {
    if (table._FreeCount != 0) {
      table.Associate(KeyOf(index), std::int64_t{index});
      continue;
    }
    const Model::TableShape before = table.Shape();
    const bool growth = Model::BlockStepGrows(before);
    const int grown = Model::GrownBucketCount(before.bucketCount);
    Model::Allocation refused{};
    const std::uint64_t position = sweep.Claim(Model::AssociateAllocations(before), &refused);
    if (position == 0) {
      sweep.Library([&] { table.Associate(KeyOf(index), std::int64_t{index}); });
      continue;
    }
    sweep.Refused(position, refused, [&] { table.Associate(KeyOf(index), std::int64_t{index}); });
    if (refused.site == Model::grownBucketArraySite) {
      // The old array went first: the grown count and no bucket array. The
      // next Associate makes that array again and the table is whole.
      EXPECT_EQ(table._BucketCount, grown);
      EXPECT_EQ(table._Buckets, nullptr);
      sweep.Library([&] { table.Associate(KeyOf(index), std::int64_t{index}); });
      EXPECT_EQ(table._BucketCount, grown);
      EXPECT_NE(table._Buckets, nullptr);
      ExpectHolds(table, index + 1, 0);
    } else {
      // As before the call apart from the growth; nothing lost, and the next
      // Associate retries.
      EXPECT_EQ(table._BucketCount, growth ? grown : before.bucketCount);
      EXPECT_EQ(table._BlockCount, before.blockCount);
      EXPECT_EQ(table._FreeCount, 0);
      ExpectHolds(table, index, 0);
      sweep.Library([&] { table.Associate(KeyOf(index), std::int64_t{index}); });
      ExpectHolds(table, index + 1, 0);
    }
    sweep.Library([&] { table.ReleaseDynamicMemory(); });
    EXPECT_EQ(table._FirstBlock, nullptr);
    return true;
  }
  return false;
}

// Copies `source` into `target`; gives whether a refusal ended the run, after
// which `asItWas` checks that the target is as it was.
template <typename Check>
bool Copy(VyxFailureSweep& sweep, ObservedLinker& target, const ObservedLinker& source,
          Check asItWas) {
  Model::Allocation refused{};
  if (const std::uint64_t position =
          sweep.Claim(Model::CopyAllocations(source.Shape()), &refused)) {
    sweep.Refused(position, refused, [&] { target = source; });
    asItWas();
    return true;
  }
  sweep.Library([&] { target = source; });
  return false;
}

// A new table of `scenario` in place of the last one, taken through two
// growths.
bool GrowTwice(VyxFailureSweep& sweep, Tables& tables, const TableScenario& scenario) {
  sweep.Library([&] { tables.table.reset(); });
  if (Construct(sweep, tables.table, scenario.size, scenario.pointerKeys) ||
      AssociateInOrder(sweep, *tables.table, scenario.associations)) {
    return true;
  }
  ExpectHolds(*tables.table, scenario.associations, 0);
  return false;
}

// The small table, the last one grown, copied into an empty table.
bool CopyIntoAnEmptyTable(VyxFailureSweep& sweep, Tables& tables) {
  if (Construct(sweep, tables.kept, smallTable.size, smallTable.pointerKeys) ||
      Copy(sweep, *tables.kept, *tables.table, [&] {
        EXPECT_EQ(tables.kept->Shape(), Model::Constructed(smallTable.size));
        EXPECT_EQ(tables.kept->RetrieveNumber(KeyOf(0)), -1);
      })) {
    return true;
  }
  ExpectHolds(*tables.kept, smallTable.associations, 0);
  return false;
}

// That copy copied again, into a table holding three associations of its own.
bool CopyIntoAHoldingTable(VyxFailureSweep& sweep, Tables& tables) {
  if (Construct(sweep, tables.target, 5, 1)) {
    return true;
  }
  ObservedLinker& target = *tables.target;
  for (int index = 0; index < 3; ++index) {
    target.Associate(KeyOf(index), std::int64_t{index + 1000});
  }
  if (Copy(sweep, target, *tables.kept, [&] {
        EXPECT_EQ(target.Shape(), Model::AfterAssociations(5, 3));
        ExpectHolds(target, 3, 1000);
        EXPECT_EQ(target.RetrieveNumber(KeyOf(3)), -1);
      })) {
    return true;
  }
  ExpectHolds(target, smallTable.associations, 0);
  return false;
}

// The workload: two growths for each kind of start (single-slot, a small
// table without the pointer flag, the default size), the small one copied into
// an empty table and into one holding associations of its own. One step per
// scenario, run in order; each gives whether a refusal ended the run.
struct WorkloadStep {
  const char* label;
  bool (*run)(VyxFailureSweep&, Tables&);
};

constexpr WorkloadStep workload[] = {
    {"single-slot table",
     [](VyxFailureSweep& sweep, Tables& tables) {
       return GrowTwice(sweep, tables, {0, 1, 120});
     }},
    {"small table",
     [](VyxFailureSweep& sweep, Tables& tables) { return GrowTwice(sweep, tables, smallTable); }},
    {"small table copied into an empty one", CopyIntoAnEmptyTable},
    {"default table",
     [](VyxFailureSweep& sweep, Tables& tables) {
       return GrowTwice(sweep, tables, {97, 1, 1560});
     }},
    {"copy copied into a table holding associations", CopyIntoAHoldingTable},
};

// Returns whether a refusal ended the run.
bool RunTableWorkload(VyxFailureSweep& sweep, Tables& tables) {
  for (const WorkloadStep& step : workload) {
    SCOPED_TRACE(step.label);
    if (step.run(sweep, tables)) {
      return true;
    }
  }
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
