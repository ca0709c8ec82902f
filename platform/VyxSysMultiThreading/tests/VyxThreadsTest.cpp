// The stand-in thread library on its own, as the module's lockable thread
// inherits it: a thread function sees its own id and may delete its own
// object, a copy of a running thread starts idle, and End's code is the run's
// return code however End and the function's return interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "VyxSysMultiThreadingTestSupport.h"
#include "VyxThreads.h"

namespace {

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
TEST(VyxThreadsTest, AThreadFunctionSeesItsOwnId) {
  VyxThreads thread("self-naming", nullptr, -1, 0, 0);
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
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, deleted as itself
class Worker final : public VyxThreads {
public:
  explicit Worker(const char* name) : VyxThreads(name, nullptr, -1, 0, 0) {}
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
TEST(VyxThreadsTest, AThreadFunctionMayDeleteItsOwnObject) {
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

// A thread function held until its gate opens.
int WaitForGate(void* argument) {
  const std::atomic<bool>& gate = *static_cast<const std::atomic<bool>*>(argument);
  while (!gate.load()) {
    std::this_thread::yield();
  }
  return 0;
}

TEST(VyxThreadsTest, CopyOfARunningThreadStartsIdle) {
  VyxThreads running("worker", nullptr, -1, 0, 0);
  std::atomic<bool> gate{false};
  running.SetFunction(WaitForGate);
  ASSERT_EQ(running.Begin(&gate), 0);

  VyxThreads copy(running);
  EXPECT_EQ(copy.IsRunning(), 0U);
  EXPECT_EQ(copy.GetStatus(), 0U);
  EXPECT_EQ(copy.GetThreadId(), 0U);

  gate = true;
  running.Join();
}

// A run that ends as soon as it is let go, so that End meets its return.
struct Finishing {
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
};

constexpr int functionCode = 5;
constexpr int endCode = 9;

int FinishWhenReleased(void* argument) {
  Finishing& run = *static_cast<Finishing*>(argument);
  run.started = true;
  while (!run.released.load()) {
  }
  return functionCode;
}

// Regression: End read the status while the thread, which had already read
// "no end requested", was about to store its function's code, and that code
// won. The window is a few instructions wide: each run releases its function
// and calls End after a delay that steps through the time the thread takes to
// return, so that some runs land in it. On the old code each of 60 series of
// 2,000 runs lost the code, 19 to 162 times, the first time by run 267 at
// the latest (by run 64 in 50 of them). The runs stop at the deadline, which
// only keeps a slow machine (ThreadSanitizer, Wine) from taking long;
// VYX_END_RACE_RUNS asks for another number of runs, to measure.
TEST(VyxThreadsTest, EndRacingTheFunctionsReturnAlwaysWins) {
  int runs = 2000;
  if (const char* asked = std::getenv("VYX_END_RACE_RUNS")) {
    runs = static_cast<int>(std::strtol(asked, nullptr, 10));
  }
  constexpr int delaySteps = 64;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  VyxThreads thread("ending", nullptr, -1, 0, 0);
  thread.SetFunction(FinishWhenReleased);
  int made = 0;
  int lost = 0;
  int firstLost = -1;
  std::atomic<int> spin{0};
  for (; made < runs && std::chrono::steady_clock::now() < deadline; ++made) {
    Finishing run;
    ASSERT_EQ(thread.Begin(&run), 0);
    while (!run.started.load()) {
    }
    run.released = true;
    for (int step = 0; step < made % delaySteps; ++step) {
      spin.store(step, std::memory_order_relaxed);
    }
    thread.End(endCode);
    thread.Join();
    if (thread.GetThreadReturnCode() != endCode) {
      ++lost;
      firstLost = firstLost < 0 ? made : firstLost;
    }
  }
  EXPECT_EQ(lost, 0) << "End's code lost in " << lost << " of " << made << " runs, first in run "
                     << firstLost;
  EXPECT_GE(made, runs / 10) << "too few runs before the deadline to show a loss";
}

}  // namespace
