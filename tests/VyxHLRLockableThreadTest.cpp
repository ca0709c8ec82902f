// The lockable thread over the stand-in thread library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>

#include "VyxHLRLockableThread.h"
#include "VyxSysMultiThreadingTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

static_assert(std::is_base_of<VyxThreads, VyxHLRLockableThread>::value,
              "a lockable thread is a VyxThreads");
static_assert(sizeof(VyxHLRLockableThread) == sizeof(VyxThreads),
              "a lockable thread adds no data of its own");

using Arguments = VyxThreads::ConstructionArguments;

void ExpectArguments(const Arguments& actual, const Arguments& expected) {
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.argument, expected.argument);
  EXPECT_EQ(actual.first, expected.first);
  EXPECT_EQ(actual.second, expected.second);
  EXPECT_EQ(actual.third, expected.third);
}

// A thread function that doubles the int it is given, after `gate` opens.
struct Job {
  std::atomic<bool> gate{true};
  std::atomic<bool> finished{false};
  int input = 0;
};

int DoubleAfterGate(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  while (!job.gate.load()) {
    std::this_thread::yield();
  }
  job.finished = true;
  return 2 * job.input;
}

TEST(VyxHLRLockableThreadTest, ConstructorHandsItsArgumentsThenZeroToVyxThreads) {
  const char* const name = "worker";
  int payload = 0;
  {
    SCOPED_TRACE("defaults");
    const VyxHLRLockableThread thread;
    ExpectArguments(thread.GetConstructionArguments(), {nullptr, nullptr, -1, 0, 0});
  }
  {
    // Client modules declare threads from empty braces, alone and as a member
    // of an aggregate.
    SCOPED_TRACE("empty braces");
    struct Worker {
      VyxHLRLockableThread thread;
      int jobs;
    };
    const VyxHLRLockableThread braced = {};
    const Worker aggregate = {};
    ExpectArguments(braced.GetConstructionArguments(), {nullptr, nullptr, -1, 0, 0});
    ExpectArguments(aggregate.thread.GetConstructionArguments(), {nullptr, nullptr, -1, 0, 0});
    EXPECT_EQ(aggregate.jobs, 0);
  }
  {
    SCOPED_TRACE("(text, pointer, 3, 7)");
    const VyxHLRLockableThread thread(name, &payload, 3, 7);
    ExpectArguments(thread.GetConstructionArguments(), {name, &payload, 3, 7, 0});
  }
}

TEST(VyxHLRLockableThreadTest, CopiesTakeTheSourcesConfigurationAndAssignmentReturnsTheTarget) {
  int payload = 0;
  VyxHLRLockableThread source("source", &payload, 3, 7);
  source.SetFunction(DoubleAfterGate);

  VyxHLRLockableThread copy(source);
  ExpectArguments(copy.GetConstructionArguments(), {"source", &payload, 3, 7, 0});

  VyxHLRLockableThread target("target", nullptr, 1, 2);
  VyxHLRLockableThread& result = (target = source);
  EXPECT_EQ(&result, &target);
  ExpectArguments(target.GetConstructionArguments(), {"source", &payload, 3, 7, 0});

  // The function came along: the copy runs it.
  Job job;
  job.input = 4;
  ASSERT_EQ(copy.Begin(&job), 0);
  copy.Join();
  EXPECT_EQ(copy.GetThreadReturnCode(), 8);
}

