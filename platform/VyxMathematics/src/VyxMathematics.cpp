// Stand-in geometry kernel: errors, null reports, pooled and temporary memory,
// debug settings, and the test-support surface that observes them.
//
// The kernel's own roads (a temporary array, a pooled object, the raise) never
// allocate beyond the memory they hand out, so that they hold when memory has
// run out:
//  - every piece of state exists before the first call: the records are
//    zero-initialised static storage, the rest is built at load;
//  - the error VyxQelNoMoreMemoryError hands out lives in trivially
//    destructible thread-local storage, which needs no thread-exit registration;
//  - the records (events, live arrays) have fixed capacities; what does not fit
//    is dropped and marked as an overflow, never allocated.
//
// Threads: with recording off the roads take no lock: counters are atomics,
// kept per thread in separate cache lines, and a fault plan is looked at only
// once armed. Recording, the fault plans, the raise record and the debug
// overrides are guarded by one mutex.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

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

  bool Armed() const { return countdown != 0 || failing; }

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

// The newest `capacity` events, numbered from 0 since the last Clear. Trivial,
// so that as a static it is zero-initialised storage with no constructor.
template <class Event, std::size_t capacity>
class EventRing {
public:
  static_assert((capacity & (capacity - 1)) == 0,
                "the slot of an event is its number modulo capacity");

  void Push(const Event& event) {
    _Events[_Count % capacity] = event;
    ++_Count;
  }
  std::uint64_t Count() const { return _Count; }
  // Events `index` and later are still held.
  bool Holds(std::uint64_t index) const { return index < _Count && _Count - index <= capacity; }
  const Event& At(std::uint64_t index) const { return _Events[index % capacity]; }
  bool Dropped() const { return _Count > capacity; }
  void Clear() { _Count = 0; }

private:
  Event _Events[capacity];  // event n at n % capacity
  std::uint64_t _Count;     // events pushed since the last Clear
};

// Address -> count of the temporary arrays handed out while recording, in a
// fixed open-addressed table (linear probing, backward-shift removal). A slot
// is in use when it carries the current generation and an address, so that
// Clear is one increment. Trivial, for the same reason as EventRing.
class LiveArrayTable {
public:
  static constexpr std::size_t SlotBits = 16;
  static constexpr std::size_t SlotCount = std::size_t{1} << SlotBits;
  // At most half the slots in use keeps every probe short.
  static constexpr std::size_t Capacity = SlotCount / 2;

  // False when the table is full: the array then goes untracked.
  bool Insert(const double* address, std::uint64_t count) {
    if (_Used == Capacity) {
      return false;
    }
    std::size_t slot = Home(address);
    while (InUse(slot)) {
      slot = (slot + 1) & Mask;
    }
    _Slots[slot] = Slot{address, count, _Generation};
    ++_Used;
    return true;
  }

  // Removes `address`; false when it is not in the table.
  bool Take(const double* address, std::uint64_t* count) {
    std::size_t slot = Home(address);
    while (InUse(slot) && _Slots[slot].address != address) {
      slot = (slot + 1) & Mask;
    }
    if (!InUse(slot)) {
      return false;
    }
    *count = _Slots[slot].count;
    // Backward shift: move up every later entry of the run whose home does not
    // lie cyclically in (hole, entry], so that no probe meets a gap early.
    std::size_t hole = slot;
    for (std::size_t next = (hole + 1) & Mask; InUse(next); next = (next + 1) & Mask) {
      const std::size_t home = Home(_Slots[next].address);
      const bool mayFillHole = ((next - home) & Mask) >= ((next - hole) & Mask);
      if (mayFillHole) {
        _Slots[hole] = _Slots[next];
        hole = next;
      }
    }
    _Slots[hole].address = nullptr;
    --_Used;
    return true;
  }

  void Clear() {
    ++_Generation;
    _Used = 0;
  }

private:
  static constexpr std::size_t Mask = SlotCount - 1;

