// Stand-in geometry kernel: errors, null reports, pooled and temporary memory,
// debug settings, and the test-support surface that observes them.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "VyxError.h"
#include "VyxMathDebug.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"

struct VyxQelNewMetaBloc {
  const char* name;
};

namespace {

using namespace VyxMathTestSupport;

// Fault countdown: 0 is off; n > 0 means the n-th request from now fails.
struct FaultPlan {
  std::uint64_t countdown = 0;
  bool failFromThenOn = false;
  bool failing = false;

  bool NextFails() {
    if (failing) {
      return true;
    }
    if (countdown == 0) {
      return false;
    }
    if (--countdown != 0) {
      return false;
    }
    failing = failFromThenOn;
    return true;
  }
};

struct KernelState {
  std::mutex lock;
  bool recording = true;

  std::atomic<std::uint64_t> nullReports{0};
  std::uint64_t raises = 0;
  std::uint64_t throwMisuse = 0;
  RaiseRecord lastRaise{false, 0, nullptr, 0, 0};

  FaultPlan arrayFaults;
  std::vector<ArrayEvent> arrayEvents;
  std::unordered_map<const double*, std::uint64_t> liveArrays;
  std::uint64_t arrayAllocations = 0;
  std::uint64_t arrayReleases = 0;
  std::uint64_t badArrayReleases = 0;

  FaultPlan poolFaults;
  std::vector<PoolEvent> poolEvents;
  std::uint64_t livePooled = 0;

  short onceOverride = 0;
  DebugOnlyAnswer debugAnswer = DebugOnlyAnswer::FromEnvironment;
  bool settingsOverridden = false;
  std::map<std::string, std::string> settings;
  std::uint64_t getDebugOnlyCalls = 0;
  std::uint64_t stringGetEnvCalls = 0;
  std::string lastName;
};

KernelState& State() {
  static KernelState* state = new KernelState();  // never destroyed: usable at exit
  return *state;
}

thread_local VyxError outOfMemoryError;
VyxQelNewMetaBloc kernelPool{"vyxqelPoolTEMP"};
VyxMathDebug* DebugObjectInstance() {
  static VyxMathDebug object;
  return &object;
}

}  // namespace

// ---------------------------------------------------------------- errors
VyxError::VyxError(std::uint64_t amount) noexcept : _Amount(amount), _File(nullptr), _Line(0) {}

VyxError::~VyxError() = default;

void VyxError::Raise(const char* file, int line, int flag) {
  {
    KernelState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.raises;
    state.lastRaise = RaiseRecord{true, _Amount, file, line, flag};
  }
  VyxError thrown(*this);
  thrown._File = file;
  thrown._Line = line;
  throw thrown;
}

VyxError* VyxQelNoMoreMemoryError(std::uint64_t amount) {
  outOfMemoryError = VyxError(amount);
  return &outOfMemoryError;
}

VyxError* VyxQelThrowFunction(VyxError* error, const char* file, int line) {
  if (error == nullptr || file != nullptr || line != 0) {
    KernelState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.throwMisuse;
  }
  return error;
}

void VyxQelnull(const char* /*file*/, int /*line*/) {
  State().nullReports.fetch_add(1);
}

// ---------------------------------------------------------------- memory
extern const char vyxqelPoolTEMP[] = "vyxqelPoolTEMP";

void* vyxqelnew(VyxQelNewMetaBloc*& pool, std::uint64_t size, int kind, const char* className,
                const char* poolName, VyxQelMemoryContext* context) {
  KernelState& state = State();
  void* memory = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    const bool refused = state.poolFaults.NextFails();
    if (!refused) {
      memory = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
    }
    if (memory != nullptr) {
      ++state.livePooled;
      if (state.recording) {
        state.poolEvents.push_back(PoolEvent{PoolEventKind::Allocated, memory, size, kind,
                                             className, poolName, context == nullptr, pool});
      }
    }
  }
  if (memory == nullptr) {
    // The kernel's own allocator never hands back null.
    VyxQelThrowFunction(VyxQelNoMoreMemoryError(size), nullptr, 0)
        ->Raise("VyxMathematics\\vyxqelnew", 0, 0);
  }
  if (pool == nullptr) {
    pool = &kernelPool;
  }
  return memory;
}

void vyxqeldel(VyxQelNewMetaBloc*& pool, void* memory) {
  KernelState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (memory != nullptr) {
      --state.livePooled;
    }
    if (state.recording) {
      state.poolEvents.push_back(
          PoolEvent{PoolEventKind::Released, memory, 0, 0, nullptr, nullptr, true, pool});
    }
  }
  std::free(memory);
}

double* VyxQelTemporaryArrayDoubleNew(std::uint64_t count, VyxQelMemoryContext* context) {
  KernelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  double* array = nullptr;
  // No machine holds more than this; refusing it here keeps the stand-in from
  // asking malloc (and a sanitizer's allocator) for absurd sizes.
  constexpr std::uint64_t largestArrayBytes = std::uint64_t{1} << 40;
  const bool overflows = count > std::numeric_limits<std::size_t>::max() / sizeof(double) ||
                         count > largestArrayBytes / sizeof(double);
  if (!state.arrayFaults.NextFails() && !overflows && context == nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    array = static_cast<double*>(std::malloc(bytes == 0 ? 1 : bytes));
  }
  if (array == nullptr) {
    if (state.recording) {
      state.arrayEvents.push_back(ArrayEvent{ArrayEventKind::Refused, nullptr, count});
    }
    return nullptr;
  }
  ++state.arrayAllocations;
  if (state.recording) {
    state.arrayEvents.push_back(ArrayEvent{ArrayEventKind::Allocated, array, count});
    state.liveArrays[array] = count;
  }
  return array;
}

