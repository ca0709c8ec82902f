// Differential harness for VyxHLRMemoryManager.
//
// Three manager slots, made on the heap (the kernel's pool) with every kind of
// name, are driven by byte-coded operations: GiveBuffer and the placement
// operator new with sizes from 0 to 64 KiB and at the 64-bit edge, Reset,
// SetName, copy construction and assignment, Dump and DumpStream, deletion,
// arrays of managers, and refused chunks and refused managers (the stand-in
// kernel's fault injection). A plain model keeps, per manager, its name and its
// chunks (buffer, word count, fill pattern); every operation is compared with
// it:
//  - the byte total (48 + 8 per word of every chunk) and the newest chunk;
//  - what the kernel was asked for and given back, event by event: one array of
//    the exact word count per buffer, and at Reset or deletion every chunk of
//    that manager, newest first, with its own count;
//  - a refused chunk: the raise (file, line, the word count as amount, as the
//    model of the module, VyxHLRModel.h, has it) and nothing changed; sizes
//    past 2^64 - 8 refused without asking the kernel;
//  - buffer contents: each buffer is filled with a pattern that must be intact
//    until its chunk goes back (catches overlapping chunks or a header written
//    over a buffer).
// At the end of every input all managers are deleted and the kernel must hold
// no temporary array and no pooled allocation of this input.
//
// The model adds little to what the arena and the kernel cost: the byte total
// is a running sum, patterns are compared a block at a time (and not again
// while nothing has run), and the slots' storage is kept from input to input.
// The kernel's event record is turned on for each input and cleared at every
// step, so that it stays short.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "VyxError.h"
#include "VyxHLRFuzzSupport.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"

