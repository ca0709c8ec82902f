// The stand-in kernel's records, which every other test trusts: the check of
// each release against the count kept in front of the array stays right
// through many arrays given back in any order, however many are live at once,
// and for arrays that were live before recording began; and the counters
// total every thread's counts. (That the records stay flat over a million
// cycles of an arena is tests/VyxHLRMemoryManagerKernelRecordTest.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"

namespace {

namespace Kernel = VyxMathTestSupport;

// More arrays live at once than the kernel once tracked in a table of its own.
constexpr std::size_t manyLiveArrays = 32768 + 50;

class VyxKernelRecordTest : public VyxKernelTest {};

struct Live {
  double* array;
  std::uint64_t count;
};

Live Draw(std::uint64_t count) {
  return Live{VyxQelTemporaryArrayDoubleNew(count, nullptr), count};
}

void GiveBack(const Live& live) {
  VyxQelTemporaryArrayDoubleDel(live.array, live.count, nullptr);
}

// Many arrays live at once, given back in a shuffled order while more are
// drawn: every release is found with its own count (a table that lost an
// entry on the way would count a bad release), and a wrong count still shows.
TEST_F(VyxKernelRecordTest, EveryReleaseIsCheckedInAnyOrder) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): a fixed seed, so that a failure repeats
  std::mt19937 random(12);
  std::vector<Live> live;
  for (std::uint64_t i = 0; i < 20000; ++i) {
    live.push_back(Draw(i % 7 + 2));
  }
  std::shuffle(live.begin(), live.end(), random);
  for (std::uint64_t i = 0; i < 10000; ++i) {
    GiveBack(live.back());
    live.pop_back();
    live.push_back(Draw(i % 5 + 2));
    std::swap(live.back(), live[random() % live.size()]);
  }
  for (const Live& l : live) {
    GiveBack(l);
  }
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
  EXPECT_FALSE(Kernel::RecordOverflowed());

  const Live wrong = Draw(3);
  VyxQelTemporaryArrayDoubleDel(wrong.array, 4, nullptr);
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 1U);
  Kernel::Reset();  // the bad release was the point
}

// Arrays a table of live arrays could miss: more live at once than such a
// table holds, and arrays drawn before recording began. Every release is still
// checked: each with its own count is sound, and one with a wrong count shows.
TEST_F(VyxKernelRecordTest, EveryArrayIsCheckedHoweverManyAndWhenever) {
  const struct {
    const char* label;
    std::size_t beforeRecording;
    std::size_t whileRecording;
  } cases[] = {
      {"more live than a table of them would hold", 0, manyLiveArrays},
      {"live before recording began", 40, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Kernel::Reset();
    Kernel::SetRecording(false);
    std::vector<Live> live;
    for (std::size_t i = 0; i < c.beforeRecording + c.whileRecording; ++i) {
      if (i == c.beforeRecording) {
        Kernel::SetRecording(true);
      }
      live.push_back(Draw(i % 3 + 2));
    }
    EXPECT_FALSE(Kernel::RecordOverflowed());
    VyxQelTemporaryArrayDoubleDel(live.front().array, live.front().count + 1, nullptr);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 1U) << "the first array, given back wrongly";
    for (std::size_t i = 1; i < live.size(); ++i) {
      GiveBack(live[i]);
    }
    EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 1U);
  }
  Kernel::Reset();  // the bad release was the point
}

// What the kernel takes for a fault of the caller: a null array, a memory
// context, a count other than the one asked with, and an array it never handed
// out (which it leaves alone). Each is counted once, recording on or off.
TEST_F(VyxKernelRecordTest, FaultyReleasesAreCountedWithRecordingOnOrOff) {
  for (const bool recording : {true, false}) {
    SCOPED_TRACE(recording ? "recording" : "not recording");
    Kernel::Reset();
    Kernel::SetRecording(recording);
    VyxQelTemporaryArrayDoubleDel(nullptr, 3, nullptr);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 1U) << "null";
    const Live withContext = Draw(3);
    VyxQelTemporaryArrayDoubleDel(withContext.array, withContext.count,
                                  reinterpret_cast<VyxQelMemoryContext*>(&Kernel::Reset));
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 2U) << "a memory context";
    const Live wrongCount = Draw(3);
    VyxQelTemporaryArrayDoubleDel(wrongCount.array, 2, nullptr);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 3U) << "a wrong count";
    // Looks like an array: a block of the caller's own, header-sized space first.
    std::vector<double> foreign(8, 0.0);
    VyxQelTemporaryArrayDoubleDel(foreign.data() + 2, 6, nullptr);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), 4U) << "never handed out";
    EXPECT_EQ(Kernel::LiveArrayCount(), std::uint64_t{0} - 2) << "four releases of two arrays";
  }
  Kernel::Reset();  // the faults were the point
}

// A pooled release of an address that vyxqelnew never handed out is the
// caller's fault: counted, and left alone, never freed (a block of the
// caller's own, and the address 8 bytes into one, which is what delete[] of an
// array of arenas passes when it reaches the class-level release). A block it
// handed out goes back soundly, and a null release is nothing.
TEST_F(VyxKernelRecordTest, PooledReleasesOfForeignAddressesAreCountedAndLeftAlone) {
  Kernel::Reset();
  VyxQelNewMetaBloc* pool = nullptr;
  void* const block = vyxqelnew(pool, 40, 10, "Owner", vyxqelPoolTEMP, nullptr);
  EXPECT_EQ(Kernel::LivePooledCount(), 1U);
  alignas(16) unsigned char foreign[64] = {};
  const struct {
    const char* label;
    void* address;
  } strangers[] = {
      {"a block of the caller's own", foreign + 16},
      {"8 bytes into a pooled block", static_cast<unsigned char*>(block) + 8},
  };
  std::uint64_t bad = 0;
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.label);
    vyxqeldel(pool, stranger.address);
    EXPECT_EQ(Kernel::BadPooledReleaseCount(), ++bad);
    EXPECT_EQ(Kernel::LivePooledCount(), 1U);
  }
  vyxqeldel(pool, nullptr);
  vyxqeldel(pool, block);
  EXPECT_EQ(Kernel::BadPooledReleaseCount(), bad);
  EXPECT_EQ(Kernel::LivePooledCount(), 0U);
  Kernel::Reset();  // the faults were the point
}

// The totals are every thread's counts, whichever thread gives an array back,
// and whether the thread is still running or not.
TEST_F(VyxKernelRecordTest, TotalsCountEveryThread) {
  constexpr std::size_t threadCount = 80;
  constexpr std::size_t drawnPerThread = 3;
  const std::uint64_t drawnBefore = Kernel::ArrayAllocationCount();
  const std::uint64_t liveBefore = Kernel::LiveArrayCount();
  std::vector<Live> kept(threadCount * (drawnPerThread - 1));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &kept] {
      GiveBack(Draw(2));
      for (std::size_t i = 1; i < drawnPerThread; ++i) {
        kept[t * (drawnPerThread - 1) + i - 1] = Draw(i + 2);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(Kernel::ArrayAllocationCount(), drawnBefore + threadCount * drawnPerThread);
  EXPECT_EQ(Kernel::LiveArrayCount(), liveBefore + kept.size());
  for (const Live& l : kept) {
    GiveBack(l);  // from this thread: another set than the one that drew it
  }
  EXPECT_EQ(Kernel::LiveArrayCount(), liveBefore);
  EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
}

}  // namespace
