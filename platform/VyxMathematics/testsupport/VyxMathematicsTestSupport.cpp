// The stand-in kernel's test seam: the hooks of src/VyxMathematicsSeam.h and
// the functions tests call.
//
// Counters are plain atomics, always counted, shared by every thread: the seam
// serves tests and fuzzers, whose threads contend for them too little to
// matter (the benchmarks time the seam-free stand-in). The event lists are fixed
// rings in zero-initialised static storage (pages touched only as events
// arrive): they keep the newest events and never allocate. Recording, the
// fault plans, the raise record and the debug overrides are guarded by the
// kernel's lock; the roads read an atomic flag first, so that with recording
// off and no fault planned the seam takes no lock.
#include "VyxMathematicsTestSupport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VyxError.h"
#include "VyxMathDebug.h"
#include "VyxMathematicsSeam.h"
#include "VyxStandInLock.h"

namespace {

using namespace VyxMathTestSupport;

// Fault countdown: 0 is off; n > 0 means the n-th request from now fails.
struct FaultPlan {
  std::uint64_t countdown;

  bool Armed() const { return countdown != 0; }

  // True once, on the n-th request; the plan is then off.
  bool NextFails() { return countdown != 0 && --countdown == 0; }
};

// The newest `capacity` events, numbered from 0 since the last Clear.
template <class Event, std::size_t capacity>
struct EventRing {
  static_assert((capacity & (capacity - 1)) == 0,
                "the slot of an event is its number modulo capacity");

  // False when the oldest event held was dropped for it.
  bool Push(const Event& event) {
    events[count % capacity] = event;
    ++count;
    return count <= capacity;
  }
  // Events `index` and later are still held.
  bool Holds(std::uint64_t index) const { return index < count && count - index <= capacity; }
  const Event& At(std::uint64_t index) const { return events[index % capacity]; }

  Event events[capacity];  // event n at n % capacity
  std::uint64_t count;     // events pushed since the last Clear
};

constexpr std::size_t settingCapacity = 32;
constexpr std::size_t settingNameCapacity = 128;   // with its terminating zero
constexpr std::size_t settingValueCapacity = 256;  // with its terminating zero

struct Setting {
  char name[settingNameCapacity];  // "" for a free slot
  char value[settingValueCapacity];
};

struct CounterSet {
  std::atomic<std::uint64_t> arrayAllocations;  // successful ones
  std::atomic<std::uint64_t> arrayReleases;
  std::atomic<std::uint64_t> pooledAllocations;
  std::atomic<std::uint64_t> pooledReleases;
};

// Guarded by the kernel's lock unless atomic. Largest members first.
struct SeamState {
  CounterSet counters;
  EventRing<ArrayEvent, std::size_t{1} << 16> arrayEvents;
  EventRing<PoolEvent, std::size_t{1} << 14> poolEvents;
  Setting settings[settingCapacity];
  SettingName lastName;
  RaiseRecord lastRaise;
  FaultPlan arrayFaults;
  FaultPlan poolFaults;

  std::atomic<std::uint64_t> nullReports;
  std::atomic<std::uint64_t> badArrayReleases;
  std::atomic<std::uint64_t> badPooledReleases;
  std::uint64_t raises;
  std::uint64_t throwMisuse;
  std::uint64_t getDebugOnlyCalls;
  std::uint64_t stringGetEnvCalls;
  DebugOnlyAnswer debugAnswer;  // zero: FromEnvironment

