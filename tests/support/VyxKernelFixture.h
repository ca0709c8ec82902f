// Fixtures over the stand-in kernel's test support, shared by the test programs.
#ifndef VYXHLR_TESTS_KERNEL_FIXTURE_H
#define VYXHLR_TESTS_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "VyxError.h"
#include "VyxHLRModel.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

// Starts every test with a clean kernel record, recording on, and no fault
// plans, and ends it by checking that the kernel was used soundly: every
// temporary array given back once with its own count, none left live, the
// raise road taken exactly, and the records complete.
class VyxKernelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  VyxTestAllocator::FaultPlanGuard _AllocatorFaults;
};

// Runs `operation`, which must leave by the kernel's out-of-memory raise of
// `refused`; checks the exception and the kernel's own record of the raise.
::testing::AssertionResult RaisesOutOfMemory(const std::function<void()>& operation,
                                             const VyxHLRModel::Allocation& refused);

// How GoogleTest prints the model's values in a failure.
namespace VyxHLRModel {
void PrintTo(const Allocation& point, std::ostream* out);
void PrintTo(const TableShape& table, std::ostream* out);
}  // namespace VyxHLRModel

#endif
