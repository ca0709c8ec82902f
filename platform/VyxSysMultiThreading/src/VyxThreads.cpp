// Stand-in thread class on the system's threads: Win32 threads on Windows,
// pthreads elsewhere. It needs no C++ runtime library beyond what the
// compiler emits inline: the object's state comes from malloc, and nothing
// throws.
//
// A run: Begin claims the state for the new thread (status running, a fresh
// id), creates the thread, stores its handle and only then lets the thread
// call the function (`_HandleStored`), so that a function that destroys its
// own object finds the handle in place. The started thread writes the return
// code and then the status; the driving thread joins it.
#include "VyxThreads.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

#include "VyxThreadsSeam.h"

namespace {

constexpr unsigned int statusIdle = 0;
constexpr unsigned int statusRunning = 1;
constexpr unsigned int statusFinished = 2;

std::atomic<unsigned int> lastThreadId{0};

void LetOthersRun() {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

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
    return _Joinable && GetCurrentThreadId() == _NativeId;
#else
    return _Joinable && pthread_equal(pthread_self(), _Native) != 0;
#endif
  }

  // Waits for the started thread unless it is the calling one, and collects it.
  void JoinIfJoinable() {
    if (!_Joinable || OnOwnThread()) {
      return;
    }
#ifdef _WIN32
    WaitForSingleObject(_Native, INFINITE);
    CloseHandle(_Native);
#else
    pthread_join(_Native, nullptr);
#endif
    _Joinable = false;
  }

  // Lets the started thread go: it ends on its own.
  void LetGo() {
#ifdef _WIN32
    CloseHandle(_Native);
#else
    pthread_detach(_Native);
#endif
    _Joinable = false;
  }

  // On the started thread: waits for Begin to store the handle, runs the
  // function, then publishes its result, or frees the state when the function
  // destroyed the object.
  void RunStarted() {
    while (!_HandleStored.load(std::memory_order_acquire)) {
      LetOthersRun();
    }
    int code = -1;
    try {
      code = _RunFunction(_RunArgument);
    } catch (...) {  // NOLINT(bugprone-empty-catch): an escaping exception ends the run with -1
    }
    if (_Orphaned) {
      Free(this);
      return;
    }
    _ReturnCode = _EndRequested.load() ? _EndCode.load() : code;
    _Status = statusFinished;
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
    _HandleStored.store(false, std::memory_order_relaxed);
#ifdef _WIN32
    _Native = CreateThread(nullptr, 0, Start, this, 0, &_NativeId);
    if (_Native == nullptr) {
      return false;
    }
#else
    if (pthread_create(&_Native, nullptr, Start, this) != 0) {
      return false;
    }
#endif
    _Joinable = true;
    _HandleStored.store(true, std::memory_order_release);
    return true;
  }

  ThreadFunction _Function = nullptr;  // what Begin and Run call
  // The run's function and argument, fixed before its thread starts.
  ThreadFunction _RunFunction = nullptr;
  void* _RunArgument = nullptr;
#ifdef _WIN32
  HANDLE _Native = nullptr;  // the started thread, until joined or let go
  DWORD _NativeId = 0;       // its system id, to tell it from the caller
#else
  pthread_t _Native{};  // the started thread, until joined or let go
#endif
  bool _Joinable = false;                  // _Native is a thread not yet joined or let go
  std::atomic<bool> _HandleStored{false};  // Begin is done with the state; the function may run
  std::atomic<unsigned int> _Status{statusIdle};
  std::atomic<int> _ReturnCode{0};
  std::atomic<bool> _EndRequested{false};  // End was called during the run
  std::atomic<int> _EndCode{0};            // the code End asked for
  unsigned int _ThreadId = 0;              // id of the thread last begun, 0 before
  // The object was destroyed by its own thread function: the thread, let go,
  // frees this state when the function returns. Written and read by that thread.
  bool _Orphaned = false;
};

VyxThreads::VyxThreads(const char* name, void* argument, int first, int second, int third)
    : _State(State::Make()), _Arguments{name, argument, first, second, third} {}

VyxThreads::VyxThreads(const VyxThreads& other)
    : _State(State::Make()), _Arguments(other._Arguments) {
  if (_State != nullptr && other._State != nullptr) {
    _State->_Function = other._State->_Function;
  }
}

VyxThreads& VyxThreads::operator=(const VyxThreads& other) {
  if (this != &other && _State != nullptr) {
    _Arguments = other._Arguments;
    _State->_Function = other._State != nullptr ? other._State->_Function : nullptr;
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
    state->_Orphaned = true;
    return;
  }
  state->JoinIfJoinable();
  State::Free(state);
}

int VyxThreads::Run(std::uint64_t value) {
  if (_State == nullptr || _State->_Function == nullptr) {
    return -1;
  }
  return _State->_Function(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

int VyxThreads::Begin(void* argument) {
  if (_State == nullptr) {
    return -1;
  }
  State& state = *_State;
  if (state._Function == nullptr || state._Status.load() == statusRunning) {
    return -1;
  }
  state.JoinIfJoinable();  // the previous run has finished; collect it
  state._EndRequested = false;
  state._ReturnCode = 0;
  state._Status = statusRunning;
  const unsigned int previousId = state._ThreadId;
  // The id is in place before the function can run: it may ask for it.
  state._ThreadId = ++lastThreadId;
  state._RunFunction = state._Function;
  state._RunArgument = argument;
  if (!state.Create()) {
    state._ThreadId = previousId;
    state._Status = statusIdle;
    return -1;
  }
  return 0;
}

int VyxThreads::SetFunction(ThreadFunction function) {
  if (_State == nullptr) {
    return -1;
  }
  _State->_Function = function;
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
  state._EndCode = code;
  state._EndRequested = true;
  if (state._Status.load() != statusRunning) {
    state._ReturnCode = code;
  }
}

void VyxThreads::Kill(int code) {
  if (_State == nullptr) {
    return;
  }
  _State->JoinIfJoinable();
  _State->_ReturnCode = code;
}

unsigned int VyxThreads::IsRunning() {
  return _State != nullptr && _State->_Status.load() == statusRunning ? 1U : 0U;
}

unsigned int VyxThreads::GetStatus() {
  return _State != nullptr ? _State->_Status.load() : statusIdle;
}

unsigned int VyxThreads::GetThreadId() {
  return _State != nullptr ? _State->_ThreadId : 0U;
}

int VyxThreads::GetThreadReturnCode() {
  return _State != nullptr ? _State->_ReturnCode.load() : 0;
}

void VyxThreads::EmitTrace(char* /*text*/) {}
