// The lockable thread over the stand-in thread library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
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

// A thread function that asks its own object for its id, as a worker naming
// itself in a trace would.
struct OwnId {
  VyxThreads* thread = nullptr;
  unsigned int seen = 0;
};

int RecordOwnId(void* argument) {
  OwnId& own = *static_cast<OwnId*>(argument);
  own.seen = own.thread->GetThreadId();
  return 0;
}

// Regression: the id was written after the thread had started, so a function
// that asked at once mostly saw 0 (ThreadSanitizer reports the race). Several
// runs, each on a fresh thread, give a late write every chance to show.
TEST(VyxHLRLockableThreadTest, AThreadFunctionSeesItsOwnId) {
  VyxHLRLockableThread thread("self-naming");
  OwnId own;
  own.thread = &thread;
  thread.SetFunction(RecordOwnId);
  unsigned int previous = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    own.seen = 0;
    ASSERT_EQ(thread.Begin(&own), 0);
    thread.Join();
    EXPECT_NE(own.seen, 0U);
    EXPECT_EQ(own.seen, thread.GetThreadId());
    EXPECT_NE(own.seen, previous) << "each run has an id of its own";
    previous = own.seen;
  }
}

// A thread function that deletes the object that runs it, as a fire-and-forget
// worker does when it is done. The object's class is final: deleting it
// through its own type is then sound without a virtual destructor.
class Worker final : public VyxHLRLockableThread {
public:
  using VyxHLRLockableThread::VyxHLRLockableThread;
};

struct SelfDeleting {
  Worker* thread = nullptr;
  unsigned int idSeen = 0;
  std::atomic<bool> deleted{false};
};

int DeleteOwnObject(void* argument) {
  SelfDeleting& job = *static_cast<SelfDeleting*>(argument);
  job.idSeen = job.thread->GetThreadId();
  delete job.thread;
  job.deleted = true;
  return 7;
}

// Regression: the destructor could not join its own thread and left a joinable
// std::thread behind, which terminated the process. Now the thread is let go
// and frees the object's state itself when the function returns.
TEST(VyxHLRLockableThreadTest, AThreadFunctionMayDeleteItsOwnObject) {
  namespace seam = VyxSysMultiThreadingTestSupport;
  const std::uint64_t statesBefore = seam::LiveStates();
  SelfDeleting job;
  job.thread = new Worker("self-deleting");
  job.thread->SetFunction(DeleteOwnObject);
  ASSERT_EQ(job.thread->Begin(&job), 0);
  // Nothing to join: the state's release shows that the thread got past the
  // function. The deadline only keeps a lost thread from hanging the suite.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (seam::LiveStates() != statesBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(seam::LiveStates(), statesBefore) << "the let-go thread frees the state";
  EXPECT_TRUE(job.deleted);
  EXPECT_NE(job.idSeen, 0U) << "the function saw its own id";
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

TEST(VyxHLRLockableThreadTest, CopyOfARunningThreadStartsIdle) {
  VyxHLRLockableThread running("worker");
  Job job;
  job.gate = false;
  running.SetFunction(DoubleAfterGate);
  ASSERT_EQ(running.Begin(&job), 0);

  VyxHLRLockableThread copy(running);
  EXPECT_EQ(copy.IsRunning(), 0U);
  EXPECT_EQ(copy.GetStatus(), 0U);
  EXPECT_EQ(copy.GetThreadId(), 0U);

  job.gate = true;
  running.Join();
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

// Begin refused once (`refuse` arms the refusal, `cancel` lifts it): the
// thread stays idle, and the next Begin runs the function to its end.
template <class Refuse, class Cancel>
void ExpectRefusedBeginLeavesTheThreadUsable(Refuse refuse, Cancel cancel) {
  VyxHLRLockableThread thread("worker");
  thread.SetFunction(DoubleAfterGate);
  Job job;
  job.input = 3;
  refuse();
  EXPECT_THROW(thread.Begin(&job), std::bad_alloc);
  cancel();
  EXPECT_EQ(thread.IsRunning(), 0U);
  EXPECT_EQ(thread.GetStatus(), 0U);
  ASSERT_EQ(thread.Begin(&job), 0) << "usable after the refusal";
  thread.Join();
  EXPECT_EQ(thread.GetThreadReturnCode(), 6);
}

// The same refusals made by the thread library itself, so that they reach its
// allocations on every platform (a test program's operator new does not reach
// into a Windows DLL). The library's per-object states come back to the count
// before, and a refused start leaves the thread idle and usable.
TEST(VyxHLRLockableThreadTest, RefusalsInsideTheThreadLibraryLeaveNothingBehind) {
  namespace seam = VyxSysMultiThreadingTestSupport;
  struct RefusalsOff {
    RefusalsOff(const RefusalsOff&) = delete;
    RefusalsOff& operator=(const RefusalsOff&) = delete;
    RefusalsOff() = default;
    ~RefusalsOff() { seam::RefuseNoAllocation(); }
  } const refusalsOff;
  const std::uint64_t statesBefore = seam::LiveStates();
  {
    SCOPED_TRACE("construction");
    seam::RefuseNthAllocation(1);
    EXPECT_THROW(VyxHLRLockableThread thread("worker"), std::bad_alloc);
    EXPECT_EQ(seam::LiveStates(), statesBefore);
  }
  {
    SCOPED_TRACE("copy construction");
    const VyxHLRLockableThread source("worker");
    seam::RefuseNthAllocation(1);
    EXPECT_THROW(VyxHLRLockableThread copy(source), std::bad_alloc);
    EXPECT_EQ(seam::LiveStates(), statesBefore + 1) << "the source's own";
  }
  {
    SCOPED_TRACE("Begin");
    ExpectRefusedBeginLeavesTheThreadUsable([] { seam::RefuseNthAllocation(1); },
                                            [] { seam::RefuseNoAllocation(); });
  }
  EXPECT_EQ(seam::LiveStates(), statesBefore);
}

// Refused allocations while constructing or starting, made by the global
// operator new, which also reaches what std::thread allocates: the object is
// either not made or stays idle and usable, and nothing is left allocated.
// Where modules are DLLs that operator new does not reach them; the test above
// covers the library's own allocations there.
#ifndef _WIN32
TEST(VyxHLRLockableThreadTest, RefusedAllocationsLeaveNothingBehind) {
  const VyxTestAllocator::FaultPlanGuard faults;
  {
    SCOPED_TRACE("construction");
    const VyxTestAllocator::Scope allocations;
    VyxTestAllocator::FailNth(1);
    EXPECT_THROW(VyxHLRLockableThread thread("worker"), std::bad_alloc);
    VyxTestAllocator::CancelFaults();
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
  {
    SCOPED_TRACE("copy construction");
    const VyxHLRLockableThread source("worker");
    const VyxTestAllocator::Scope allocations;
    VyxTestAllocator::FailNth(1);
    EXPECT_THROW(VyxHLRLockableThread copy(source), std::bad_alloc);
    VyxTestAllocator::CancelFaults();
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
  {
    SCOPED_TRACE("Begin");
    const VyxTestAllocator::Scope allocations;
    ExpectRefusedBeginLeavesTheThreadUsable([] { VyxTestAllocator::FailNth(1); },
                                            [] { VyxTestAllocator::CancelFaults(); });
    EXPECT_EQ(allocations.Delta().liveAllocations, 0);
  }
}
#endif

}  // namespace
