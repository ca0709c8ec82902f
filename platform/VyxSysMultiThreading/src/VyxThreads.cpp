// Stand-in thread class on std::thread.
#include "VyxThreads.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "VyxSysMultiThreadingTestSupport.h"

namespace {

constexpr unsigned int statusIdle = 0;
constexpr unsigned int statusRunning = 1;
constexpr unsigned int statusFinished = 2;

std::atomic<unsigned int> lastThreadId{0};

// The test seam: the allocations counted, the number of the one to refuse,
// and the per-object states alive.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> refusedAllocation{0};  // 0: none; else the count that is refused
std::atomic<std::uint64_t> liveStates{0};

// Called before each allocation the library makes on its own behalf.
void CountAllocation() {
  const std::uint64_t number = ++allocations;
  if (number == refusedAllocation.load()) {
    throw std::bad_alloc();
  }
}

}  // namespace

struct VyxThreads::State {
  State() { ++liveStates; }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { --liveStates; }

  // The allocation is counted, and may be refused, before it is made.
  static State* Make() {
    CountAllocation();
    return new State();
  }

  ThreadFunction function = nullptr;  // what Begin and Run call
  std::thread thread;                 // the started thread; joinable until joined or let go
  // Held by Begin until `thread` and the id are in place; the started thread
  // takes it before it calls the function.
  std::mutex starting;
  // Written by the started thread, read by the driving one.
  std::atomic<unsigned int> status{statusIdle};
  std::atomic<int> returnCode{0};
  std::atomic<bool> endRequested{false};  // End was called during the run
  std::atomic<int> endCode{0};            // the code End asked for
  unsigned int threadId = 0;              // id of the thread last begun, 0 before
  // The object was destroyed by its own thread function: the thread, let go,
  // frees this state when the function returns. Written and read by that thread.
  bool orphaned = false;

  void JoinIfJoinable() {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    }
  }
};

VyxThreads::VyxThreads(const char* name, void* argument, int first, int second, int third)
    : _State(State::Make()), _Arguments{name, argument, first, second, third} {}

VyxThreads::VyxThreads(const VyxThreads& other)
    : _State(State::Make()), _Arguments(other._Arguments) {
  _State->function = other._State->function;
}

VyxThreads& VyxThreads::operator=(const VyxThreads& other) {
  if (this != &other) {
    _Arguments = other._Arguments;
    _State->function = other._State->function;
  }
  return *this;
}

VyxThreads::~VyxThreads() {
  State* const state = _State;
  if (state->thread.joinable() && state->thread.get_id() == std::this_thread::get_id()) {
    // Destroyed from its own thread function: the thread cannot wait for
    // itself. It is let go and frees the state once the function returns.
    state->thread.detach();
    state->orphaned = true;
    return;
  }
  state->JoinIfJoinable();
  delete state;
}

int VyxThreads::Run(std::uint64_t value) {
  ThreadFunction function = _State->function;
  if (function == nullptr) {
    return -1;
  }
  return function(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

int VyxThreads::Begin(void* argument) {
  State& state = *_State;
  if (state.function == nullptr || state.status.load() == statusRunning) {
    return -1;
  }
  state.JoinIfJoinable();  // the previous run has finished; collect it
  state.endRequested = false;
  state.returnCode = 0;
  state.status = statusRunning;
  const unsigned int previousId = state.threadId;
  // The id is in place before the function can run: it may ask for it.
  state.threadId = ++lastThreadId;
  const ThreadFunction function = state.function;
  State* const running = &state;
  try {
    std::unique_lock<std::mutex> starting(state.starting);
    CountAllocation();  // the thread's own state
    state.thread = std::thread([running, function, argument] {
      // Begin is done with the state once it lets go of `starting`; the
      // function may then destroy the object.
      running->starting.lock();
      running->starting.unlock();
      int code = -1;
      try {
        code = function(argument);
      } catch (...) {  // NOLINT(bugprone-empty-catch): an escaping exception ends the run
      }
      if (running->orphaned) {
        delete running;
        return;
      }
      running->returnCode = running->endRequested.load() ? running->endCode.load() : code;
      running->status = statusFinished;
    });
  } catch (...) {
    state.threadId = previousId;
    state.status = statusIdle;
    throw;
  }
  return 0;
}

int VyxThreads::SetFunction(ThreadFunction function) {
  _State->function = function;
  return 0;
}

void VyxThreads::Join() {
  _State->JoinIfJoinable();
}

void VyxThreads::End(int code) {
  State& state = *_State;
  state.endCode = code;
  state.endRequested = true;
  if (state.status.load() != statusRunning) {
    state.returnCode = code;
  }
}

void VyxThreads::Kill(int code) {
  _State->JoinIfJoinable();
  _State->returnCode = code;
}

unsigned int VyxThreads::IsRunning() {
  return _State->status.load() == statusRunning ? 1U : 0U;
}

unsigned int VyxThreads::GetStatus() {
  return _State->status.load();
}

unsigned int VyxThreads::GetThreadId() {
  return _State->threadId;
}

int VyxThreads::GetThreadReturnCode() {
  return _State->returnCode.load();
}

void VyxThreads::EmitTrace(char* /*text*/) {}

VyxThreads::ConstructionArguments VyxThreads::GetConstructionArguments() const {
  return _Arguments;
}

namespace VyxSysMultiThreadingTestSupport {

void RefuseNthAllocation(std::uint64_t n) {
  refusedAllocation = n == 0 ? 0 : allocations.load() + n;
}

void RefuseNoAllocation() {
  refusedAllocation = 0;
}

std::uint64_t LiveStates() {
  return liveStates.load();
}

}  // namespace VyxSysMultiThreadingTestSupport