TEST(VyxHLRLockableThreadTest, RunsAFunctionOnItsOwnThreadAndJoinsWithItsReturnCode) {
  VyxHLRLockableThread thread("worker");
  VyxThreads& base = thread;  // driven as a plain VyxThreads, as a client would
  Job job;
  job.input = 21;
  job.gate = false;

  EXPECT_EQ(base.Begin(&job), -1) << "no function chosen yet";
  EXPECT_EQ(base.GetStatus(), 0U);
  EXPECT_EQ(base.GetThreadId(), 0U);

  ASSERT_EQ(base.SetFunction(DoubleAfterGate), 0);
  ASSERT_EQ(base.Begin(&job), 0);
  EXPECT_EQ(base.IsRunning(), 1U) << "held at the gate";
  EXPECT_EQ(base.GetStatus(), 1U);
  EXPECT_EQ(base.Begin(&job), -1) << "already running";
  const unsigned int firstId = base.GetThreadId();
  EXPECT_NE(firstId, 0U);

  job.gate = true;
  base.Join();
  EXPECT_TRUE(job.finished);
  EXPECT_EQ(base.IsRunning(), 0U);
  EXPECT_EQ(base.GetStatus(), 2U);
  EXPECT_EQ(base.GetThreadReturnCode(), 42);

  // A second run gets a thread of its own.
  job.input = -5;
  ASSERT_EQ(base.Begin(&job), 0);
  base.Join();
  EXPECT_EQ(base.GetThreadReturnCode(), -10);
  EXPECT_NE(base.GetThreadId(), firstId);
}

// What a thread answers along one fixed road, driven through the base class.
struct Answers {
  int runWithoutFunction;
  int setFunction;
  int run;
  int begin;
  unsigned int runningAfterJoin;
  unsigned int statusAfterJoin;
  int codeAfterJoin;
  bool idAfterBegin;
  int codeAfterEnd;
  int codeAfterKill;
};

Answers Drive(VyxThreads& thread) {
  Job job;
  job.input = 5;
  const auto jobWord = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&job));
  Answers answers{};
  answers.runWithoutFunction = thread.Run(jobWord);
  answers.setFunction = thread.SetFunction(DoubleAfterGate);
  answers.run = thread.Run(jobWord);
  answers.begin = thread.Begin(&job);
  thread.Join();
  answers.runningAfterJoin = thread.IsRunning();
  answers.statusAfterJoin = thread.GetStatus();
  answers.codeAfterJoin = thread.GetThreadReturnCode();
  answers.idAfterBegin = thread.GetThreadId() != 0;
  char trace[] = "trace";
  thread.EmitTrace(trace);
  thread.End(11);
  answers.codeAfterEnd = thread.GetThreadReturnCode();
  thread.Kill(13);
  answers.codeAfterKill = thread.GetThreadReturnCode();
  return answers;
}

TEST(VyxHLRLockableThreadTest, AnswersEveryOperationAsAVyxThreadsOfTheSameArguments) {
  int payload = 0;
  VyxHLRLockableThread lockable("worker", &payload, 3, 7);
  VyxThreads plain("worker", &payload, 3, 7, 0);
  const Answers expected = Drive(plain);
  const Answers actual = Drive(lockable);
  EXPECT_EQ(actual.runWithoutFunction, expected.runWithoutFunction);
  EXPECT_EQ(actual.setFunction, expected.setFunction);
  EXPECT_EQ(actual.run, expected.run);
  EXPECT_EQ(actual.run, 10) << "Run calls the function on the calling thread";
  EXPECT_EQ(actual.begin, expected.begin);
  EXPECT_EQ(actual.runningAfterJoin, expected.runningAfterJoin);
  EXPECT_EQ(actual.statusAfterJoin, expected.statusAfterJoin);
  EXPECT_EQ(actual.codeAfterJoin, expected.codeAfterJoin);
  EXPECT_EQ(actual.idAfterBegin, expected.idAfterBegin);
  EXPECT_EQ(actual.codeAfterEnd, expected.codeAfterEnd);
  EXPECT_EQ(actual.codeAfterKill, expected.codeAfterKill);
}

// The destructor waits for a thread that still runs: without that, the
// thread would outlive its object (ASan reports the use after free).
TEST(VyxHLRLockableThreadTest, DestroyingARunningThreadWaitsForIt) {
  Job job;
  job.gate = false;
  {
    VyxHLRLockableThread thread;
    thread.SetFunction(DoubleAfterGate);
    ASSERT_EQ(thread.Begin(&job), 0);
    job.gate = true;
  }
  EXPECT_TRUE(job.finished);
}