  std::atomic<bool> recording;         // event lists kept; read without the lock
  std::atomic<bool> arrayFaultsArmed;  // arrayFaults may refuse: look under the lock
  std::atomic<bool> poolFaultsArmed;   // as arrayFaultsArmed
  bool overflowed;                     // an event list dropped an event since recording started
  bool settingsOverridden;             // settings stand in for the environment
};
static_assert(static_cast<int>(DebugOnlyAnswer::FromEnvironment) == 0,
              "zero-initialised state answers from the environment");

// Zero-initialised: the state at load, with no constructor to run.
SeamState seam;

VyxStandInLock& Lock() {
  return VyxMathSeam::KernelLock();
}

void Count(std::atomic<std::uint64_t> CounterSet::*counter) {
  (seam.counters.*counter).fetch_add(1, std::memory_order_relaxed);
}

// A count made before the call is seen.
std::uint64_t Total(std::atomic<std::uint64_t> CounterSet::*counter) {
  return (seam.counters.*counter).load(std::memory_order_relaxed);
}

bool Refused(std::atomic<bool>& armed, FaultPlan& plan) {
  if (!armed.load(std::memory_order_acquire)) {
    return false;
  }
  const VyxStandInGuard guard(Lock());
  const bool refused = plan.NextFails();
  armed.store(plan.Armed(), std::memory_order_release);
  return refused;
}

void Arm(std::atomic<bool>& armed, FaultPlan& plan, const FaultPlan& with) {
  const VyxStandInGuard guard(Lock());
  plan = with;
  armed.store(plan.Armed(), std::memory_order_release);
}

// Under the lock.
void PushArrayEvent(const ArrayEvent& event) {
  if (!seam.arrayEvents.Push(event)) {
    seam.overflowed = true;
  }
}

void PushPoolEvent(const PoolEvent& event) {
  if (!seam.poolEvents.Push(event)) {
    seam.overflowed = true;
  }
}

// Under the lock: back to the start of a recording.
void RestartRecords() {
  seam.arrayEvents.count = 0;
  seam.poolEvents.count = 0;
  seam.overflowed = false;
}

// Copies `text` into `into` of `capacity` characters; false when it does not fit.
bool CopyText(char* into, std::size_t capacity, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length >= capacity) {
    return false;
  }
  std::memcpy(into, text, length + 1);
  return true;
}

[[noreturn]] void SeamFull(const char* what) {
  static_cast<void>(std::fputs("VyxMathematics test seam: ", stderr));
  static_cast<void>(std::fputs(what, stderr));
  static_cast<void>(std::fputs("\n", stderr));
  std::abort();
}

