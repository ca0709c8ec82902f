// Fixtures over the stand-in kernel's test support, shared by the test programs.
#ifndef VYXHLR_TESTS_KERNEL_FIXTURE_H
#define VYXHLR_TESTS_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "VyxError.h"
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

// What an out-of-memory raise must carry.
struct ExpectedRaise {
  std::string file;
  int line;
  std::uint64_t amount;
};

// Runs `operation`, which must leave by the kernel's out-of-memory raise with
// `expected`; checks the exception and the kernel's own record of the raise.
::testing::AssertionResult RaisesOutOfMemory(const std::function<void()>& operation,
                                             const ExpectedRaise& expected);

#endif
