// Memory running out for real. Each case runs in a child process that caps its
// own address space (setrlimit RLIMIT_AS) a little above what it already maps,
// so that the cap hurts no other test, and fills a table or an arena until an
// allocation is refused, or takes every byte and then makes, copies and begins
// lockable threads. No fault is injected: the refusals are the system's.
//
// Each case holds a ballast of reserved address space while it fills and gives
// it back after the failure: that is the memory a client would free before it
// goes on. Then the failure must have been the kernel's VyxError with its file,
// line and amount (for a lockable thread: nothing thrown, the answers its
// header gives); the object must have kept what its class comment promises,
// work again, and release everything it holds (the counting allocator and the
// kernel's live counts come back to where they were).
//
// Linux only, and not in the sanitizer or valgrind runs, whose allocators
// reserve address space of their own far beyond any cap.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VyxError.h"
#include "VyxHLRLockableThread.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"
#include "VyxKernelFixture.h"
#include "VyxMallocStarver.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"
#include "VyxSysMultiThreadingTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

namespace Kernel = VyxMathTestSupport;
namespace Model = VyxHLRModel;

constexpr std::size_t mebibyte = std::size_t{1} << 20;
// Address space a case may fill above what the child maps when it starts.
constexpr std::size_t headroom = 48 * mebibyte;
// Given back after the failure; enough for every retry below.
constexpr std::size_t ballastBytes = 24 * mebibyte;

std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// What the process maps now: the first field of /proc/self/statm, in pages;
// 0 when it cannot be read.
std::size_t AddressSpaceInUse() {
  char text[64] = {};
  std::FILE* const statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return 0;
  }
  const std::size_t length = std::fread(text, 1, sizeof text - 1, statm);
  static_cast<void>(std::fclose(statm));
  if (length == 0) {
    return 0;
  }
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) * PageSize();
}

// The soft limit only, so that a child could lift it again.
bool CapAddressSpace(std::size_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) {
    return false;
  }
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Back to the hard limit, so that what the cap allowed no longer binds.
bool LiftCap() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) {
    return false;
  }
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Touches stack pages now, so that the stack need not grow (which the cap also
// counts) while the address space is full.
__attribute__((noinline)) void GrowStack() {
  volatile unsigned char pages[256 * 1024];
  for (std::size_t i = 0; i < sizeof pages; i += 512) {
    pages[i] = 1;
  }
}

// Address space held without memory behind it: mapped PROT_NONE, counted by
// the cap all the same. Its records are fixed, so taking it allocates nothing.
class Reservation {
public:
  Reservation() = default;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation() { Release(); }

  bool Take(std::size_t bytes) {
    if (_Count == MaxMappings) {
      return false;
    }
    void* const at = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      return false;
    }
    _Mappings[_Count++] = Mapping{at, bytes};
    return true;
  }

  // Takes all the address space the cap still allows, to the page.
  void TakeAll() {
    for (std::size_t bytes = 1024 * mebibyte; bytes >= PageSize();) {
      if (!Take(bytes)) {
        bytes /= 2;
      }
    }
  }

  void Release() {
    while (_Count != 0) {
      --_Count;
      munmap(_Mappings[_Count].at, _Mappings[_Count].bytes);
    }
  }

private:
  struct Mapping {
    void* at;
    std::size_t bytes;
  };
  static constexpr std::size_t MaxMappings = 256;
  Mapping _Mappings[MaxMappings] = {};  // the first _Count are held
  std::size_t _Count = 0;
};

// What a raise carried, copied out of the exception while memory is short
// (the file is the raiser's static text).
struct Raised {
  bool raised = false;
  Model::Allocation at{};

  void Take(const VyxError& error) {
    raised = true;
    at = {{error.GetFile() == nullptr ? "(null)" : error.GetFile(), error.GetLine()},
          error.GetAmount()};
  }
};

