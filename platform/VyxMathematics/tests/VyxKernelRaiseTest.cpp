// The stand-in kernel's out-of-memory road: the errors it hands out come from
// a fixed pool of slots that each raise gives back, so that the road allocates
// nothing. Far more raises than the pool has slots, in a row and from many
// threads at once, are each caught as the error they were made for. (The road
// under a capped address space is tests/VyxHLRExhaustionTest.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "VyxError.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"

namespace {

namespace Kernel = VyxMathTestSupport;

// More than the kernel's 256 error slots: a raise that kept its slot would
// leave the later ones waiting for ever.
constexpr std::uint64_t raisesInARow = 1000;

const char* const raisingFile = "raise-test";

// The three-call road for `amount`; true when it is caught as its own error.
bool RaiseIsCaught(std::uint64_t amount, int line) {
  try {
    VyxQelThrowFunction(VyxQelNoMoreMemoryError(amount), nullptr, 0)->Raise(raisingFile, line, 0);
  } catch (const VyxError& error) {
    return error.GetAmount() == amount && error.GetFile() == raisingFile && error.GetLine() == line;
  } catch (...) {  // NOLINT(bugprone-empty-catch): the wrong exception is a failure below
  }
  return false;
}

class VyxKernelRaiseTest : public VyxKernelTest {};

TEST_F(VyxKernelRaiseTest, EveryRaiseGivesItsErrorsSlotBack) {
  for (std::uint64_t raise = 0; raise < raisesInARow; ++raise) {
    ASSERT_TRUE(RaiseIsCaught(raise + 1, static_cast<int>(raise))) << "raise " << raise;
  }
  EXPECT_EQ(Kernel::RaiseCount(), raisesInARow);
  const Kernel::RaiseRecord last = Kernel::LastRaise();
  EXPECT_EQ(last.amount, raisesInARow);
  EXPECT_EQ(last.line, static_cast<int>(raisesInARow - 1));
  EXPECT_EQ(last.file, raisingFile);
}

TEST_F(VyxKernelRaiseTest, ThreadsRaiseAtOnceEachWithItsOwnError) {
  constexpr int threadCount = 32;
  constexpr std::uint64_t raisesPerThread = 200;
  std::atomic<int> waiting{threadCount};
  std::atomic<std::uint64_t> caught{0};
  std::vector<std::thread> threads;
  threads.reserve(threadCount);
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &waiting, &caught] {
      --waiting;
      while (waiting.load() != 0) {
        std::this_thread::yield();
      }
      for (std::uint64_t raise = 0; raise < raisesPerThread; ++raise) {
        const std::uint64_t amount = static_cast<std::uint64_t>(t) * raisesPerThread + raise;
        if (RaiseIsCaught(amount, t)) {
          ++caught;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(caught.load(), threadCount * raisesPerThread);
  EXPECT_EQ(Kernel::RaiseCount(), threadCount * raisesPerThread);
}

}  // namespace