  struct Slot {
    const double* address;     // null: free
    std::uint64_t count;       // doubles the array was asked with
    std::uint32_t generation;  // in use only when it is the table's
  };

  static std::size_t Home(const double* address) {
    const auto word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    return static_cast<std::size_t>(((word >> 4) * 0x9E3779B97F4A7C15u) >> (64 - SlotBits));
  }

  bool InUse(std::size_t slot) const {
    return _Slots[slot].generation == _Generation && _Slots[slot].address != nullptr;
  }

  Slot _Slots[SlotCount];     // the home slot of an address, or a later one of its run
  std::size_t _Used;          // slots in use
  std::uint32_t _Generation;  // slots of another generation are free
};

constexpr std::size_t arrayEventCapacity = std::size_t{1} << 16;
constexpr std::size_t poolEventCapacity = std::size_t{1} << 14;

// The records, zero-initialised static storage: no constructor, no destructor,
// and pages touched only as events arrive. Guarded by KernelState::lock.
EventRing<ArrayEvent, arrayEventCapacity> arrayEvents;
EventRing<PoolEvent, poolEventCapacity> poolEvents;
LiveArrayTable liveArrays;

// Counters, one set per thread (threads share a set only beyond shardCount),
// each set in a cache line of its own: threads drawing from separate arenas
// do not contend on them. Totals are sums over the sets.
struct alignas(64) CounterShard {
  std::atomic<std::uint64_t> arrayAllocations;
  std::atomic<std::uint64_t> arrayReleases;
  std::atomic<std::uint64_t> pooledAllocations;
  std::atomic<std::uint64_t> pooledReleases;
};
constexpr unsigned int shardCount = 64;
CounterShard counterShards[shardCount];
std::atomic<unsigned int> shardsHandedOut{0};
thread_local unsigned int shardOfThread = 0;  // 1 + the thread's set; 0 before its first count

CounterShard& ThreadShard() {
  if (shardOfThread == 0) {
    shardOfThread = shardsHandedOut.fetch_add(1, std::memory_order_relaxed) % shardCount + 1;
  }
  return counterShards[shardOfThread - 1];
}

void Count(std::atomic<std::uint64_t> CounterShard::*counter) {
  (ThreadShard().*counter).fetch_add(1, std::memory_order_relaxed);
}

// Only sets handed out to a thread can hold counts: a process with few threads
// sums few sets. A count that happened before the call is seen, and so is the
// hand-out sequenced before it.
std::uint64_t Total(std::atomic<std::uint64_t> CounterShard::*counter) {
  const unsigned int handedOut = shardsHandedOut.load(std::memory_order_acquire);
  const unsigned int used = handedOut < shardCount ? handedOut : shardCount;
  std::uint64_t total = 0;
  for (unsigned int shard = 0; shard < used; ++shard) {
    total += (counterShards[shard].*counter).load(std::memory_order_relaxed);
  }
  return total;
}

void ZeroCounters() {
  for (CounterShard& shard : counterShards) {
    shard.arrayAllocations.store(0, std::memory_order_relaxed);
    shard.arrayReleases.store(0, std::memory_order_relaxed);
    shard.pooledAllocations.store(0, std::memory_order_relaxed);
    shard.pooledReleases.store(0, std::memory_order_relaxed);
  }
}

struct KernelState {
  std::mutex lock;                     // guards every plain member below and the records
  std::atomic<bool> recording{false};  // records kept; read without the lock on every call

  std::atomic<std::uint64_t> nullReports{0};
  std::atomic<std::uint64_t> badArrayReleases{0};
  std::uint64_t raises = 0;
  std::uint64_t throwMisuse = 0;
  RaiseRecord lastRaise{false, 0, nullptr, 0, 0};

  std::atomic<bool> arrayFaultsArmed{false};  // arrayFaults may refuse: look under the lock
  FaultPlan arrayFaults;
  std::atomic<bool> poolFaultsArmed{false};
  FaultPlan poolFaults;

