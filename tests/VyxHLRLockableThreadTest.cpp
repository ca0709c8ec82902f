// The lockable thread over the stand-in thread library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

using Arguments = VyxThreadsTestAccess::Arguments;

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
    ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(thread),
                    {nullptr, nullptr, -1, 0, 0});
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
    ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(braced),
                    {nullptr, nullptr, -1, 0, 0});
    ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(aggregate.thread),
                    {nullptr, nullptr, -1, 0, 0});
    EXPECT_EQ(aggregate.jobs, 0);
  }
  {
    SCOPED_TRACE("(text, pointer, 3, 7)");
    const VyxHLRLockableThread thread(name, &payload, 3, 7);
    ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(thread), {name, &payload, 3, 7, 0});
  }
}

TEST(VyxHLRLockableThreadTest, CopiesTakeTheSourcesConfigurationAndAssignmentReturnsTheTarget) {
  int payload = 0;
  VyxHLRLockableThread source("source", &payload, 3, 7);
  source.SetFunction(DoubleAfterGate);

  VyxHLRLockableThread copy(source);
  ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(copy), {"source", &payload, 3, 7, 0});

  VyxHLRLockableThread target("target", nullptr, 1, 2);
  VyxHLRLockableThread& result = (target = source);
  EXPECT_EQ(&result, &target);
  ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(target),
                  {"source", &payload, 3, 7, 0});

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

// Everything a thread without its state answers: an idle thread that was
// never begun, on which nothing starts and nothing is recorded.
void ExpectStateless(VyxThreads& thread) {
  Job job;
  const auto jobWord = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&job));
  EXPECT_FALSE(VyxThreadsTestAccess::HasState(thread));
  EXPECT_EQ(thread.SetFunction(DoubleAfterGate), -1);
  EXPECT_EQ(thread.Begin(&job), -1);
  EXPECT_EQ(thread.Run(jobWord), -1);
  thread.Join();
  thread.End(11);
  thread.Kill(13);
  char trace[] = "trace";
  thread.EmitTrace(trace);
  EXPECT_EQ(thread.IsRunning(), 0U);
  EXPECT_EQ(thread.GetStatus(), 0U);
  EXPECT_EQ(thread.GetThreadId(), 0U);
  EXPECT_EQ(thread.GetThreadReturnCode(), 0);
  EXPECT_FALSE(job.finished);
}

// Lifts any refusal of the thread library's seam on leaving its scope.
class RefusalsOff {
public:
  RefusalsOff() = default;
  RefusalsOff(const RefusalsOff&) = delete;
  RefusalsOff& operator=(const RefusalsOff&) = delete;
  ~RefusalsOff() { VyxSysMultiThreadingTestSupport::RefuseNoAllocation(); }
};

// Refused allocations inside the thread library while constructing, copying
// or starting (the library's own seam, which reaches them in a Windows DLL as
// on ELF platforms): nothing throws; the object is made without its state and
// answers as an idle thread, or Begin gives -1 and stays usable; nothing is
// left allocated.
TEST(VyxHLRLockableThreadTest, RefusedAllocationsLeaveAnIdleThreadAndNothingBehind) {
  namespace seam = VyxSysMultiThreadingTestSupport;
  const RefusalsOff refusalsOff;
  int payload = 0;
  {
    SCOPED_TRACE("construction");
    const std::uint64_t before = seam::LiveStates();
    seam::RefuseNthAllocation(1);
    {
      VyxHLRLockableThread thread("worker", &payload, 3, 7);
      seam::RefuseNoAllocation();
      EXPECT_EQ(seam::LiveStates(), before);
      ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(thread),
                      {"worker", &payload, 3, 7, 0});
      ExpectStateless(thread);

      // Assigned to, it keeps its own arguments: it has no state to take a
      // function into. Assigned from, it gives its arguments and no function.
      const VyxHLRLockableThread source("source", nullptr, 1, 2);
      thread = source;
      ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(thread),
                      {"worker", &payload, 3, 7, 0});
      VyxHLRLockableThread target("target");
      target.SetFunction(DoubleAfterGate);
      target = thread;
      ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(target),
                      {"worker", &payload, 3, 7, 0});
      EXPECT_EQ(target.Begin(&payload), -1) << "the stateless source had no function";

      // A copy of it has its own state, the arguments, and no function.
      VyxHLRLockableThread copy(thread);
      EXPECT_TRUE(VyxThreadsTestAccess::HasState(copy));
      EXPECT_EQ(copy.Begin(&payload), -1);
    }
    EXPECT_EQ(seam::LiveStates(), before);
  }
  {
    SCOPED_TRACE("copy construction");
    VyxHLRLockableThread source("source", &payload, 3, 7);
    source.SetFunction(DoubleAfterGate);
    const std::uint64_t before = seam::LiveStates();
    seam::RefuseNthAllocation(1);
    {
      VyxHLRLockableThread copy(source);
      seam::RefuseNoAllocation();
      EXPECT_EQ(seam::LiveStates(), before) << "only the source's own";
      ExpectArguments(VyxThreadsTestAccess::ConstructionArguments(copy),
                      {"source", &payload, 3, 7, 0});
      ExpectStateless(copy);
    }
    EXPECT_EQ(seam::LiveStates(), before);
    EXPECT_TRUE(VyxThreadsTestAccess::HasState(source));
  }
  {
    SCOPED_TRACE("Begin");
    const std::uint64_t before = seam::LiveStates();
    {
      VyxHLRLockableThread thread("worker");
      thread.SetFunction(DoubleAfterGate);
      Job job;
      job.input = 3;
      // The first run finishes, so that the refused one starts from "finished".
      ASSERT_EQ(thread.Begin(&job), 0);
      thread.Join();
      const unsigned int firstId = thread.GetThreadId();
      seam::RefuseNthAllocation(1);
      EXPECT_EQ(thread.Begin(&job), -1);
      seam::RefuseNoAllocation();
      EXPECT_EQ(thread.IsRunning(), 0U);
      EXPECT_EQ(thread.GetStatus(), 0U);
      EXPECT_EQ(thread.GetThreadId(), firstId) << "no id for a thread that never ran";
      job.input = 4;
      ASSERT_EQ(thread.Begin(&job), 0) << "usable after the refusal";
      thread.Join();
      EXPECT_EQ(thread.GetThreadReturnCode(), 8);
    }
    EXPECT_EQ(seam::LiveStates(), before);
  }
}

#ifndef _WIN32
// The thread library takes nothing from the global operator new (its state
// comes from malloc, its threads from the system): with every allocation of
// a test program's operator new refused, a thread is still made, copied,
// started and joined.
TEST(VyxHLRLockableThreadTest, NeedsNothingOfTheGlobalOperatorNew) {
  const VyxTestAllocator::FaultPlanGuard faults;
  Job job;
  job.input = 6;
  VyxTestAllocator::FailFrom(1);
  VyxHLRLockableThread thread("worker");
  thread.SetFunction(DoubleAfterGate);
  VyxHLRLockableThread copy(thread);
  const int begun = copy.Begin(&job);
  copy.Join();
  const std::uint64_t seen = VyxTestAllocator::SeenSinceFaultPlan();
  VyxTestAllocator::CancelFaults();
  EXPECT_EQ(seen, 0U);
  ASSERT_EQ(begun, 0);
  EXPECT_EQ(copy.GetThreadReturnCode(), 12);
}
#endif

}  // namespace
