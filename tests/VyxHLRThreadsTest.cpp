// Many threads at once, each with objects of its own: tables (and copies of
// them), arenas (on the stack and on the heap, where the pool handle is shared),
// debug readers, timers and lockable threads; and one thread object handed
// from driver to driver. The library promises one thread per object, not one
// thread per process: separate objects must not meet, and the stand-ins under
// them must hold from any thread. Under ThreadSanitizer (the tsan workflow)
// any data race stops the program.
//
// Each worker keeps its own tally of what went wrong; the main thread reads
// the tallies after joining and makes every assertion.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VyxHLRDebug.h"
#include "VyxHLRLockableThread.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRMemoryManagerTestAccess.h"
#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxSysMultiThreadingTestSupport.h"
#include "VyxTimer.h"

namespace {

namespace Kernel = VyxMathTestSupport;

const char* const levelSetting = "HLR_THREADS_LEVEL";
const char* const pathSetting = "HLR_THREADS_PATH";

// What one worker found wrong; all zero when it held.
struct Tally {
  int wrongLookups = 0;
  int wrongCopyLookups = 0;
  int damagedBuffers = 0;
  int wrongSettings = 0;
  int badTimers = 0;
  int wrongThreadRuns = 0;
};

void* Key(int worker, std::int64_t i) {
  return reinterpret_cast<void*>(
      static_cast<std::intptr_t>(8 * (i + std::int64_t{1000000} * worker)));
}

std::int64_t Value(int worker, std::int64_t i) {
  return i * 7 + worker;
}

// A table of the worker's own size, grown through several bucket arrays, and
// a copy of it that must answer the same after the source is released.
void UseTables(int worker, Tally& tally) {
  const int sizes[] = {0, 97, 300};
  VyxHLRObjectLinker table(sizes[worker % 3]);
  constexpr std::int64_t associations = 6000;
  for (std::int64_t i = 0; i < associations; ++i) {
    table.Associate(Key(worker, i), Value(worker, i));
  }
  for (std::int64_t i = 0; i < associations; ++i) {
    tally.wrongLookups += table.RetrieveNumber(Key(worker, i)) != Value(worker, i) ? 1 : 0;
  }
  VyxHLRObjectLinker copy(11);
  copy = table;
  table.ReleaseDynamicMemory();
  for (std::int64_t i = 0; i < associations; ++i) {
    tally.wrongCopyLookups += copy.RetrieveNumber(Key(worker, i)) != Value(worker, i) ? 1 : 0;
  }
}

// Buffers of a stack arena and of arenas made and deleted on the heap, each
// filled with the worker's pattern and checked before they go back.
void UseArenas(int worker, Tally& tally) {
  const auto seed = static_cast<unsigned char>(worker + 1);
  VyxHLRMemoryManager local("local");
  for (int round = 0; round < 20; ++round) {
    struct Drawn {
      void* buffer;
      std::size_t size;
    };
    auto* const heap = new VyxHLRMemoryManager("heap");
    Drawn drawn[16];
    for (std::size_t i = 0; i < 16; ++i) {
      VyxHLRMemoryManager& arena = i % 2 == 0 ? local : *heap;
      const std::size_t size = 8 + 24 * i;
      drawn[i] = Drawn{arena.GiveBuffer(size), size};
      VyxHLRModel::FillPattern(drawn[i].buffer, size, seed);
    }
    for (const Drawn& d : drawn) {
      tally.damagedBuffers += VyxHLRModel::HoldsPattern(d.buffer, d.size, seed) ? 0 : 1;
    }
    delete heap;
    local.Reset();
  }
}

// The settings the main thread put in place before the workers started.
void UseDebugReaders(Tally& tally) {
  for (int i = 0; i < 200; ++i) {
    tally.wrongSettings += VyxHLRDebugInit(levelSetting, -1) != 42 ? 1 : 0;
    const char* const path = VyxHLRDebugGetString(pathSetting);
    tally.wrongSettings += path == nullptr || std::strcmp(path, "/tmp/hlr") != 0 ? 1 : 0;
    tally.wrongSettings += VyxHLRDebugInit("HLR_THREADS_MISSING", 5) != 5 ? 1 : 0;
  }
}

void UseTimers(Tally& tally) {
  VyxTimer timer;
  timer.Start();
  timer.Stop();
  VyxTimer copy(timer);
  tally.badTimers += copy.GetElapsed() < 0 || timer.GetElapsed() < 0 ? 1 : 0;
  tally.badTimers += timer.GetCPU() < 0 ? 1 : 0;
  timer.Reset();
  tally.badTimers += timer.GetElapsed() != 0 ? 1 : 0;
}

// A thread function that reports its own id back through its argument.
struct ThreadRun {
  VyxThreads* thread = nullptr;
  int input = 0;
  unsigned int idSeen = 0;
};

int Triple(void* argument) {
  ThreadRun& run = *static_cast<ThreadRun*>(argument);
  run.idSeen = run.thread->GetThreadId();
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Unlock();
  return 3 * run.input;
}

void UseLockableThreads(int worker, Tally& tally) {
  VyxHLRLockableThread thread("worker");
  thread.SetFunction(Triple);
  for (int round = 0; round < 3; ++round) {
    ThreadRun run{&thread, worker + round, 0};
    if (thread.Begin(&run) != 0) {
      ++tally.wrongThreadRuns;
      continue;
    }
    thread.Join();
    const bool right = thread.GetThreadReturnCode() == 3 * run.input && run.idSeen != 0 &&
                       run.idSeen == thread.GetThreadId() &&
                       VyxHLRLockableThread::IsThreadLockable(&thread) == 0;
    tally.wrongThreadRuns += right ? 0 : 1;
  }
}

// Starts `count` workers that wait at one gate, so that they all run at once.
void RunWorkersAtOnce(int count, std::vector<Tally>& tallies) {
  tallies.assign(static_cast<std::size_t>(count), Tally{});
  std::atomic<int> waiting{count};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(count));
  for (int worker = 0; worker < count; ++worker) {
    workers.emplace_back([worker, &waiting, &tallies] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
        std::this_thread::yield();
      }
      Tally& tally = tallies[static_cast<std::size_t>(worker)];
      // Arenas first: every worker makes a heap arena at once, through the
      // kernel's pooled allocation and the one pool handle they share.
      UseArenas(worker, tally);
      UseTables(worker, tally);
      UseDebugReaders(tally);
      UseTimers(tally);
      UseLockableThreads(worker, tally);
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

// The kernel's records on and off: off, its calls take no lock and count on
// atomics; on, they record under its lock.
TEST(VyxHLRThreadsTest, SeparateObjectsOnManyThreadsAtOnce) {
  const struct {
    int threads;
    bool recording;
  } cases[] = {{8, false}, {16, false}, {8, true}, {16, true}};
  Kernel::SetDebugOnlyAnswer(Kernel::DebugOnlyAnswer::Object);
  Kernel::SetSetting(levelSetting, "42");
  Kernel::SetSetting(pathSetting, "/tmp/hlr");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, records " + (c.recording ? "on" : "off"));
    Kernel::SetRecording(c.recording);
    const std::uint64_t liveArrays = Kernel::LiveArrayCount();
    const std::uint64_t livePooled = Kernel::LivePooledCount();
    const std::uint64_t badReleases = Kernel::BadArrayReleaseCount();
    std::vector<Tally> tallies;
    RunWorkersAtOnce(c.threads, tallies);
    for (std::size_t worker = 0; worker < tallies.size(); ++worker) {
      SCOPED_TRACE("worker " + std::to_string(worker));
      const Tally& tally = tallies[worker];
      EXPECT_EQ(tally.wrongLookups, 0);
      EXPECT_EQ(tally.wrongCopyLookups, 0);
      EXPECT_EQ(tally.damagedBuffers, 0);
      EXPECT_EQ(tally.wrongSettings, 0);
      EXPECT_EQ(tally.badTimers, 0);
      EXPECT_EQ(tally.wrongThreadRuns, 0);
    }
    EXPECT_EQ(Kernel::LiveArrayCount(), liveArrays);
    EXPECT_EQ(Kernel::LivePooledCount(), livePooled);
    EXPECT_EQ(Kernel::BadArrayReleaseCount(), badReleases);
    EXPECT_EQ(VyxHLRMemoryManagerTestAccess::Pool(), Kernel::KernelPoolHandle());
  }
  Kernel::SetRecording(false);
  Kernel::UseEnvironmentSettings();
  Kernel::SetDebugOnlyAnswer(Kernel::DebugOnlyAnswer::FromEnvironment);
}

int Square(void* argument) {
  ThreadRun& run = *static_cast<ThreadRun*>(argument);
  run.idSeen = run.thread->GetThreadId();
  return run.input * run.input;
}

// One lockable thread passed along a line of drivers: each joins the run its
// predecessor began, checks it, begins its own and hands the object on. The
// last run is joined here.
TEST(VyxHLRThreadsTest, OneThreadObjectHandedBetweenDrivers) {
  constexpr int drivers = 8;
  VyxHLRLockableThread shared("handed");
  shared.SetFunction(Square);
  ThreadRun runs[drivers];
  std::mutex lock;
  std::condition_variable turnTaken;
  int turn = 0;             // the driver whose turn it is; guarded by lock
  int wrongHandOvers = 0;   // guarded by lock
  unsigned int lastId = 0;  // id of the run joined last; guarded by lock

  std::vector<std::thread> line;
  line.reserve(static_cast<std::size_t>(drivers));
  for (int driver = 0; driver < drivers; ++driver) {
    line.emplace_back([&, driver] {
      std::unique_lock<std::mutex> held(lock);
      turnTaken.wait(held, [&] { return turn == driver; });
      if (driver > 0) {
        shared.Join();
        const ThreadRun& before = runs[driver - 1];
        const bool right = shared.GetThreadReturnCode() == before.input * before.input &&
                           before.idSeen == shared.GetThreadId() && before.idSeen != lastId;
        wrongHandOvers += right ? 0 : 1;
        lastId = before.idSeen;
      }
      runs[driver] = ThreadRun{&shared, driver + 2, 0};
      wrongHandOvers += shared.Begin(&runs[driver]) == 0 ? 0 : 1;
      ++turn;
      turnTaken.notify_all();
    });
  }
  for (std::thread& driver : line) {
    driver.join();
  }
  shared.Join();
  EXPECT_EQ(wrongHandOvers, 0);
  EXPECT_EQ(shared.GetThreadReturnCode(), (drivers + 1) * (drivers + 1));
  EXPECT_EQ(runs[drivers - 1].idSeen, shared.GetThreadId());
  EXPECT_NE(runs[drivers - 1].idSeen, lastId);
}

}  // namespace