// Runs `body` in a child process and expects it to end normally with every
// assertion held; the child's failures are printed by its own copy of the
// test. A child killed by a signal (std::terminate on an escaping exception,
// glibc's fatal errors) fails the test here.
void InChild(const std::function<void()>& body) {
  static_cast<void>(std::fflush(nullptr));
  const pid_t child = fork();
  ASSERT_NE(child, -1) << "fork failed";
  if (child == 0) {
    body();
    static_cast<void>(std::fflush(nullptr));
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are shown above";
}

// In the child: the ballast is taken, then the cap set `headroom` above what
// is mapped. False when the system refuses either.
bool CapWithBallast(Reservation& ballast) {
  GrowStack();
  if (!ballast.Take(ballastBytes)) {
    return false;
  }
  return CapAddressSpace(AddressSpaceInUse() + headroom);
}

// ---------------------------------------------------------------- tables

// A table as a derived class sees it.
class ObservedTable : public Model::ObservedLinker {
public:
  using Model::ObservedLinker::ObservedLinker;

  // The next Associate grows the bucket array first.
  bool GrowsNext() const { return _FreeCount == 0 && Model::BlockStepGrows(Shape()); }
};

void* Key(std::int64_t i) {
  return Model::AlignedKey(i);
}

std::int64_t Value(std::int64_t i) {
  return 3 * i + 1;
}

// Associates keys from + 1 onwards until a raise; gives the keys stored.
std::int64_t FillUntilRaise(ObservedTable& table, std::int64_t from, Raised& raised) {
  std::int64_t stored = from;
  try {
    for (;;) {
      table.Associate(Key(stored + 1), Value(stored + 1));
      ++stored;
    }
  } catch (const VyxError& error) {
    raised.Take(error);
  }
  return stored;
}

// Lookups of keys 1 to `stored` that answered wrong. A lookup that misses may
// only miss with the null report.
std::int64_t WrongLookups(ObservedTable& table, std::int64_t stored) {
  std::int64_t wrong = 0;
  for (std::int64_t i = 1; i <= stored; ++i) {
    const std::uint64_t reportsBefore = Kernel::NullReportCount();
    const std::int64_t found = table.RetrieveNumber(Key(i));
    const bool right = found == Value(i);
    const bool reportedMiss = found == -1 && Kernel::NullReportCount() == reportsBefore + 1;
    if (!right && !reportedMiss) {
      ++wrong;
    }
  }
  return wrong;
}

// What a table showed when an Associate was refused, read before any
// assertion (a failed one allocates).
struct TableAtRaise {
  Raised raised;
  int blockSize = 0;
  int bucketCount = 0;
  bool hasBucketArray = false;

  TableAtRaise(const Raised& r, const ObservedTable& table)
      : raised(r),
        blockSize(table.BlockSize()),
        bucketCount(table._BucketCount),
        hasBucketArray(table._Buckets != nullptr) {}
};

// The raise a refused Associate may make: a block, its record array, or the
// growth's bucket array (then with none left in the table).
void ExpectTableRaise(const TableAtRaise& at) {
  ASSERT_TRUE(at.raised.raised);
  const Model::Allocation grown = Model::GrownBucketArray(at.bucketCount);
  if (at.raised.at.site == grown.site) {
    EXPECT_EQ(at.raised.at, grown);
    EXPECT_FALSE(at.hasBucketArray);
  } else if (at.raised.at.site == Model::recordArraySite) {
    EXPECT_EQ(at.raised.at, Model::RecordArray(at.blockSize));
  } else {
    EXPECT_EQ(at.raised.at, Model::NewBlock(at.blockSize));
  }
}

// Sizes 0 (one-record blocks from the single-slot start), 97 (the default) and
// 300 (the largest block): whichever allocation the system refuses first, the
// raise names it, no lookup answers wrong, and once memory is back the same
// table takes more, answers every key, and releases all it held; then a new
// table works in the memory the first gave back.
TEST(VyxHLRExhaustionTest, TablesFilledToFailure) {
  for (const int size : {0, 97, 300}) {
    SCOPED_TRACE("table size " + std::to_string(size));
    InChild([size] {
      Reservation ballast;
      ASSERT_TRUE(CapWithBallast(ballast));
      const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
      auto* const table = new ObservedTable(size);
      Raised raised;
      const std::int64_t stored = FillUntilRaise(*table, 0, raised);
      const TableAtRaise at(raised, *table);
      const std::int64_t wrongAfterRaise = WrongLookups(*table, stored);
      ballast.Release();
      constexpr std::int64_t more = 1000;
      for (std::int64_t i = stored + 1; i <= stored + more; ++i) {
        table->Associate(Key(i), Value(i));
      }
      const std::int64_t wrongAfterMore = WrongLookups(*table, stored + more);
      const std::int64_t newest = table->RetrieveNumber(Key(stored + more));
      delete table;
      const std::int64_t liveAfter = VyxTestAllocator::Snapshot().liveAllocations;

      ExpectTableRaise(at);
      EXPECT_GT(stored, 100000) << "the cap left room for a real table";
      EXPECT_EQ(wrongAfterRaise, 0);
      EXPECT_EQ(wrongAfterMore, 0);
      EXPECT_EQ(newest, Value(stored + more)) << "found, not only reported";
      EXPECT_EQ(liveAfter, liveBefore) << "allocations left by the table";
      ObservedTable again(size);
      for (std::int64_t i = 1; i <= 100000; ++i) {
        again.Associate(Key(i), Value(i));
      }
      EXPECT_EQ(WrongLookups(again, 100000), 0);
      std::cout << "[ exhausted] size " << size << ": " << stored << " associations, raised at "
                << raised.at.site.file << ":" << raised.at.site.line << " amount "
                << raised.at.amount << "\n";
    });
  }
}

// The growth's bucket array refused for real: the table is filled to just
// before a growth to a bucket array of 1.7 MB, then every page of address space
// the cap allows is taken, so that the growth, and nothing before it, fails
// with the grown bucket array's raise. The table then has the grown bucket count and no bucket
// array. No lookup in that state may answer wrong: each answers right, or makes the null report and
// gives the not-found result. Once memory is back, the next Associate makes the growth again, and
// the table is whole.
TEST(VyxHLRExhaustionTest, AfterARefusedGrowthNoLookupIsWrongAndAssociateRetriesIt) {
  InChild([] {
    GrowStack();
    Kernel::Reset();  // counts the null reports of this child alone
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    // Owned, so that an assertion that stops the child early leaves no leak.
    auto table = std::make_unique<ObservedTable>();
    std::int64_t stored = 0;
    while (!(table->GrowsNext() && table->_BucketCount >= 70000)) {
      ++stored;
      table->Associate(Key(stored), Value(stored));
    }
    const int bucketsBefore = table->_BucketCount;
    Reservation rest;
    ASSERT_TRUE(CapAddressSpace(AddressSpaceInUse() + 4 * mebibyte));
    rest.TakeAll();

    Raised raised;
    try {
      table->Associate(Key(stored + 1), Value(stored + 1));
    } catch (const VyxError& error) {
      raised.Take(error);
    }
    const TableAtRaise at(raised, *table);
    const std::int64_t wrongWithoutBuckets = WrongLookups(*table, stored);
    rest.Release();

    table->Associate(Key(stored + 1), Value(stored + 1));
    const bool grownAgain = table->_Buckets != nullptr;
    const std::uint64_t reportsBefore = Kernel::NullReportCount();
    const std::int64_t wrongAfterRetry = WrongLookups(*table, stored + 1);
    const std::uint64_t reportsAfterRetry = Kernel::NullReportCount() - reportsBefore;
    table.reset();
    const std::int64_t liveAfter = VyxTestAllocator::Snapshot().liveAllocations;

    ASSERT_TRUE(at.raised.raised);
    EXPECT_EQ(at.raised.at.site, Model::grownBucketArraySite);
    ExpectTableRaise(at);
    EXPECT_GT(at.bucketCount, bucketsBefore);
    EXPECT_EQ(wrongWithoutBuckets, 0) << "of " << stored << " lookups after the refused growth";
    EXPECT_TRUE(grownAgain) << "the next Associate made the growth again";
    EXPECT_EQ(wrongAfterRetry, 0);
    EXPECT_EQ(reportsAfterRetry, 0U) << "the table is whole again";
    EXPECT_EQ(liveAfter, liveBefore) << "allocations left by the table";
  });
}

// ---------------------------------------------------------------- both

// The first raise of a process, when not a byte is left: the address space
// taken to the page and malloc starved of every fragment. The kernel's first
// call is then the one that refuses, and neither it nor the raise may need
// memory (the raise's exception comes from the C++ runtime's emergency store).
// A table of size 0 with a full last block refuses its next block; an arena
// refuses its first chunk. Each case holds both, made before the cap.
TEST(VyxHLRExhaustionTest, FirstRaiseOfAProcessWithNoMemoryLeft) {
  using Road = std::function<void(ObservedTable&, VyxHLRMemoryManager&)>;
  const struct {
    const char* label;
    Road refused;  // the call that finds no memory
    Model::Allocation raise;
    Road retried;  // the same call once memory is back, and what it must have done
  } cases[] = {
      {"table of size 0",
       [](ObservedTable& table, VyxHLRMemoryManager&) { table.Associate(Key(1000), Value(1000)); },
       Model::NewBlock(1),
       [](ObservedTable& table, VyxHLRMemoryManager&) {
         table.Associate(Key(1000), Value(1000));
         EXPECT_EQ(table.RetrieveNumber(Key(1000)), Value(1000));
       }},
      {"arena", [](ObservedTable&, VyxHLRMemoryManager& arena) { arena.GiveBuffer(16); },
       Model::Chunk(16),
       [](ObservedTable&, VyxHLRMemoryManager& arena) {
         EXPECT_NE(arena.GiveBuffer(16), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InChild([&c] {
      GrowStack();
      ObservedTable table(0);
      for (std::int64_t i = 1; i <= 3 || table.GrowsNext(); ++i) {
        table.Associate(Key(i), Value(i));
      }
      VyxHLRMemoryManager arena("starved");
      Reservation rest;
      VyxMallocStarver starvation;
      ASSERT_TRUE(CapAddressSpace(AddressSpaceInUse() + 4 * mebibyte));
      rest.TakeAll();
      starvation.Starve(mebibyte);

      Raised raised;
      bool otherException = false;
      try {
        c.refused(table, arena);
      } catch (const VyxError& error) {
        raised.Take(error);
      } catch (...) {
        otherException = true;
      }
      starvation.Feed();
      rest.Release();

      EXPECT_FALSE(otherException) << "the road needed memory of its own";
      ASSERT_TRUE(raised.raised);
      EXPECT_EQ(raised.at, c.raise);
      c.retried(table, arena);
    });
  }
}

// ---------------------------------------------------------------- arenas

// Draws buffers of `size` bytes until a raise; gives the buffers drawn.
std::uint64_t DrawUntilRaise(VyxHLRMemoryManager& arena, std::uint64_t size, Raised& raised) {
  std::uint64_t drawn = 0;
  try {
    for (;;) {
      arena.GiveBuffer(size);
      ++drawn;
    }
  } catch (const VyxError& error) {
    raised.Take(error);
  }
  return drawn;
}

// 16-byte, 4 KiB and 1 MiB buffers drawn to failure with the kernel's records
// on, which must take no memory of their own on the way: the chunk's raise
// carries the word count, the arena keeps every earlier chunk, draws again
// once memory is back, and gives all back. One buffer larger than the whole
// address space is asked of the allocator and refused the same way.
TEST(VyxHLRExhaustionTest, ArenasFilledToFailure) {
  const struct {
    const char* label;
    std::uint64_t size;
    std::uint64_t atLeast;  // buffers the headroom holds
  } cases[] = {
      {"16 bytes", 16, 500000},
      {"4 KiB", 4096, 5000},
      {"1 MiB", mebibyte, 20},
      {"1 TiB less 16 bytes", (std::uint64_t{1} << 40) - Model::chunkHeaderBytes, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InChild([&c] {
      // Recording is off until a test turns it on, and nothing so far did.
      VyxQelTemporaryArrayDoubleDel(VyxQelTemporaryArrayDoubleNew(1, nullptr), 1, nullptr);
      EXPECT_EQ(Kernel::ArrayEventCount(), 0U);
      Kernel::SetRecording(true);
      Reservation ballast;
      ASSERT_TRUE(CapWithBallast(ballast));
      const std::uint64_t liveArraysBefore = Kernel::LiveArrayCount();
      Raised raised;
      std::uint64_t drawn = 0;
      std::uint64_t totalBefore = 0;
      std::uint64_t totalAfter = 0;
      const void* firstBefore = nullptr;
      const void* firstAfter = nullptr;
      {
        Model::ObservedArena arena("exhausted");
        drawn = DrawUntilRaise(arena, c.size, raised);
        totalBefore = Model::arenaOwnBytes + Model::ChunkBytes(c.size) * drawn;
        totalAfter = arena.TotalSize();
        firstBefore = arena.FirstChunk();
        ballast.Release();

        ASSERT_TRUE(raised.raised);
        EXPECT_EQ(raised.at, Model::Chunk(c.size));
        EXPECT_GE(drawn, c.atLeast);
        EXPECT_EQ(totalAfter, totalBefore) << "the refused chunk was not counted";
        EXPECT_EQ(Kernel::LiveArrayCount() - liveArraysBefore, drawn);
        if (c.atLeast != 0) {
          void* const more = arena.GiveBuffer(c.size);
          std::memset(more, 0x5A, static_cast<std::size_t>(c.size));
          firstAfter = arena.FirstChunk();
          EXPECT_NE(firstAfter, firstBefore);
        }
        arena.Reset();
        EXPECT_EQ(Kernel::LiveArrayCount(), liveArraysBefore);
        EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
      }
      EXPECT_EQ(Kernel::BadArrayReleaseCount(), 0U);
      Model::ObservedArena again("again");
      for (int i = 0; i < 1000; ++i) {
        again.GiveBuffer(4096);
      }
      std::cout << "[ exhausted] " << c.size << "-byte buffers: " << drawn
                << " drawn before the raise\n";
    });
  }
}

// Heap managers, made by the kernel's pooled allocation, until it raises of its
// own (vyxqelnew, the manager's size as amount); then all deleted under the
// cap, with the records on, and a new one made.
TEST(VyxHLRExhaustionTest, HeapManagersMadeToFailure) {
  InChild([] {
    Kernel::SetRecording(true);
    // Room for every manager the headroom holds, set aside before the cap.
    std::vector<VyxHLRMemoryManager*> managers;
    managers.reserve(headroom / 32);
    Reservation ballast;
    ASSERT_TRUE(CapWithBallast(ballast));
    const std::uint64_t pooledBefore = Kernel::LivePooledCount();
    Raised raised;
    try {
      while (managers.size() < managers.capacity()) {
        managers.push_back(new VyxHLRMemoryManager("heap"));
      }
    } catch (const VyxError& error) {
      raised.Take(error);
    }
    const std::uint64_t made = managers.size();
    const std::uint64_t pooledAtFailure = Kernel::LivePooledCount();
    for (VyxHLRMemoryManager* const manager : managers) {
      delete manager;
    }
    managers.clear();
    const std::uint64_t pooledAfterDelete = Kernel::LivePooledCount();
    ballast.Release();

    ASSERT_TRUE(raised.raised) << made << " managers made, no raise";
    EXPECT_EQ(raised.at, Model::HeapManager());
    EXPECT_GT(made, 100000U);
    EXPECT_EQ(pooledAtFailure - pooledBefore, made);
    EXPECT_EQ(pooledAfterDelete, pooledBefore);
    auto* const again = new VyxHLRMemoryManager("again");
    EXPECT_NE(again->GiveBuffer(8), nullptr);
    delete again;
    EXPECT_EQ(Kernel::LivePooledCount(), pooledBefore);
  });
}

// The first raise of a thread started before the cap, with the records off: it
// must need no thread-exit registration (which allocates) for its error.
TEST(VyxHLRExhaustionTest, FirstRaiseOfAFreshThreadUnderTheCap) {
  InChild([] {
    std::mutex lock;
    std::condition_variable changed;
    bool capped = false;
    Raised raised;
    std::uint64_t drawn = 0;
    std::uint64_t liveAfterReset = ~std::uint64_t{0};
    std::thread thread([&] {
      {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return capped; });
      }
      VyxHLRMemoryManager arena("thread");
      drawn = DrawUntilRaise(arena, 16, raised);
      arena.Reset();
      liveAfterReset = Kernel::LiveArrayCount();
    });
    Reservation ballast;
    ASSERT_TRUE(CapWithBallast(ballast));
    {
      const std::lock_guard<std::mutex> guard(lock);
      capped = true;
    }
    changed.notify_one();
    thread.join();
    ballast.Release();

    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.at, Model::Chunk(16));
    // Under the cap glibc cannot reserve the thread a heap of its own, and maps
    // a page for each of its allocations: far fewer buffers than on the main
    // thread.
    EXPECT_GT(drawn, 1000U);
    EXPECT_EQ(liveAfterReset, 0U);
  });
}

// ---------------------------------------------------------------- lockable threads

// A thread's job: the thread function doubles its input.
struct ThreadJob {
  int input = 21;
};

int DoubleTheInput(void* job) {
  return 2 * static_cast<ThreadJob*>(job)->input;
}

// What a lockable thread answered while no memory was left, read before any
// assertion (a failed one allocates). SetFunction comes first, so that a
// thread with its state then has a function to begin and to run.
struct ThreadAnswers {
  bool hasState = false;
  int setFunction = 0;
  int begin = 0;
  int run = 0;
  unsigned int running = 0;
  unsigned int status = 0;
  unsigned int id = 0;
  int code = 0;
  const char* name = nullptr;  // of the construction arguments it holds

  void Read(VyxHLRLockableThread& thread, ThreadJob& job) {
    hasState = VyxThreadsTestAccess::HasState(thread);
    setFunction = thread.SetFunction(DoubleTheInput);
    begin = thread.Begin(&job);
    run = thread.Run(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&job)));
    thread.Join();
    running = thread.IsRunning();
    status = thread.GetStatus();
    id = thread.GetThreadId();
    code = thread.GetThreadReturnCode();
    name = VyxThreadsTestAccess::ConstructionArguments(thread).name;
  }
};

