// Stand-in thread class on the system's threads: Win32 threads on Windows,
// pthreads elsewhere. It needs no C++ runtime library beyond what the
// compiler emits inline: the object's state comes from malloc, and nothing
// throws.
//
// A run: Begin claims the state for the new thread (status running, a fresh
// id), creates the thread, stores its handle and only then lets the thread
// call the function (`handleStored`), so that a function that destroys its
// own object finds the handle in place. The started thread writes the return
// code and then the status; the driving thread joins it.
//
// End and the run's own finish decide the return code together, each under
// `finishLock`: End either finds the run going and leaves its request, which
// the finish then takes, or finds it finished and writes the code itself.
// There is no moment between the finish reading the request and publishing
// its code at which End could slip in unseen.
#include "VyxThreads.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "VyxStandInLock.h"
#include "VyxStandInSystem.h"
#include "VyxThreadsSeam.h"

namespace {

constexpr unsigned int statusIdle = 0;
constexpr unsigned int statusRunning = 1;
constexpr unsigned int statusFinished = 2;

std::atomic<unsigned int> lastThreadId{0};

// Held by End and by a run's finish while they settle the return code. One for
// every object: each holds it for a few instructions, and it allocates nothing.
VyxStandInLock finishLock;

}  // namespace

struct VyxThreads::State {
  // Null when the seam refuses it or malloc has nothing left.
  static State* Make() {
    if constexpr (VyxThreadsSeam::built) {
      if (VyxThreadsSeam::AllocationRefused()) {
        return nullptr;
      }
    }
    void* const memory = std::malloc(sizeof(State));  // NOLINT(cppcoreguidelines-no-malloc)
    if (memory == nullptr) {
      return nullptr;
    }
    if constexpr (VyxThreadsSeam::built) {
      VyxThreadsSeam::StateMade();
    }
    return ::new (memory) State();
  }

  static void Free(State* state) {
    state->~State();
    std::free(state);  // NOLINT(cppcoreguidelines-no-malloc)
    if constexpr (VyxThreadsSeam::built) {
      VyxThreadsSeam::StateFreed();
    }
  }

  bool OnOwnThread() const {
#ifdef _WIN32
    return joinable && GetCurrentThreadId() == nativeId;
#else
    return joinable && pthread_equal(pthread_self(), native) != 0;
#endif
  }

  // Waits for the started thread unless it is the calling one, and collects it.
  void JoinIfJoinable() {
    if (!joinable || OnOwnThread()) {
      return;
    }
#ifdef _WIN32
    WaitForSingleObject(native, INFINITE);
    CloseHandle(native);
#else
    pthread_join(native, nullptr);
#endif
    joinable = false;
  }

  // Lets the started thread go: it ends on its own.
  void LetGo() {
#ifdef _WIN32
    CloseHandle(native);
#else
    pthread_detach(native);
#endif
    joinable = false;
  }

  // On the started thread: waits for Begin to store the handle, runs the
  // function, then publishes its result, or frees the state when the function
  // destroyed the object.
  void RunStarted() {
    while (!handleStored.load(std::memory_order_acquire)) {
      VyxStandInYield();
    }
    int code = -1;
    try {
      code = runFunction(runArgument);
    } catch (...) {  // NOLINT(bugprone-empty-catch): an escaping exception ends the run with -1
    }
    if (orphaned) {
      Free(this);
      return;
    }
    const VyxStandInGuard guard(finishLock);
    returnCode = endRequested.load() ? endCode.load() : code;
    status = statusFinished;
  }

#ifdef _WIN32
  static DWORD WINAPI Start(LPVOID state) {
    static_cast<State*>(state)->RunStarted();
    return 0;
  }
#else
  static void* Start(void* state) {
    static_cast<State*>(state)->RunStarted();
    return nullptr;
  }
#endif

  // Creates the thread; false when the system (or the seam) refuses it.
  bool Create() {
    if constexpr (VyxThreadsSeam::built) {
      if (VyxThreadsSeam::AllocationRefused()) {
        return false;
      }
    }
    handleStored.store(false, std::memory_order_relaxed);
#ifdef _WIN32
    native = CreateThread(nullptr, 0, Start, this, 0, &nativeId);
    if (native == nullptr) {
      return false;
    }
#else
    if (pthread_create(&native, nullptr, Start, this) != 0) {
      return false;
    }
#endif
    joinable = true;
    handleStored.store(true, std::memory_order_release);
    return true;
  }

