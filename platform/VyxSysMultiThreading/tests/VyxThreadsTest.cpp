// The stand-in thread library on its own, as the module's lockable thread
// inherits it: a thread function sees its own id and may delete its own
// object, and a copy of a running thread starts idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

}  // namespace