namespace {

using VyxHLRModel::arenaOwnBytes;
using VyxHLRModel::ChunkBytes;
using VyxHLRModel::chunkHeaderBytes;
using VyxHLRModel::ChunkWords;
using VyxHLRModel::nameFieldBytes;
using VyxHLRModel::ObservedArena;

// Keeps one input's memory well below the fuzzer's limits.
constexpr std::uint64_t byteBudget = std::uint64_t{16} << 20;
constexpr std::uint64_t patternSpan = 64;

// ---------------------------------------------------------- the input format
//
// An input is a run of steps. A step's first byte picks the operation (its low
// four bits, decoded by `stepKinds`), the slot it acts on ((byte >> 4) % 3) and,
// for the copies, the other slot ((byte >> 6) % 3); the operation's operands
// follow it (NameArgument(), Size(), Array(), Dump's four bytes).
//
// The kept corpora (corpus/VyxHLRMemoryManagerFuzzer) are written in these
// values and in the table's rows: none is ever renumbered or moved, and a new
// operation takes a code no kept input uses. All sixteen are taken, so a new
// one needs an encoding that leaves the kept inputs' meaning as it is.
enum class ArenaOperation : std::uint8_t {
  Create = 0,            // a heap manager: a name operand (default, null, empty, full, long, any)
  ArmFault = 1,          // the next allocation asked of the kernel is refused
  MakeArray = 2,         // new[] of 1 to 3 managers, a few buffers each, delete[]
  GiveBuffer = 3,        // GiveBuffer(size): a size operand; also codes 4 and 5
  PlacementNew = 6,      // operator new(size, manager): a size operand
  Reset = 7,             // every chunk goes back
  SetName = 8,           // a name operand
  CopyConstruct = 9,     // the slot becomes a copy of the other slot's manager
  CopyAssign = 10,       // the other slot's manager assigned to the slot's
  Dump = 11,             // Dump and DumpStream: four bytes
  PlacementDelete = 12,  // operator delete(newest buffer, manager)
  CheckPatterns = 13,    // every buffer of the slot still holds its pattern
  Delete = 14,           // delete of the manager; also code 15
};

// What a step may change. After anything but the pattern check, the buffers
// of every slot are checked again: the module ran and may have written over
// any of them (or, after an armed fault, will run differently).
enum class Changes : std::uint8_t {
  Nothing,         // the pattern check: reads the buffers, runs none of the module
  Slot,            // the slot's manager and its model
  Module,          // the module runs; the slots' models stay as they are
  NextAllocation,  // the kernel's next allocation
};

using StepKind = VyxFuzzStep<ArenaOperation, Changes>;

// The step byte's low four bits, decoded. GiveBuffer has three codes so that
// inputs grow arenas; Delete two.
constexpr StepKind stepKinds[16] = {
    {ArenaOperation::Create, Changes::Slot},
    {ArenaOperation::ArmFault, Changes::NextAllocation},
    {ArenaOperation::MakeArray, Changes::Module},
    {ArenaOperation::GiveBuffer, Changes::Slot},
    {ArenaOperation::GiveBuffer, Changes::Slot},
    {ArenaOperation::GiveBuffer, Changes::Slot},
    {ArenaOperation::PlacementNew, Changes::Slot},
    {ArenaOperation::Reset, Changes::Slot},
    {ArenaOperation::SetName, Changes::Slot},
    {ArenaOperation::CopyConstruct, Changes::Slot},
    {ArenaOperation::CopyAssign, Changes::Slot},
    {ArenaOperation::Dump, Changes::Module},
    {ArenaOperation::PlacementDelete, Changes::Module},  // the buffer stays with its manager
    {ArenaOperation::CheckPatterns, Changes::Nothing},
    {ArenaOperation::Delete, Changes::Slot},
    {ArenaOperation::Delete, Changes::Slot},
};
static_assert(VyxFuzzStepsAtTheirValues(stepKinds), "each row holds the operation of its value");

struct Chunk {
  unsigned char* buffer;
  std::uint64_t words;
  std::uint64_t size;
  unsigned char pattern;
};

struct Slot {
  ObservedArena* arena = nullptr;
  const char* nameAddress = nullptr;    // GiveName at creation; it never changes
  std::string name;                     // what GiveName must show
  std::vector<Chunk> chunks;            // oldest first
  std::uint64_t total = arenaOwnBytes;  // 48 + 8 per word of every chunk, as the arena must keep it
  bool patternsChecked = false;         // no step since its last pattern check

  // No manager; the storage stays for the next one.
  void Clear() {
    arena = nullptr;
    nameAddress = nullptr;
    name.clear();
    chunks.clear();
    total = arenaOwnBytes;
    patternsChecked = false;
  }
};

std::string Stored(const char* name) {
  if (name == nullptr) {
    return {};
  }
  const std::string text(name);
  return text.substr(0, nameFieldBytes - 1);
}

class Session {
public:
  // `slots` come empty and are left empty; their storage outlives the input.
  Session(VyxFuzzInput& input, Slot (&slots)[3]) : _Input(input), _Slots(slots) {}

  void Run() {
    int steps = 0;
    while (!_Input.AtEnd() && steps++ < 2000) {
      VyxMathTestSupport::ClearArrayEvents();
      Step();
    }
    for (Slot& slot : _Slots) {
      Delete(slot);
    }
  }

private:
  static void CheckSlot(const Slot& slot) {
    static constexpr char zeros[nameFieldBytes] = {};
    const char* const given = slot.arena->GiveName();
    VYX_FUZZ_CHECK(given == slot.nameAddress);
    VYX_FUZZ_CHECK(slot.name.size() < nameFieldBytes);
    VYX_FUZZ_CHECK(std::memcmp(given, slot.name.data(), slot.name.size()) == 0);
    VYX_FUZZ_CHECK(
        std::memcmp(given + slot.name.size(), zeros, nameFieldBytes - slot.name.size()) == 0);
    VYX_FUZZ_CHECK(slot.arena->TotalSize() == slot.total);
    const std::uint64_t* const first = slot.arena->FirstChunk();
    if (slot.chunks.empty()) {
      VYX_FUZZ_CHECK(first == nullptr);
    } else {
      VYX_FUZZ_CHECK(reinterpret_cast<const unsigned char*>(first) + chunkHeaderBytes ==
                     slot.chunks.back().buffer);
    }
  }

