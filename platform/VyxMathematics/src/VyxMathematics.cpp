// Stand-in geometry kernel: errors, null reports, pooled and temporary memory,
// and the debug settings. Its test seam is testsupport/, joined through the
// hooks of VyxMathematicsSeam.h.
//
// Every piece of state is constant-initialised static storage: nothing runs at
// load, and no road makes an object of its own or of the runtime lazily, but
// one: built by Microsoft's compiler, reading a setting keeps a copy of its
// text (debug settings, below), as that compiler's runtime has no reader that
// gives the environment's own text without a deprecation.
//
// The out-of-memory road (VyxQelNoMoreMemoryError, VyxQelThrowFunction, Raise)
// allocates nothing, on every platform and on any thread, also on a thread's
// first raise and when memory has run out. The error handed out comes from a
// fixed pool of slots in static storage, claimed with an atomic exchange and
// given back by Raise once it has made the copy it throws (with all of them
// kept by errors never raised, the next call aborts: VyxError.h); no thread-local
// storage is used (MinGW emulates it, and the emulation allocates on a
// thread's first access). Raise takes only the kernel's lock, a slim lock on
// Windows and a pthread mutex elsewhere, neither of which allocates. What
// remains is the C++ runtime's own throw: the exception object (libstdc++
// takes it from its emergency pool when malloc fails) and the unwinder.
//
// Threads: any thread may call anything. With no fault planned and recording
// off, the temporary arrays take no lock; a pooled allocation takes the
// kernel's lock to settle the caller's handle.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "VyxError.h"
#include "VyxMathDebug.h"
#include "VyxMathematicsSeam.h"
#include "VyxQelMemory.h"
#include "VyxStandInLock.h"
#include "VyxStandInSystem.h"

struct VyxQelNewMetaBloc {
  const char* name;
};

namespace {

VyxStandInLock kernelLock;
VyxQelNewMetaBloc kernelPool{"vyxqelPoolTEMP"};
VyxMathDebug debugObject;

// ---- The errors VyxQelNoMoreMemoryError hands out
// At most this many made and not yet raised at once (VyxError.h). The library
// makes and raises one at a time per thread.
constexpr std::size_t errorSlotCount = 256;
// With every slot taken, the searches for one given back, a yield between
// each, before the kernel gives up: raises in flight give theirs back within
// a few instructions, errors that are never raised never do.
constexpr int errorSlotSearches = 10000;

struct ErrorSlot {
  alignas(VyxError) unsigned char storage[sizeof(VyxError)];  // the error, built in place
};
ErrorSlot errorSlots[errorSlotCount];
std::atomic<bool> errorSlotTaken[errorSlotCount];  // zero-initialised: every slot free
std::atomic<std::size_t> nextErrorSlot{0};         // where the next search starts

// Gives the slot of `error` back; an error made elsewhere has none.
void ReleaseErrorSlot(const VyxError* error) {
  const auto address = reinterpret_cast<std::uintptr_t>(error);
  const auto first = reinterpret_cast<std::uintptr_t>(&errorSlots[0]);
  if (address < first || address >= first + sizeof(errorSlots)) {
    return;
  }
  errorSlotTaken[(address - first) / sizeof(ErrorSlot)].store(false, std::memory_order_release);
}

// ---- Temporary arrays
// Each array has this in front of it: its count, to check the release, and a
// tag that tells the kernel's own arrays from anything else (cleared on
// release). 16 bytes keep the array as aligned as malloc's block.
struct ArrayHeader {
  std::uint64_t count;
  std::uint64_t tag;
};
static_assert(sizeof(ArrayHeader) == 16, "the array starts 16 bytes into its block");

std::uint64_t TagOf(const ArrayHeader* header) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(header)) ^ 0x56797851656C4172U;
}

// What stands before each pooled block: a tag made from its own address, so
// that vyxqeldel knows the blocks that vyxqelnew handed out and leaves any
// other address alone (a caller's fault, told to the seam) instead of freeing
// it. 16 bytes, so that the block keeps malloc's alignment.
struct PooledHeader {
  std::uint64_t tag;
  std::uint64_t unused;
};
static_assert(sizeof(PooledHeader) == 16, "a pooled block starts 16 bytes into its malloc block");

std::uint64_t TagOf(const PooledHeader* header) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(header)) ^ 0x567978506F6F6C21U;
}

// No machine holds more than an array of this; refusing larger ones here keeps
// the stand-in from asking malloc (and a sanitizer's allocator) for absurd
// sizes. Its block, header included, still fits a size_t.
constexpr std::uint64_t largestArrayBytes = std::uint64_t{1} << 40;
constexpr std::uint64_t largestCount =
    (SIZE_MAX / 2 < largestArrayBytes ? SIZE_MAX / 2 : largestArrayBytes) / sizeof(double);

