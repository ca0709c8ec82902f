// The stand-in kernel's out-of-memory road: the errors it hands out come from
// a fixed pool of slots that each raise gives back, so that the road allocates
// nothing. Far more raises than the pool has slots, in a row and from many
// threads at once, are each caught as the error they were made for; errors
// kept unraised fill the pool up to its limit, and one more ends the process
// with a message instead of a wait without end. (The road under a capped
// address space is tests/VyxHLRExhaustionTest.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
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

// The errors the kernel holds made and not raised at once (VyxError.h).
constexpr int errorLimit = 256;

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

// Errors made and kept, not raised, as a caller that forgets to raise them
// would; amounts from `firstAmount` up.
std::vector<VyxError*> KeepUnraised(int count, std::uint64_t firstAmount) {
  std::vector<VyxError*> kept;
  kept.reserve(static_cast<std::size_t>(count) + 1);
  for (int made = 0; made < count; ++made) {
    kept.push_back(VyxQelNoMoreMemoryError(firstAmount + static_cast<std::uint64_t>(made)));
  }
  return kept;
}

// Raises each kept error; how many were caught as themselves.
int RaiseKept(const std::vector<VyxError*>& kept, std::uint64_t firstAmount) {
  int caught = 0;
  for (std::size_t index = 0; index < kept.size(); ++index) {
    const int line = static_cast<int>(index);
    try {
      VyxQelThrowFunction(kept[index], nullptr, 0)->Raise(raisingFile, line, 0);
    } catch (const VyxError& error) {
      caught += error.GetAmount() == firstAmount + index && error.GetLine() == line ? 1 : 0;
    }
  }
  return caught;
}

// Up to the limit nothing waits: with 255 kept, the road has its last slot
// for a raise, and the 256th can be made and kept. Raised late, each kept
// error is still its own, and gives its slot back.
TEST_F(VyxKernelRaiseTest, UpToTheLimitKeptErrorsStayTheirOwn) {
  constexpr std::uint64_t firstAmount = 5000;
  std::vector<VyxError*> kept = KeepUnraised(errorLimit - 1, firstAmount);
  EXPECT_TRUE(RaiseIsCaught(7, 1)) << "the last free slot serves a raise and comes back";
  kept.push_back(VyxQelNoMoreMemoryError(firstAmount + errorLimit - 1));
  EXPECT_EQ(RaiseKept(kept, firstAmount), errorLimit);
  EXPECT_TRUE(RaiseIsCaught(8, 2)) << "every slot is back";
  EXPECT_EQ(Kernel::RaiseCount(), static_cast<std::uint64_t>(errorLimit) + 2);
}

// Regression: with 256 errors kept, every later VyxQelNoMoreMemoryError of the
// process waited for ever for a slot. Now the 257th ends the process, saying
// why, after a bounded wait for a raise in flight.
TEST_F(VyxKernelRaiseTest, PastTheLimitTheKernelAbortsWithAMessage) {
  EXPECT_DEATH(
      {
        const std::vector<VyxError*> kept = KeepUnraised(errorLimit, 1);
        static_cast<void>(kept);
        static_cast<void>(VyxQelNoMoreMemoryError(errorLimit + 1));
      },
      "VyxQelNoMoreMemoryError: 256 errors made and not raised, no slot for another; aborting");
}

}  // namespace