// Under the lock: the slot of `name`, or null.
Setting* FindSetting(const char* name) {
  for (Setting& setting : seam.settings) {
    if (setting.name[0] != '\0' && std::strcmp(setting.name, name) == 0) {
      return &setting;
    }
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- hooks
namespace VyxMathSeam {

void NullReported() {
  seam.nullReports.fetch_add(1, std::memory_order_relaxed);
}

void ThrowFunctionCalled(const VyxError* error, const char* file, int line) {
  if (error == nullptr || file != nullptr || line != 0) {
    const VyxStandInGuard guard(Lock());
    ++seam.throwMisuse;
  }
}

void Raised(std::uint64_t amount, const char* file, int line, int flag) {
  const VyxStandInGuard guard(Lock());
  ++seam.raises;
  seam.lastRaise = RaiseRecord{true, amount, file, line, flag};
}

bool PooledRefused() {
  return Refused(seam.poolFaultsArmed, seam.poolFaults);
}

void PooledAllocated(const void* memory, std::uint64_t size, int kind, const char* className,
                     const char* poolName, bool contextWasNull, VyxQelNewMetaBloc* handleBefore) {
  Count(&CounterSet::pooledAllocations);
  if (seam.recording.load(std::memory_order_acquire)) {
    const VyxStandInGuard guard(Lock());
    PushPoolEvent(PoolEvent{PoolEventKind::Allocated, memory, size, kind, className, poolName,
                            contextWasNull, handleBefore});
  }
}

void PooledReleased(const void* memory, VyxQelNewMetaBloc* handle, bool sound) {
  if (!sound) {
    seam.badPooledReleases.fetch_add(1, std::memory_order_relaxed);
  } else if (memory != nullptr) {
    Count(&CounterSet::pooledReleases);
  }
  if (seam.recording.load(std::memory_order_acquire)) {
    const VyxStandInGuard guard(Lock());
    PushPoolEvent(PoolEvent{PoolEventKind::Released, memory, 0, 0, nullptr, nullptr, true, handle});
  }
}

bool ArrayRefused() {
  return Refused(seam.arrayFaultsArmed, seam.arrayFaults);
}

void ArrayGiven(const double* array, std::uint64_t count) {
  if (array != nullptr) {
    Count(&CounterSet::arrayAllocations);
  }
  if (seam.recording.load(std::memory_order_acquire)) {
    const VyxStandInGuard guard(Lock());
    PushArrayEvent(array != nullptr ? ArrayEvent{ArrayEventKind::Allocated, array, count}
                                    : ArrayEvent{ArrayEventKind::Refused, nullptr, count});
  }
}

void ArrayTaken(const double* array, std::uint64_t count, bool sound) {
  Count(&CounterSet::arrayReleases);
  if (!sound) {
    seam.badArrayReleases.fetch_add(1, std::memory_order_relaxed);
  }
  if (seam.recording.load(std::memory_order_acquire)) {
    const VyxStandInGuard guard(Lock());
    PushArrayEvent(ArrayEvent{ArrayEventKind::Released, array, count});
  }
}

bool DebugOnlyOverridden(VyxMathDebug** answer) {
  const VyxStandInGuard guard(Lock());
  ++seam.getDebugOnlyCalls;
  switch (seam.debugAnswer) {
  case DebugOnlyAnswer::Object:
    *answer = KernelDebugObject();
    return true;
  case DebugOnlyAnswer::Null:
    *answer = nullptr;
    return true;
  case DebugOnlyAnswer::FromEnvironment:
    break;
  }
  return false;
}

bool SettingOverridden(const char* name, const char** text) {
  const VyxStandInGuard guard(Lock());
  ++seam.stringGetEnvCalls;
  // The name's head, as much as the field holds.
  std::size_t length = 0;
  while (name != nullptr && length + 1 < sizeof(seam.lastName.text) && name[length] != '\0') {
    ++length;
  }
  if (length != 0) {
    std::memcpy(seam.lastName.text, name, length);
  }
  seam.lastName.text[length] = '\0';
  if (!seam.settingsOverridden) {
    return false;
  }
  const Setting* const setting = name == nullptr ? nullptr : FindSetting(name);
  *text = setting == nullptr ? nullptr : setting->value;
  return true;
}

}  // namespace VyxMathSeam

// ---------------------------------------------------------------- test support
class VyxMathDebugTestAccess {
public:
  static void SetOnce(short value) { VyxMathDebug::_OnceForGetEnv = value; }
};

namespace VyxMathTestSupport {

void Reset() {
  {
    const VyxStandInGuard guard(Lock());
    seam.nullReports = 0;
    seam.badArrayReleases = 0;
    seam.badPooledReleases = 0;
    seam.counters.arrayAllocations = 0;
    seam.counters.arrayReleases = 0;
    seam.counters.pooledAllocations = 0;
    seam.counters.pooledReleases = 0;
    seam.raises = 0;
    seam.throwMisuse = 0;
    seam.lastRaise = RaiseRecord{false, 0, nullptr, 0, 0};
    seam.arrayFaults = FaultPlan{0};
    seam.arrayFaultsArmed = false;
    seam.poolFaults = FaultPlan{0};
    seam.poolFaultsArmed = false;
    RestartRecords();
    seam.recording = true;
    seam.debugAnswer = DebugOnlyAnswer::FromEnvironment;
    seam.settingsOverridden = false;
    for (Setting& setting : seam.settings) {
      setting.name[0] = '\0';
    }
    seam.getDebugOnlyCalls = 0;
    seam.stringGetEnvCalls = 0;
    seam.lastName.text[0] = '\0';
  }
  VyxMathDebugTestAccess::SetOnce(0);
}

void SetRecording(bool on) {
  const VyxStandInGuard guard(Lock());
  if (on && !seam.recording.load()) {
    RestartRecords();
  }
  seam.recording = on;
}

bool RecordOverflowed() {
  const VyxStandInGuard guard(Lock());
  return seam.overflowed;
}

std::uint64_t NullReportCount() {
  return seam.nullReports.load();
}

std::uint64_t RaiseCount() {
  const VyxStandInGuard guard(Lock());
  return seam.raises;
}

RaiseRecord LastRaise() {
  const VyxStandInGuard guard(Lock());
  return seam.lastRaise;
}

std::uint64_t ThrowFunctionMisuseCount() {
  const VyxStandInGuard guard(Lock());
  return seam.throwMisuse;
}

std::size_t ArrayEventCount() {
  const VyxStandInGuard guard(Lock());
  return static_cast<std::size_t>(seam.arrayEvents.count);
}

bool FindArrayEvent(std::size_t index, ArrayEvent* event) {
  const VyxStandInGuard guard(Lock());
  if (!seam.arrayEvents.Holds(index)) {
    return false;
  }
  *event = seam.arrayEvents.At(index);
  return true;
}

void ClearArrayEvents() {
  const VyxStandInGuard guard(Lock());
  seam.arrayEvents.count = 0;
}

std::uint64_t ArrayAllocationCount() {
  return Total(&CounterSet::arrayAllocations);
}

std::uint64_t ArrayReleaseCount() {
  return Total(&CounterSet::arrayReleases);
}

std::uint64_t LiveArrayCount() {
  return Total(&CounterSet::arrayAllocations) - Total(&CounterSet::arrayReleases);
}

std::uint64_t BadArrayReleaseCount() {
  return seam.badArrayReleases.load();
}

std::uint64_t BadPooledReleaseCount() {
  return seam.badPooledReleases.load();
}

void FailNthArrayAllocation(std::uint64_t n) {
  Arm(seam.arrayFaultsArmed, seam.arrayFaults, FaultPlan{n});
}

std::size_t PoolEventCount() {
  const VyxStandInGuard guard(Lock());
  return static_cast<std::size_t>(seam.poolEvents.count);
}

bool FindPoolEvent(std::size_t index, PoolEvent* event) {
  const VyxStandInGuard guard(Lock());
  if (!seam.poolEvents.Holds(index)) {
    return false;
  }
  *event = seam.poolEvents.At(index);
  return true;
}

std::uint64_t LivePooledCount() {
  return Total(&CounterSet::pooledAllocations) - Total(&CounterSet::pooledReleases);
}

VyxQelNewMetaBloc* KernelPoolHandle() {
  return VyxMathSeam::KernelPool();
}

void FailNthPooledAllocation(std::uint64_t n) {
  Arm(seam.poolFaultsArmed, seam.poolFaults, FaultPlan{n});
}

void SetOnceForGetEnv(short value) {
  VyxMathDebugTestAccess::SetOnce(value);
}

void SetDebugOnlyAnswer(DebugOnlyAnswer answer) {
  const VyxStandInGuard guard(Lock());
  seam.debugAnswer = answer;
}

void SetSetting(const char* name, const char* value) {
  const VyxStandInGuard guard(Lock());
  seam.settingsOverridden = true;
  Setting* setting = FindSetting(name);
  if (value == nullptr) {
    if (setting != nullptr) {
      setting->name[0] = '\0';
    }
    return;
  }
  if (setting == nullptr) {
    for (Setting& free : seam.settings) {
      if (free.name[0] == '\0') {
        setting = &free;
        break;
      }
    }
    if (setting == nullptr || !CopyText(setting->name, settingNameCapacity, name)) {
      SeamFull("too many settings, or a name too long");
    }
  }
  if (!CopyText(setting->value, settingValueCapacity, value)) {
    SeamFull("a setting's value too long");
  }
}

void UseEnvironmentSettings() {
  const VyxStandInGuard guard(Lock());
  seam.settingsOverridden = false;
  for (Setting& setting : seam.settings) {
    setting.name[0] = '\0';
  }
}

std::uint64_t GetDebugOnlyCallCount() {
  const VyxStandInGuard guard(Lock());
  return seam.getDebugOnlyCalls;
}

std::uint64_t StringGetEnvCallCount() {
  const VyxStandInGuard guard(Lock());
  return seam.stringGetEnvCalls;
}

SettingName LastStringGetEnvName() {
  const VyxStandInGuard guard(Lock());
  return seam.lastName;
}

const VyxMathDebug* DebugObject() {
  return VyxMathSeam::KernelDebugObject();
}

}  // namespace VyxMathTestSupport