  // Live arrays the table does not hold: those live when recording began, and
  // those that found it full. A release not in the table is one of them while
  // any are left; after that it is a bad release.
  std::uint64_t untrackedArrays = 0;
  bool overflowed = false;  // something did not fit the records since they last started

  DebugOnlyAnswer debugAnswer = DebugOnlyAnswer::FromEnvironment;
  bool settingsOverridden = false;
  std::map<std::string, std::string> settings;
  std::uint64_t getDebugOnlyCalls = 0;
  std::uint64_t stringGetEnvCalls = 0;
  std::string lastName;
};

// Built in static storage and never destroyed: usable at exit, from any
// module's destructors. Made at load (below), so never on a road where memory
// has run out.
KernelState& State() {
  alignas(KernelState) static unsigned char storage[sizeof(KernelState)];
  static auto* const state = ::new (static_cast<void*>(storage)) KernelState();
  return *state;
}
[[maybe_unused]] KernelState& stateAtLoad = State();

// The error VyxQelNoMoreMemoryError hands out, one per thread, as raw storage:
// a thread_local VyxError (it has a virtual destructor) would register a
// thread-exit destructor on its first use, and that registration allocates.
// Each call builds the error anew in place; VyxError's destructor does nothing,
// so the error it replaces needs none.
alignas(VyxError) thread_local unsigned char outOfMemoryError[sizeof(VyxError)];

VyxQelNewMetaBloc kernelPool{"vyxqelPoolTEMP"};

// Addresses of pool handles the kernel has set: a caller whose handle is among
// them leaves it alone without a lock. A handle is set, and entered here, only
// under the lock, and entered after it is set (release), so a caller that finds
// it (acquire) never writes it again.
constexpr std::size_t settledHandleCapacity = 8;
std::atomic<VyxQelNewMetaBloc**> settledHandles[settledHandleCapacity];

bool HandleSettled(VyxQelNewMetaBloc** handle) {
  for (const std::atomic<VyxQelNewMetaBloc**>& settled : settledHandles) {
    VyxQelNewMetaBloc** const known = settled.load(std::memory_order_acquire);
    if (known == handle) {
      return true;
    }
    if (known == nullptr) {
      return false;
    }
  }
  return false;
}

// Puts the kernel's pool into a null handle, once, whichever thread comes first.
void SettleHandle(VyxQelNewMetaBloc*& pool) {
  if (HandleSettled(&pool)) {
    return;
  }
  KernelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (pool == nullptr) {
    pool = &kernelPool;
  }
  for (std::atomic<VyxQelNewMetaBloc**>& settled : settledHandles) {
    VyxQelNewMetaBloc** const known = settled.load(std::memory_order_relaxed);
    if (known == &pool) {
      return;
    }
    if (known == nullptr) {
      settled.store(&pool, std::memory_order_release);
      return;
    }
  }
  // More handles than slots: this one is looked at under the lock every time.
}

bool Refused(std::atomic<bool>& armed, FaultPlan& plan) {
  if (!armed.load(std::memory_order_acquire)) {
    return false;
  }
  KernelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const bool refused = plan.NextFails();
  armed.store(plan.Armed(), std::memory_order_release);
  return refused;
}

void Arm(std::atomic<bool>& armed, FaultPlan& plan, const FaultPlan& with) {
  std::lock_guard<std::mutex> guard(State().lock);
  plan = with;
  armed.store(plan.Armed(), std::memory_order_release);
}

bool Recording() {
  return State().recording.load(std::memory_order_acquire);
}

// Under the lock: an array handed out.
void RecordArray(const double* array, std::uint64_t count) {
  KernelState& state = State();
  arrayEvents.Push(ArrayEvent{ArrayEventKind::Allocated, array, count});
  if (!liveArrays.Insert(array, count)) {
    ++state.untrackedArrays;
    state.overflowed = true;
  }
  if (arrayEvents.Dropped()) {
    state.overflowed = true;
  }
}