// The lockable thread's roads with not a byte left (the address space taken to
// the page, malloc starved of every fragment), where the stand-in thread
// library refuses for real: nothing is thrown, and no state is left behind.
//  - Made, or copied, then: no state. The thread answers for its whole life as
//    an idle thread never begun, also once memory is back, and assigning to it
//    changes nothing; a copy made of it then has a state of its own and runs.
//  - Begun then (made before): -1, idle, nothing ran; Run still runs the
//    function on the calling thread. Once memory is back the same thread
//    begins and runs.
//  - Assigned then: assignment needs no memory, and the target runs the
//    source's function once memory is back.
// No thread is begun in the child before the cap: the system would keep the
// stack of a finished one for the next, which then needs no memory.
TEST(VyxHLRExhaustionTest, LockableThreadsWithNoMemoryLeftThrowNothingAndLeakNothing) {
  enum class Road { Construction, CopyConstruction, Begin, CopyAssignment };
  const struct {
    const char* label;
    Road road;
    bool stateless;    // the thread read has no state
    const char* name;  // the construction arguments it holds
  } cases[] = {
      {"construction", Road::Construction, true, "made"},
      {"copy construction", Road::CopyConstruction, true, "source"},
      {"Begin", Road::Begin, false, "target"},
      {"copy assignment", Road::CopyAssignment, false, "source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InChild([&c] {
      namespace Seam = VyxSysMultiThreadingTestSupport;
      GrowStack();
      const std::uint64_t statesBefore = Seam::LiveStates();
      ThreadJob job;
      bool threw = false;
      std::uint64_t statesAtCap = 0;
      std::uint64_t statesAfterRoad = 0;
      ThreadAnswers underCap;
      int beginAfter = 0;
      int codeAfter = 0;
      bool copyHasState = false;
      int copyBegin = 0;
      int copyCode = 0;
      bool lifted = false;
      {
        VyxHLRLockableThread source("source", &job, 3, 7);
        source.SetFunction(DoubleTheInput);
        VyxHLRLockableThread target("target");
        std::optional<VyxHLRLockableThread> made;  // its storage is in place already
        VyxHLRLockableThread* read = &target;
        Reservation rest;
        VyxMallocStarver starvation;
        ASSERT_TRUE(CapAddressSpace(AddressSpaceInUse() + 4 * mebibyte));
        rest.TakeAll();
        starvation.Starve(mebibyte);
        statesAtCap = Seam::LiveStates();
        try {
          switch (c.road) {
          case Road::Construction:
            read = &made.emplace("made", &job, 3, 7);
            *read = source;  // takes nothing: there is no state to take it into
            break;
          case Road::CopyConstruction:
            read = &made.emplace(source);
            break;
          case Road::Begin:
            break;
          case Road::CopyAssignment:
            target = source;
            break;
          }
          underCap.Read(*read, job);
        } catch (...) {
          threw = true;
        }
        statesAfterRoad = Seam::LiveStates();
        starvation.Feed();
        rest.Release();
        lifted = LiftCap();

        beginAfter = read->Begin(&job);
        read->Join();
        codeAfter = read->GetThreadReturnCode();
        VyxHLRLockableThread copy(*read);
        copyHasState = VyxThreadsTestAccess::HasState(copy);
        copy.SetFunction(DoubleTheInput);
        copyBegin = copy.Begin(&job);
        copy.Join();
        copyCode = copy.GetThreadReturnCode();
      }
      const std::uint64_t statesAfter = Seam::LiveStates();

      EXPECT_FALSE(threw);
      EXPECT_TRUE(lifted);
      EXPECT_EQ(statesAfterRoad, statesAtCap) << "a refused state leaves nothing";
      EXPECT_EQ(underCap.hasState, !c.stateless);
      EXPECT_STREQ(underCap.name, c.name);
      EXPECT_EQ(underCap.setFunction, c.stateless ? -1 : 0);
      EXPECT_EQ(underCap.begin, -1) << "no thread can be created";
      EXPECT_EQ(underCap.run, c.stateless ? -1 : 2 * job.input) << "Run needs no thread";
      EXPECT_EQ(underCap.running, 0U);
      EXPECT_EQ(underCap.status, 0U);
      EXPECT_EQ(underCap.id, 0U);
      EXPECT_EQ(underCap.code, 0);
      // Once memory is back.
      EXPECT_EQ(beginAfter, c.stateless ? -1 : 0);
      EXPECT_EQ(codeAfter, c.stateless ? 0 : 2 * job.input);
      EXPECT_TRUE(copyHasState);
      EXPECT_EQ(copyBegin, 0);
      EXPECT_EQ(copyCode, 2 * job.input);
      EXPECT_EQ(statesAfter, statesBefore) << "states left behind";
    });
  }
}

}  // namespace