  // The first and the last bytes of each buffer, up to patternSpan each.
  static void CheckPatterns(const Slot& slot) {
    for (const Chunk& chunk : slot.chunks) {
      VYX_FUZZ_CHECK(
          VyxHLRModel::HoldsPattern(chunk.buffer, chunk.size, chunk.pattern, patternSpan));
    }
  }

  // The kernel's events since the operation began must be exactly the release
  // of `chunks`, newest first, each with its own count, starting at `from`.
  static std::size_t CheckGivenBack(const std::vector<Chunk>& chunks, std::size_t from) {
    std::size_t event = from;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it, ++event) {
      VYX_FUZZ_CHECK(event < VyxMathTestSupport::ArrayEventCount());
      const VyxMathTestSupport::ArrayEvent given = VyxMathTestSupport::GetArrayEvent(event);
      VYX_FUZZ_CHECK(given.kind == VyxMathTestSupport::ArrayEventKind::Released);
      VYX_FUZZ_CHECK(reinterpret_cast<const unsigned char*>(given.address) + chunkHeaderBytes ==
                     it->buffer);
      VYX_FUZZ_CHECK(given.count == it->words);
    }
    return event;
  }

  const char* NameArgument(std::string& storage, bool& useDefault) {
    const std::uint8_t selector = _Input.Byte();
    useDefault = false;
    switch (selector % 7) {
    case 0:
      useDefault = true;
      return nullptr;
    case 1:
      return nullptr;
    case 2:
      storage.clear();
      return storage.c_str();
    case 3:
      storage.assign(nameFieldBytes - 1, static_cast<char>('a' + selector % 26));
      return storage.c_str();
    case 4:
      storage.assign(nameFieldBytes + selector % 16, static_cast<char>('A' + selector % 26));
      return storage.c_str();
    default: {
      const std::size_t length = _Input.Byte() % 40;
      storage.clear();
      for (std::size_t index = 0; index < length; ++index) {
        storage.push_back(static_cast<char>('!' + _Input.Byte() % 90));
      }
      return storage.c_str();
    }
    }
  }

  std::uint64_t Size() {
    const std::uint8_t selector = _Input.Byte();
    switch (selector & 3) {
    case 0:
      return selector >> 2;  // 0 to 63: the rounding edges
    case 1:
      return _Input.Word16();
    case 2:
      // The 64-bit edge: past 2^64 - 24 the byte size of the word count no
      // longer fits 64 bits (the kernel refuses it without trying), past
      // 2^64 - 8 the rounding itself would overflow.
      return std::numeric_limits<std::uint64_t>::max() - (selector >> 2) % 23;
    default:
      return 8 * static_cast<std::uint64_t>(selector >> 2);
    }
  }