// Under the lock: an array given back; false when that release is a fault.
bool RecordArrayRelease(const double* array, std::uint64_t count) {
  KernelState& state = State();
  arrayEvents.Push(ArrayEvent{ArrayEventKind::Released, array, count});
  if (arrayEvents.Dropped()) {
    state.overflowed = true;
  }
  if (array == nullptr) {
    return false;
  }
  std::uint64_t countGiven = 0;
  if (liveArrays.Take(array, &countGiven)) {
    return countGiven == count;
  }
  if (state.untrackedArrays != 0) {
    --state.untrackedArrays;  // one the table never saw: its count cannot be checked
    return true;
  }
  return false;
}

// Back to the start of a recording: nothing held, every live array untracked.
void RestartRecords(KernelState& state) {
  arrayEvents.Clear();
  poolEvents.Clear();
  liveArrays.Clear();
  state.untrackedArrays =
      Total(&CounterShard::arrayAllocations) - Total(&CounterShard::arrayReleases);
  state.overflowed = false;
}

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
  throw VyxError(thrown);
}

VyxError* VyxQelNoMoreMemoryError(std::uint64_t amount) {
  return ::new (static_cast<void*>(outOfMemoryError)) VyxError(amount);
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
  State().nullReports.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- memory
extern const char vyxqelPoolTEMP[] = "vyxqelPoolTEMP";

void* vyxqelnew(VyxQelNewMetaBloc*& pool, std::uint64_t size, int kind, const char* className,
                const char* poolName, VyxQelMemoryContext* context) {
  KernelState& state = State();
  void* memory = nullptr;
  if (!Refused(state.poolFaultsArmed, state.poolFaults)) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the kernel's pooled allocator
    memory = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  }
  if (memory == nullptr) {
    // The kernel's own allocator never hands back null.
    VyxQelThrowFunction(VyxQelNoMoreMemoryError(size), nullptr, 0)
        ->Raise("VyxMathematics\\vyxqelnew", 0, 0);
  }
  Count(&CounterShard::pooledAllocations);
  if (Recording()) {
    std::lock_guard<std::mutex> guard(state.lock);
    poolEvents.Push(PoolEvent{PoolEventKind::Allocated, memory, size, kind, className, poolName,
                              context == nullptr, pool});
    state.overflowed = state.overflowed || poolEvents.Dropped();
  }
  SettleHandle(pool);
  return memory;
}

void vyxqeldel(VyxQelNewMetaBloc*& pool, void* memory) {
  if (memory != nullptr) {
    Count(&CounterShard::pooledReleases);
  }
  if (Recording()) {
    KernelState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    poolEvents.Push(PoolEvent{PoolEventKind::Released, memory, 0, 0, nullptr, nullptr, true, pool});
    state.overflowed = state.overflowed || poolEvents.Dropped();
  }
  std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc): the pooled allocator
}

double* VyxQelTemporaryArrayDoubleNew(std::uint64_t count, VyxQelMemoryContext* context) {
  KernelState& state = State();
  double* array = nullptr;
  // No machine holds more than this; refusing it here keeps the stand-in from
  // asking malloc (and a sanitizer's allocator) for absurd sizes.
  constexpr std::uint64_t largestArrayBytes = std::uint64_t{1} << 40;
  constexpr std::uint64_t largestCount =
      std::min<std::uint64_t>(std::numeric_limits<std::size_t>::max(), largestArrayBytes) /
      sizeof(double);
  const bool overflows = count > largestCount;
  if (!Refused(state.arrayFaultsArmed, state.arrayFaults) && !overflows && context == nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the kernel's temporary arrays
    array = static_cast<double*>(std::malloc(bytes == 0 ? 1 : bytes));
  }
  if (array != nullptr) {
    Count(&CounterShard::arrayAllocations);
  }
  if (Recording()) {
    std::lock_guard<std::mutex> guard(state.lock);
    if (array != nullptr) {
      RecordArray(array, count);
    } else {
      arrayEvents.Push(ArrayEvent{ArrayEventKind::Refused, nullptr, count});
      state.overflowed = state.overflowed || arrayEvents.Dropped();
    }
  }
  return array;
}