  ThreadFunction function = nullptr;  // what Begin and Run call
  // The run's function and argument, fixed before its thread starts.
  ThreadFunction runFunction = nullptr;
  void* runArgument = nullptr;
#ifdef _WIN32
  HANDLE native = nullptr;  // the started thread, until joined or let go
  DWORD nativeId = 0;       // its system id, to tell it from the caller
#else
  pthread_t native{};  // the started thread, until joined or let go
#endif
  bool joinable = false;                  // native is a thread not yet joined or let go
  std::atomic<bool> handleStored{false};  // Begin is done with the state; the function may run
  std::atomic<unsigned int> status{statusIdle};
  std::atomic<int> returnCode{0};
  std::atomic<bool> endRequested{false};  // End was called during the run (under finishLock)
  std::atomic<int> endCode{0};            // the code End asked for (under finishLock)
  unsigned int threadId = 0;              // id of the thread last begun, 0 before
  // The object was destroyed by its own thread function: the thread, let go,
  // frees this state when the function returns. Written and read by that thread.
  bool orphaned = false;
};

VyxThreads::VyxThreads(const char* name, void* argument, int first, int second, int third)
    : _State(State::Make()), _Arguments{name, argument, first, second, third} {}

VyxThreads::VyxThreads(const VyxThreads& other)
    : _State(State::Make()), _Arguments(other._Arguments) {
  if (_State != nullptr && other._State != nullptr) {
    _State->function = other._State->function;
  }
}

VyxThreads& VyxThreads::operator=(const VyxThreads& other) {
  if (this != &other && _State != nullptr) {
    _Arguments = other._Arguments;
    _State->function = other._State != nullptr ? other._State->function : nullptr;
  }
  return *this;
}

VyxThreads::~VyxThreads() {
  State* const state = _State;
  if (state == nullptr) {
    return;
  }
  if (state->OnOwnThread()) {
    // Destroyed from its own thread function: the thread cannot wait for
    // itself. It is let go and frees the state once the function returns.
    state->LetGo();
    state->orphaned = true;
    return;
  }
  state->JoinIfJoinable();
  State::Free(state);
}

int VyxThreads::Run(std::uint64_t value) {
  if (_State == nullptr || _State->function == nullptr) {
    return -1;
  }
  return _State->function(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

int VyxThreads::Begin(void* argument) {
  if (_State == nullptr) {
    return -1;
  }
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
  state.runFunction = state.function;
  state.runArgument = argument;
  if (!state.Create()) {
    state.threadId = previousId;
    state.status = statusIdle;
    return -1;
  }
  return 0;
}

int VyxThreads::SetFunction(ThreadFunction function) {
  if (_State == nullptr) {
    return -1;
  }
  _State->function = function;
  return 0;
}

void VyxThreads::Join() {
  if (_State != nullptr) {
    _State->JoinIfJoinable();
  }
}

void VyxThreads::End(int code) {
  if (_State == nullptr) {
    return;
  }
  State& state = *_State;
  const VyxStandInGuard guard(finishLock);
  if (state.status.load() == statusRunning) {
    state.endCode = code;
    state.endRequested = true;
  } else {
    state.returnCode = code;
  }
}

void VyxThreads::Kill(int code) {
  if (_State == nullptr) {
    return;
  }
  _State->JoinIfJoinable();
  _State->returnCode = code;
}

unsigned int VyxThreads::IsRunning() {
  return _State != nullptr && _State->status.load() == statusRunning ? 1U : 0U;
}

unsigned int VyxThreads::GetStatus() {
  return _State != nullptr ? _State->status.load() : statusIdle;
}

unsigned int VyxThreads::GetThreadId() {
  return _State != nullptr ? _State->threadId : 0U;
}

int VyxThreads::GetThreadReturnCode() {
  return _State != nullptr ? _State->returnCode.load() : 0;
}

void VyxThreads::EmitTrace(char* /*text*/) {}