// Puts the kernel's pool into a null handle, once, whichever thread comes
// first; gives the handle as it was.
VyxQelNewMetaBloc* SettleHandle(VyxQelNewMetaBloc*& pool) {
  const VyxStandInGuard guard(kernelLock);
  VyxQelNewMetaBloc* const before = pool;
  if (before == nullptr) {
    pool = &kernelPool;
  }
  return before;
}

}  // namespace

// ---------------------------------------------------------------- for the seam
namespace VyxMathSeam {

VyxStandInLock& KernelLock() {
  return kernelLock;
}

VyxQelNewMetaBloc* KernelPool() {
  return &kernelPool;
}

VyxMathDebug* KernelDebugObject() {
  return &debugObject;
}

}  // namespace VyxMathSeam

// ---------------------------------------------------------------- errors
VyxError::VyxError(std::uint64_t amount) noexcept : _Amount(amount), _File(nullptr), _Line(0) {}

VyxError::~VyxError() = default;

void VyxError::Raise(const char* file, int line, int flag) {
  VyxError thrown(*this);
  thrown._File = file;
  thrown._Line = line;
  // From here on another thread may reuse this error's slot.
  ReleaseErrorSlot(this);
  if constexpr (VyxMathSeam::built) {
    VyxMathSeam::Raised(thrown._Amount, file, line, flag);
  }
  throw VyxError(thrown);
}

VyxError* VyxQelNoMoreMemoryError(std::uint64_t amount) {
  for (int search = 0; search < errorSlotSearches; ++search) {
    const std::size_t start = nextErrorSlot.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t step = 0; step < errorSlotCount; ++step) {
      const std::size_t slot = (start + step) % errorSlotCount;
      if (!errorSlotTaken[slot].exchange(true, std::memory_order_acquire)) {
        return ::new (static_cast<void*>(errorSlots[slot].storage)) VyxError(amount);
      }
    }
    VyxStandInYield();
  }
  // Every slot holds an error that was made and is not being raised: the
  // caller keeps them. Nothing sound is left to hand out.
  VyxStandInWriteError(
      "VyxMathematics (stand-in): VyxQelNoMoreMemoryError: 256 errors made and not raised, "
      "no slot for another; aborting\n");
  std::abort();
}

VyxError* VyxQelThrowFunction(VyxError* error, const char* file, int line) {
  if constexpr (VyxMathSeam::built) {
    VyxMathSeam::ThrowFunctionCalled(error, file, line);
  }
  return error;
}

void VyxQelnull(const char* /*file*/, int /*line*/) {
  if constexpr (VyxMathSeam::built) {
    VyxMathSeam::NullReported();
  }
}

// ---------------------------------------------------------------- memory
extern const char vyxqelPoolTEMP[] = "vyxqelPoolTEMP";

void* vyxqelnew(VyxQelNewMetaBloc*& pool, std::uint64_t size, int kind, const char* className,
                const char* poolName, VyxQelMemoryContext* context) {
  bool refused = false;
  if constexpr (VyxMathSeam::built) {
    refused = VyxMathSeam::PooledRefused();
  }
  void* memory = nullptr;
  if (!refused && size <= SIZE_MAX - sizeof(PooledHeader)) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the kernel's pooled allocator
    void* const block = std::malloc(sizeof(PooledHeader) + static_cast<std::size_t>(size));
    if (block != nullptr) {
      auto* const header = ::new (block) PooledHeader{0, 0};
      header->tag = TagOf(header);
      memory = header + 1;
    }
  }
  if (memory == nullptr) {
    // The kernel's own allocator never hands back null.
    VyxQelThrowFunction(VyxQelNoMoreMemoryError(size), nullptr, 0)
        ->Raise("VyxMathematics\\vyxqelnew", 0, 0);
  }
  if constexpr (VyxMathSeam::built) {
    VyxMathSeam::PooledAllocated(memory, size, kind, className, poolName, context == nullptr,
                                 SettleHandle(pool));
  } else {
    SettleHandle(pool);
  }
  return memory;
}

void vyxqeldel(VyxQelNewMetaBloc*& pool, void* memory) {
  PooledHeader* header = nullptr;
  if (memory != nullptr) {
    header = static_cast<PooledHeader*>(memory) - 1;
    if (header->tag != TagOf(header)) {
      header = nullptr;  // not the kernel's: left alone
    }
  }
  if constexpr (VyxMathSeam::built) {
    // Set before any memory of it was handed out, and never written again.
    VyxMathSeam::PooledReleased(memory, pool, memory == nullptr || header != nullptr);
  }
  if (header != nullptr) {
    header->tag = 0;
    std::free(header);  // NOLINT(cppcoreguidelines-no-malloc): the pooled allocator
  }
}