void VyxQelTemporaryArrayDoubleDel(double* array, std::uint64_t count,
                                   VyxQelMemoryContext* context) {
  KernelState& state = State();
  Count(&CounterShard::arrayReleases);
  bool sound = context == nullptr;
  if (Recording()) {
    // Before the array is freed: its address may be handed out again at once.
    std::lock_guard<std::mutex> guard(state.lock);
    sound = RecordArrayRelease(array, count) && sound;
  }
  if (!sound) {
    state.badArrayReleases.fetch_add(1, std::memory_order_relaxed);
  }
  std::free(array);  // NOLINT(cppcoreguidelines-no-malloc): the temporary arrays
}

// ---------------------------------------------------------------- debug settings
short VyxMathDebug::_OnceForGetEnv = 0;

VyxMathDebug* VyxMathDebug::GetDebugOnly() {
  KernelState& state = State();
  const DebugOnlyAnswer answer = [&state] {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.getDebugOnlyCalls;
    return state.debugAnswer;
  }();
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
    state.nullReports = 0;
    state.badArrayReleases = 0;
    state.raises = 0;
    state.throwMisuse = 0;
    state.lastRaise = RaiseRecord{false, 0, nullptr, 0, 0};
    state.arrayFaults = FaultPlan{};
    state.arrayFaultsArmed = false;
    state.poolFaults = FaultPlan{};
    state.poolFaultsArmed = false;
    ZeroCounters();
    RestartRecords(state);
    state.recording = true;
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
  if (on && !state.recording.load()) {
    RestartRecords(state);
  }
  state.recording = on;
}

bool RecordOverflowed() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().overflowed;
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
  return static_cast<std::size_t>(arrayEvents.Count());
}

ArrayEvent GetArrayEvent(std::size_t index) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (!arrayEvents.Holds(index)) {
    throw std::out_of_range("temporary-array event not held");
  }
  return arrayEvents.At(index);
}

void ClearArrayEvents() {
  std::lock_guard<std::mutex> guard(State().lock);
  arrayEvents.Clear();
}

std::uint64_t ArrayAllocationCount() {
  return Total(&CounterShard::arrayAllocations);
}

std::uint64_t ArrayReleaseCount() {
  return Total(&CounterShard::arrayReleases);
}

std::uint64_t LiveArrayCount() {
  return Total(&CounterShard::arrayAllocations) - Total(&CounterShard::arrayReleases);
}

std::uint64_t BadArrayReleaseCount() {
  return State().badArrayReleases.load();
}

void FailNthArrayAllocation(std::uint64_t n) {
  Arm(State().arrayFaultsArmed, State().arrayFaults, FaultPlan{n, false, false});
}

void FailArrayAllocationsFrom(std::uint64_t n) {
  Arm(State().arrayFaultsArmed, State().arrayFaults, FaultPlan{n, true, false});
}

std::size_t PoolEventCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return static_cast<std::size_t>(poolEvents.Count());
}

PoolEvent GetPoolEvent(std::size_t index) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (!poolEvents.Holds(index)) {
    throw std::out_of_range("pooled-allocation event not held");
  }
  return poolEvents.At(index);
}

std::uint64_t LivePooledCount() {
  return Total(&CounterShard::pooledAllocations) - Total(&CounterShard::pooledReleases);
}

VyxQelNewMetaBloc* KernelPoolHandle() {
  return &kernelPool;
}

void FailNthPooledAllocation(std::uint64_t n) {
  Arm(State().poolFaultsArmed, State().poolFaults, FaultPlan{n, false, false});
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