void VyxQelTemporaryArrayDoubleDel(double* array, std::uint64_t count,
                                   VyxQelMemoryContext* context) {
  KernelState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.arrayReleases;
    if (context != nullptr) {
      ++state.badArrayReleases;
    }
    if (state.recording) {
      state.arrayEvents.push_back(ArrayEvent{ArrayEventKind::Released, array, count});
      const auto live = state.liveArrays.find(array);
      if (live == state.liveArrays.end() || live->second != count) {
        ++state.badArrayReleases;
      }
      if (live != state.liveArrays.end()) {
        state.liveArrays.erase(live);
      }
    }
  }
  std::free(array);
}

// ---------------------------------------------------------------- debug settings
short VyxMathDebug::_OnceForGetEnv = 0;

VyxMathDebug* VyxMathDebug::GetDebugOnly() {
  KernelState& state = State();
  DebugOnlyAnswer answer;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.getDebugOnlyCalls;
    answer = state.debugAnswer;
  }
  switch (answer) {
  case DebugOnlyAnswer::Object:
    return DebugObjectInstance();
  case DebugOnlyAnswer::Null:
    return nullptr;
  case DebugOnlyAnswer::FromEnvironment:
    break;
  }
  const char* flag = std::getenv("VYXMATH_DEBUG");
  return flag != nullptr && flag[0] != '\0' ? DebugObjectInstance() : nullptr;
}

const char* VyxMathDebug::_stringGetEnv(const char* name) {
  KernelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.stringGetEnvCalls;
  state.lastName = name == nullptr ? std::string() : std::string(name);
  if (name == nullptr) {
    return nullptr;
  }
  if (!state.settingsOverridden) {
    return std::getenv(name);
  }
  const auto found = state.settings.find(name);
  return found == state.settings.end() ? nullptr : found->second.c_str();
}

// ---------------------------------------------------------------- test support
class VyxMathDebugTestAccess {
public:
  static void SetOnce(short value) { VyxMathDebug::_OnceForGetEnv = value; }
};

namespace VyxMathTestSupport {

void Reset() {
  KernelState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.recording = true;
    state.nullReports = 0;
    state.raises = 0;
    state.throwMisuse = 0;
    state.lastRaise = RaiseRecord{false, 0, nullptr, 0, 0};
    state.arrayFaults = FaultPlan{};
    state.arrayEvents.clear();
    state.liveArrays.clear();
    state.arrayAllocations = 0;
    state.arrayReleases = 0;
    state.badArrayReleases = 0;
    state.poolFaults = FaultPlan{};
    state.poolEvents.clear();
    state.livePooled = 0;
    state.debugAnswer = DebugOnlyAnswer::FromEnvironment;
    state.settingsOverridden = false;
    state.settings.clear();
    state.getDebugOnlyCalls = 0;
    state.stringGetEnvCalls = 0;
    state.lastName.clear();
  }
  VyxMathDebugTestAccess::SetOnce(0);
}

void SetRecording(bool on) {
  KernelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.recording = on;
  if (!on) {
    state.liveArrays.clear();
  }
}

std::uint64_t NullReportCount() {
  return State().nullReports.load();
}

std::uint64_t RaiseCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().raises;
}

RaiseRecord LastRaise() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().lastRaise;
}

std::uint64_t ThrowFunctionMisuseCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().throwMisuse;
}

std::size_t ArrayEventCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().arrayEvents.size();
}

ArrayEvent GetArrayEvent(std::size_t index) {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().arrayEvents.at(index);
}

void ClearArrayEvents() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().arrayEvents.clear();
}

std::uint64_t ArrayAllocationCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().arrayAllocations;
}

std::uint64_t ArrayReleaseCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().arrayReleases;
}

std::uint64_t LiveArrayCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().arrayAllocations - State().arrayReleases;
}

std::uint64_t BadArrayReleaseCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().badArrayReleases;
}

void FailNthArrayAllocation(std::uint64_t n) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().arrayFaults = FaultPlan{n, false, false};
}

void FailArrayAllocationsFrom(std::uint64_t n) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().arrayFaults = FaultPlan{n, true, false};
}

std::size_t PoolEventCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().poolEvents.size();
}

PoolEvent GetPoolEvent(std::size_t index) {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().poolEvents.at(index);
}

std::uint64_t LivePooledCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().livePooled;
}

VyxQelNewMetaBloc* KernelPoolHandle() {
  return &kernelPool;
}

void FailNthPooledAllocation(std::uint64_t n) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().poolFaults = FaultPlan{n, false, false};
}

void SetOnceForGetEnv(short value) {
  VyxMathDebugTestAccess::SetOnce(value);
}

void SetDebugOnlyAnswer(DebugOnlyAnswer answer) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().debugAnswer = answer;
}

void SetSetting(const char* name, const char* value) {
  std::lock_guard<std::mutex> guard(State().lock);
  KernelState& state = State();
  state.settingsOverridden = true;
  if (value == nullptr) {
    state.settings.erase(name);
  } else {
    state.settings[name] = value;
  }
}

void UseEnvironmentSettings() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().settingsOverridden = false;
  State().settings.clear();
}

std::uint64_t GetDebugOnlyCallCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().getDebugOnlyCalls;
}

std::uint64_t StringGetEnvCallCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().stringGetEnvCalls;
}

const char* LastStringGetEnvName() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().lastName.c_str();
}

const VyxMathDebug* DebugObject() {
  return DebugObjectInstance();
}

}  // namespace VyxMathTestSupport