double* VyxQelTemporaryArrayDoubleNew(std::uint64_t count, VyxQelMemoryContext* context) {
  bool refused = false;
  if constexpr (VyxMathSeam::built) {
    refused = VyxMathSeam::ArrayRefused();
  }
  double* array = nullptr;
  if (!refused && count <= largestCount && context == nullptr) {
    const std::size_t bytes =
        sizeof(ArrayHeader) + static_cast<std::size_t>(count) * sizeof(double);
    void* const block = std::malloc(bytes);  // NOLINT(cppcoreguidelines-no-malloc): the arrays
    if (block != nullptr) {
      auto* const header = ::new (block) ArrayHeader{count, 0};
      header->tag = TagOf(header);
      array = reinterpret_cast<double*>(header + 1);
    }
  }
  if constexpr (VyxMathSeam::built) {
    VyxMathSeam::ArrayGiven(array, count);
  }
  return array;
}

void VyxQelTemporaryArrayDoubleDel(double* array, std::uint64_t count,
                                   VyxQelMemoryContext* context) {
  ArrayHeader* header = nullptr;
  if (array != nullptr) {
    header = reinterpret_cast<ArrayHeader*>(array) - 1;
    if (header->tag != TagOf(header)) {
      header = nullptr;  // not the kernel's: left alone
    }
  }
  if constexpr (VyxMathSeam::built) {
    const bool sound = header != nullptr && header->count == count && context == nullptr;
    VyxMathSeam::ArrayTaken(array, count, sound);
  }
  if (header != nullptr) {
    header->tag = 0;
    std::free(header);  // NOLINT(cppcoreguidelines-no-malloc): the temporary arrays
  }
}

// ---------------------------------------------------------------- debug settings
short VyxMathDebug::_OnceForGetEnv = 0;

namespace {

#ifdef _MSC_VER
// Microsoft's compiler deprecates getenv (warning C4996): the Windows
// runtime's readers instead. getenv_s tells whether a variable is set, and how
// long it is, without copying it. _dupenv_s copies the text into memory of its
// own; the copy is kept, one per name, on a list in static storage (under the
// kernel's lock), and a later read that finds the same text gives the kept copy
// again. A setting's text thus lives as getenv's does, until the variable
// changes: the read that finds the new text frees the old. A name whose copy
// cannot be made (no memory) reads as not set.
struct KeptSetting {
  KeptSetting* next;  // the setting kept before this one, or null
  char* value;        // the text last read, from _dupenv_s
  // The name follows, zero-terminated.
  const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
};
KeptSetting* keptSettings = nullptr;  // newest first; never freed

bool EnvironmentHasText(const char* name) {
  // Asked with no buffer, it answers ERANGE for a variable that is set, and
  // its size either way: with the terminating zero, 0 when not set.
  std::size_t bytes = 0;
  static_cast<void>(getenv_s(&bytes, nullptr, 0, name));
  return bytes > 1;
}

const char* EnvironmentText(const char* name) {
  char* text = nullptr;
  std::size_t bytes = 0;
  if (_dupenv_s(&text, &bytes, name) != 0 || text == nullptr) {
    return nullptr;
  }
  const VyxStandInGuard guard(kernelLock);
  KeptSetting* kept = keptSettings;
  while (kept != nullptr && std::strcmp(kept->Name(), name) != 0) {
    kept = kept->next;
  }
  if (kept != nullptr && std::strcmp(kept->value, text) == 0) {
    std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): _dupenv_s's memory
    return kept->value;
  }
  if (kept == nullptr) {
    const std::size_t nameBytes = std::strlen(name) + 1;
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): as _dupenv_s's own copies
    void* const block = std::malloc(sizeof(KeptSetting) + nameBytes);
    if (block == nullptr) {
      std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): _dupenv_s's memory
      return nullptr;
    }
    kept = ::new (block) KeptSetting{keptSettings, nullptr};
    std::memcpy(kept + 1, name, nameBytes);
    keptSettings = kept;
  }
  std::free(kept->value);  // NOLINT(cppcoreguidelines-no-malloc): the variable's former text
  kept->value = text;
  return text;
}
#else
bool EnvironmentHasText(const char* name) {
  const char* const text = std::getenv(name);
  return text != nullptr && text[0] != '\0';
}

const char* EnvironmentText(const char* name) {
  return std::getenv(name);
}
#endif

}  // namespace

VyxMathDebug* VyxMathDebug::GetDebugOnly() {
  if constexpr (VyxMathSeam::built) {
    VyxMathDebug* answer = nullptr;
    if (VyxMathSeam::DebugOnlyOverridden(&answer)) {
      return answer;
    }
  }
  return EnvironmentHasText("VYXMATH_DEBUG") ? &debugObject : nullptr;
}

const char* VyxMathDebug::_stringGetEnv(const char* name) {
  if constexpr (VyxMathSeam::built) {
    const char* text = nullptr;
    if (VyxMathSeam::SettingOverridden(name, &text)) {
      return text;
    }
  }
  return name == nullptr ? nullptr : EnvironmentText(name);
}