  void Create(Slot& slot, bool copyOf, const Slot* source) {
    std::string storage;
    bool useDefault = false;
    const char* const name = copyOf ? nullptr : NameArgument(storage, useDefault);
    Delete(slot);
    const bool refuse = _PendingFault;
    _PendingFault = false;
    const std::uint64_t pooledBefore = VyxMathTestSupport::LivePooledCount();
    const std::size_t poolEvents = VyxMathTestSupport::PoolEventCount();
    const std::size_t arrayEvents = VyxMathTestSupport::ArrayEventCount();
    if (refuse) {
      VyxMathTestSupport::FailNthPooledAllocation(1);
    }
    ObservedArena* arena = nullptr;
    bool raised = false;
    try {
      if (copyOf) {
        arena = new ObservedArena(*source->arena);
      } else if (useDefault) {
        arena = new ObservedArena();
      } else {
        arena = new ObservedArena(name);
      }
    } catch (const VyxError& error) {
      raised = true;
      // The heap manager's raise, for the derived class's size.
      VYX_FUZZ_CHECK(VyxHLRModel::IsRaiseOf(
          error, VyxHLRModel::Allocation{VyxHLRModel::HeapManager().site, sizeof(ObservedArena)}));
    }
    VyxMathTestSupport::FailNthPooledAllocation(0);
    VYX_FUZZ_CHECK(raised == refuse);
    if (raised) {
      VYX_FUZZ_CHECK(VyxMathTestSupport::LivePooledCount() == pooledBefore);
      return;
    }
    VYX_FUZZ_CHECK(VyxMathTestSupport::LivePooledCount() == pooledBefore + 1);
    VYX_FUZZ_CHECK(VyxMathTestSupport::PoolEventCount() == poolEvents + 1);
    const VyxMathTestSupport::PoolEvent event = VyxMathTestSupport::GetPoolEvent(poolEvents);
    VYX_FUZZ_CHECK(event.kind == VyxMathTestSupport::PoolEventKind::Allocated);
    VYX_FUZZ_CHECK(event.address == arena);
    VYX_FUZZ_CHECK(event.size == sizeof(ObservedArena));
    VYX_FUZZ_CHECK(event.kindArgument == VyxHLRModel::pooledKind);
    VYX_FUZZ_CHECK(std::strcmp(event.className, VyxHLRModel::pooledClassName) == 0);
    VYX_FUZZ_CHECK(event.poolName == vyxqelPoolTEMP);
    VYX_FUZZ_CHECK(event.contextWasNull);
    VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == arrayEvents);
    slot.arena = arena;
    slot.nameAddress = arena->GiveName();
    if (copyOf) {
      slot.name = source->name;
    } else {
      slot.name = useDefault ? std::string("Unknown") : Stored(name);
    }
  }

  void Delete(Slot& slot) {
    if (slot.arena == nullptr) {
      return;
    }
    CheckPatterns(slot);
    const std::uint64_t pooledBefore = VyxMathTestSupport::LivePooledCount();
    const std::size_t from = VyxMathTestSupport::ArrayEventCount();
    delete slot.arena;
    VYX_FUZZ_CHECK(CheckGivenBack(slot.chunks, from) == VyxMathTestSupport::ArrayEventCount());
    VYX_FUZZ_CHECK(VyxMathTestSupport::LivePooledCount() == pooledBefore - 1);
    _Bytes -= slot.total - arenaOwnBytes;
    slot.Clear();
  }

  void Give(Slot& slot, bool placement) {
    const std::uint64_t size = Size();
    const std::uint64_t words = ChunkWords(size);
    const std::uint64_t chunkBytes = ChunkBytes(size);
    const bool overflows = size > VyxHLRModel::largestAskedSize;
    const bool kernelCannot = words > std::numeric_limits<std::size_t>::max() / 8;
    if (!overflows && !kernelCannot &&
        (words > byteBudget / 8 || _Bytes + chunkBytes > byteBudget)) {
      return;
    }
    const bool refuse = _PendingFault;
    _PendingFault = false;
    if (refuse) {
      VyxMathTestSupport::FailNthArrayAllocation(1);
    }
    const std::uint64_t callsBefore = slot.arena->Calls();
    const std::uint64_t totalBefore = slot.arena->TotalSize();
    const std::uint64_t raisesBefore = VyxMathTestSupport::RaiseCount();
    void* buffer = nullptr;
    bool raised = false;
    try {
      buffer = placement ? ::operator new(static_cast<std::size_t>(size),
                                          static_cast<VyxHLRMemoryManager*>(slot.arena))
                         : slot.arena->GiveBuffer(size);
    } catch (const VyxError& error) {
      raised = true;
      VYX_FUZZ_CHECK(VyxHLRModel::IsRaiseOf(error, VyxHLRModel::Chunk(size)));
      VYX_FUZZ_CHECK(VyxMathTestSupport::RaiseCount() == raisesBefore + 1);
    }
    VyxMathTestSupport::FailNthArrayAllocation(0);
    VYX_FUZZ_CHECK(slot.arena->Calls() == callsBefore + 1);
    const bool mustRefuse = overflows || kernelCannot || refuse;
    VYX_FUZZ_CHECK(raised == mustRefuse);
    if (raised) {
      // Nothing changed, and the kernel was asked only when the count is exact.
      VYX_FUZZ_CHECK(slot.arena->TotalSize() == totalBefore);
      if (overflows) {
        VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 0);
      } else {
        VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 1);
        const VyxMathTestSupport::ArrayEvent event = VyxMathTestSupport::GetArrayEvent(0);
        VYX_FUZZ_CHECK(event.kind == VyxMathTestSupport::ArrayEventKind::Refused);
        VYX_FUZZ_CHECK(event.count == words);
      }
      return;
    }
    auto* const bytes = static_cast<unsigned char*>(buffer);
    VYX_FUZZ_CHECK(reinterpret_cast<std::uintptr_t>(bytes) % 8 == 0);
    VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 1);
    const VyxMathTestSupport::ArrayEvent event = VyxMathTestSupport::GetArrayEvent(0);
    VYX_FUZZ_CHECK(event.kind == VyxMathTestSupport::ArrayEventKind::Allocated);
    VYX_FUZZ_CHECK(reinterpret_cast<const unsigned char*>(event.address) + chunkHeaderBytes ==
                   bytes);
    VYX_FUZZ_CHECK(event.count == words);
    const Chunk chunk{bytes, words, size, static_cast<unsigned char>(0xA5 ^ slot.chunks.size())};
    VyxHLRModel::FillPattern(bytes, size, chunk.pattern, patternSpan);
    slot.chunks.push_back(chunk);
    slot.total += chunkBytes;
    _Bytes += chunkBytes;
  }

  void Reset(Slot& slot) {
    CheckPatterns(slot);
    slot.arena->Reset();
    VYX_FUZZ_CHECK(CheckGivenBack(slot.chunks, 0) == VyxMathTestSupport::ArrayEventCount());
    _Bytes -= slot.total - arenaOwnBytes;
    slot.chunks.clear();
    slot.total = arenaOwnBytes;
  }

  // An array of managers uses the general array forms; deleting it destroys
  // the elements last to first, each giving its chunks back newest first.
  void Array() {
    const std::size_t count = 1 + _Input.Byte() % 3;
    auto* const managers = new VyxHLRMemoryManager[count];
    std::vector<std::vector<Chunk>> chunks(count);
    for (std::size_t index = 0; index < count; ++index) {
      VYX_FUZZ_CHECK(std::strcmp(managers[index].GiveName(), "Unknown") == 0);
      const std::size_t buffers = _Input.Byte() % 3;
      for (std::size_t made = 0; made < buffers; ++made) {
        const std::uint64_t size = _Input.Byte();
        auto* const buffer = static_cast<unsigned char*>(managers[index].GiveBuffer(size));
        chunks[index].push_back(Chunk{buffer, ChunkWords(size), size, 0});
      }
    }
    const std::size_t from = VyxMathTestSupport::ArrayEventCount();
    delete[] managers;
    std::size_t event = from;
    for (std::size_t index = count; index-- > 0;) {
      event = CheckGivenBack(chunks[index], event);
    }
    VYX_FUZZ_CHECK(event == VyxMathTestSupport::ArrayEventCount());
  }

  void Step() {
    const std::uint8_t op = _Input.Byte();
    Slot& slot = _Slots[(op >> 4) % 3];
    const StepKind step = stepKinds[op & 15];
    if (step.changes != Changes::Nothing) {
      for (Slot& each : _Slots) {
        each.patternsChecked = false;
      }
    }
    if (step.operation != ArenaOperation::Create && step.operation != ArenaOperation::ArmFault &&
        step.operation != ArenaOperation::MakeArray && slot.arena == nullptr) {
      return;
    }
    Slot& other = _Slots[(op >> 6) % 3];
    switch (step.operation) {
    case ArenaOperation::Create:
      Create(slot, false, nullptr);
      return;
    case ArenaOperation::ArmFault:
      _PendingFault = true;
      return;
    case ArenaOperation::MakeArray:
      Array();
      return;
    case ArenaOperation::GiveBuffer:
      Give(slot, false);
      break;
    case ArenaOperation::PlacementNew:
      Give(slot, true);
      break;
    case ArenaOperation::Reset:
      Reset(slot);
      break;
    case ArenaOperation::SetName: {
      std::string storage;
      bool useDefault = false;
      const char* const name = NameArgument(storage, useDefault);
      const std::size_t events = VyxMathTestSupport::ArrayEventCount();
      slot.arena->SetName(useDefault ? "Unknown" : name);
      slot.name = useDefault ? std::string("Unknown") : Stored(name);
      VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == events);
      break;
    }
    case ArenaOperation::CopyConstruct:
      if (other.arena != nullptr && &other != &slot) {
        Create(slot, true, &other);
        // The copy holds nothing of the source's.
        if (slot.arena != nullptr) {
          VYX_FUZZ_CHECK(slot.arena->TotalSize() == arenaOwnBytes);
        }
      }
      break;
    case ArenaOperation::CopyAssign:
      if (other.arena != nullptr) {
        // Only the name moves; each keeps its own chunks.
        *slot.arena = *other.arena;
        slot.name = other.name;
        VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 0);
      }
      break;
    case ArenaOperation::Dump: {
      std::ostringstream stream;
      slot.arena->Dump(_Input.Byte(), _Input.Byte());
      slot.arena->DumpStream(stream, _Input.Byte(), _Input.Byte());
      VYX_FUZZ_CHECK(stream.str().empty());
      VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 0);
      break;
    }
    case ArenaOperation::PlacementDelete: {
      // The placement delete leaves the buffer with its manager.
      if (!slot.chunks.empty()) {
        ::operator delete(slot.chunks.back().buffer, static_cast<VyxHLRMemoryManager*>(slot.arena));
        VYX_FUZZ_CHECK(VyxMathTestSupport::ArrayEventCount() == 0);
      }
      break;
    }
    case ArenaOperation::CheckPatterns:
      // Checking the same buffers twice with nothing in between adds nothing.
      if (!slot.patternsChecked) {
        CheckPatterns(slot);
        slot.patternsChecked = true;
      }
      break;
    case ArenaOperation::Delete:
      Delete(slot);
      return;
    }
    if (slot.arena != nullptr) {
      CheckSlot(slot);
    }
  }

  VyxFuzzInput& _Input;
  Slot (&_Slots)[3];
  bool _PendingFault = false;  // the next allocation asked of the kernel is refused
  std::uint64_t _Bytes = 0;    // chunk bytes held by all slots
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VyxMathTestSupport::Reset();
  VyxMathTestSupport::SetRecording(true);
  const std::uint64_t pooledBefore = VyxMathTestSupport::LivePooledCount();
  {
    VyxFuzzInput input(data, size);
    static Slot slots[3];
    Session session(input, slots);
    session.Run();
  }
  VYX_FUZZ_CHECK(VyxMathTestSupport::LiveArrayCount() == 0);
  VYX_FUZZ_CHECK(VyxMathTestSupport::BadArrayReleaseCount() == 0);
  VYX_FUZZ_CHECK(VyxMathTestSupport::LivePooledCount() == pooledBefore);
  VYX_FUZZ_CHECK(VyxMathTestSupport::ThrowFunctionMisuseCount() == 0);
  return 0;
}