TEST(VyxHLRLockableThreadTest, LockingHooksAreInertAndNoThreadIsLockable) {
  VyxThreads plain(nullptr, nullptr, -1, 0, 0);
  VyxHLRLockableThread lockable;
  EXPECT_EQ(VyxHLRLockableThread::IsThreadLockable(nullptr), 0);
  EXPECT_EQ(VyxHLRLockableThread::IsThreadLockable(&plain), 0);
  EXPECT_EQ(VyxHLRLockableThread::IsThreadLockable(&lockable), 0);

  // Unpaired and repeated from one thread: a real lock would deadlock here.
  VyxHLRLockableThread::Unlock();
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Unlock();
}

// Where a refused allocation comes from, and what it sees still allocated.
struct FaultInjection {
  const char* name;
  void (*refuseNext)();    // the next allocation it reaches throws std::bad_alloc
  void (*cancel)();        // no more refusals
  std::int64_t (*live)();  // what it sees allocated now
};

const FaultInjection faultInjections[] = {
    // The thread library's own seam: it reaches the library's allocations on
    // every platform (a test program's operator new does not reach into a
    // Windows DLL); it counts the library's per-object states.
    {"inside the thread library", [] { VyxSysMultiThreadingTestSupport::RefuseNthAllocation(1); },
     [] { VyxSysMultiThreadingTestSupport::RefuseNoAllocation(); },
     [] { return static_cast<std::int64_t>(VyxSysMultiThreadingTestSupport::LiveStates()); }},
#ifndef _WIN32
    // The global operator new, which also reaches what std::thread allocates;
    // where modules are DLLs it does not reach them, and the seam above covers
    // the library's own allocations there.
    {"the global operator new", [] { VyxTestAllocator::FailNth(1); },
     [] { VyxTestAllocator::CancelFaults(); },
     [] { return VyxTestAllocator::Snapshot().liveAllocations; }},
#endif
};

// Lifts any refusal of `injection` on leaving its scope.
class RefusalsOff {
public:
  explicit RefusalsOff(const FaultInjection& injection) : _Injection(injection) {}
  RefusalsOff(const RefusalsOff&) = delete;
  RefusalsOff& operator=(const RefusalsOff&) = delete;
  ~RefusalsOff() { _Injection.cancel(); }

private:
  const FaultInjection& _Injection;  // whose refusals are lifted
};

// Refused allocations while constructing, copying or starting, from either
// injection: the object is either not made or stays idle and usable, and
// nothing is left allocated. Each operation is measured on its own: what the
// injection sees allocated is the same after the refusal (and, for Begin, once
// the thread is gone) as before it.
TEST(VyxHLRLockableThreadTest, RefusedAllocationsLeaveNothingBehind) {
  for (const FaultInjection& injection : faultInjections) {
    SCOPED_TRACE(injection.name);
    const RefusalsOff refusalsOff(injection);
    {
      SCOPED_TRACE("construction");
      const std::int64_t before = injection.live();
      injection.refuseNext();
      EXPECT_THROW(VyxHLRLockableThread thread("worker"), std::bad_alloc);
      injection.cancel();
      EXPECT_EQ(injection.live(), before);
    }
    {
      SCOPED_TRACE("copy construction");
      const VyxHLRLockableThread source("worker");
      const std::int64_t before = injection.live();
      injection.refuseNext();
      EXPECT_THROW(static_cast<void>(VyxHLRLockableThread(source)), std::bad_alloc);
      injection.cancel();
      EXPECT_EQ(injection.live(), before) << "only the source's own";
    }
    {
      SCOPED_TRACE("Begin");
      const std::int64_t before = injection.live();
      {
        VyxHLRLockableThread thread("worker");
        thread.SetFunction(DoubleAfterGate);
        Job job;
        job.input = 3;
        injection.refuseNext();
        EXPECT_THROW(thread.Begin(&job), std::bad_alloc);
        injection.cancel();
        EXPECT_EQ(thread.IsRunning(), 0U);
        EXPECT_EQ(thread.GetStatus(), 0U);
        ASSERT_EQ(thread.Begin(&job), 0) << "usable after the refusal";
        thread.Join();
        EXPECT_EQ(thread.GetThreadReturnCode(), 6);
      }
      EXPECT_EQ(injection.live(), before);
    }
  }
}

}  // namespace
