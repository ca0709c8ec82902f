// Differential harness for VyxHLRObjectLinker.
//
// Two table slots are driven by byte-coded operations: construction (sizes 0 to
// 4096, both key flags), Associate in its three overloads, the three lookups,
// RetrieveLink with edits, AddLink of foreign records, copy assignment between
// the slots, ReleaseDynamicMemory, bulk fills, and refused allocations (the
// test allocator's count-down: the k-th allocation of the next allocating
// operation fails). Every answer is compared with a plain model:
//  - the newest value per key in linking order (a foreign record drops out at
//    the next growth, which re-links only the table's own records);
//  - the single-slot state compares its one record, key 0 finding the zeroed
//    record of an empty table;
//  - not found gives null / null / -1; a released table gives the same with one
//    null report per lookup (counted by the stand-in kernel);
//  - the counters and the bucket count against the model of the module
//    (VyxHLRModel.h: sizing, growth rule);
//  - each operation's allocations, in order, against the model's sequence, and
//    each refused one against the raise it must make (file, line, amount), the
//    state the class comment promises, and the live allocation count. After
//    a refused growth array the table is not compared until its next block
//    step makes the array again (checked like any allocation); from then on
//    it is whole.
// At the end of every input all tables are released and the live allocation
// count must be back where it started.
//
// The model adds little to what the table costs: it is kept up to date by
// every operation (no rebuild at a growth), a copy of the table is one copy of
// the model, and a full check looks each distinct key up once, and not again
// while the slot is unchanged. Lookups change nothing, so neither drops a
// comparison.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

#include "VyxError.h"
#include "VyxHLRFuzzSupport.h"
#include "VyxHLRModel.h"
#include "VyxHLRObjectLinker.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

using VyxHLRModel::AllocationSequence;
using VyxHLRModel::ObservedLinker;
using VyxHLRModel::TableShape;

// Keeps a single input's tables small enough for many runs a second.
constexpr std::size_t maximumRecords = 20000;

// ---------------------------------------------------------- the input format
//
// An input is a run of steps. A step's first byte picks the operation (its low
// four bits), the slot it acts on (bit 4) and, for Copy, the source slot (bit
// 5); the operation's operands follow it (Key(), Value(), Construct(), Bulk()
// read them).
//
// The kept corpora (corpus/VyxHLRObjectLinkerFuzzer) are written in these
// values: none is ever renumbered, and a new operation takes a value no kept
// input uses. All sixteen are taken, so a new one needs bits the step byte
// does not read yet (6 and 7), with the kept inputs' meaning left as it is.
enum class LinkerOperation : std::uint8_t {
  Construct = 0,                // operand: a size selector (single-slot, small, any, 97); key flag
  AssociatePointerPointer = 1,  // Associate(void*, void*): key, value
  AssociatePointerNumber = 2,   // Associate(void*, long long): key, value
  AssociateNumberPointer = 3,   // Associate(long long, void*): key, value
  RetrieveObjectByPointer = 4,  // RetrieveObject(void*): key
  RetrieveObjectByNumber = 5,   // RetrieveObject(long long): key
  RetrieveNumber = 6,           // RetrieveNumber(void*): key
  RetrieveLink = 7,             // a byte (bit 0: edit the value), key, value
  Copy = 8,                     // copy assignment from the source slot
  Release = 9,                  // ReleaseDynamicMemory
  ArmFault = 10,                // a byte: which allocation of the next allocating operation fails
  BulkFill = 11,                // a count word; a stride selector, a base word
  FillBlock = 12,               // what the current block has free; a stride selector, a base word
  AddLink = 13,                 // a byte (bit 0: a null record), key, value
  FullCheck = 14,               // every key the model holds, through both lookups
  Destroy = 15,                 // the table goes
};

// What a step may change. After anything but a lookup the slot's full check
// runs again: an armed fault too, as it always has (the kept corpora's
// coverage counts those checks).
enum class Changes : std::uint8_t {
  Nothing,         // a lookup: the table answers and stays as it was
  Slot,            // the slot's table and its model
  NextAllocation,  // the fault the next allocating operation meets
};

using StepKind = VyxFuzzStep<LinkerOperation, Changes>;

// The step byte's low four bits, decoded.
constexpr StepKind stepKinds[16] = {
    {LinkerOperation::Construct, Changes::Slot},
    {LinkerOperation::AssociatePointerPointer, Changes::Slot},
    {LinkerOperation::AssociatePointerNumber, Changes::Slot},
    {LinkerOperation::AssociateNumberPointer, Changes::Slot},
    {LinkerOperation::RetrieveObjectByPointer, Changes::Nothing},
    {LinkerOperation::RetrieveObjectByNumber, Changes::Nothing},
    {LinkerOperation::RetrieveNumber, Changes::Nothing},
    {LinkerOperation::RetrieveLink, Changes::Slot},  // an edit writes the record's value
    {LinkerOperation::Copy, Changes::Slot},
    {LinkerOperation::Release, Changes::Slot},
    {LinkerOperation::ArmFault, Changes::NextAllocation},
    {LinkerOperation::BulkFill, Changes::Slot},
    {LinkerOperation::FillBlock, Changes::Slot},
    {LinkerOperation::AddLink, Changes::Slot},
    {LinkerOperation::FullCheck, Changes::Nothing},
    {LinkerOperation::Destroy, Changes::Slot},
};
static_assert(VyxFuzzStepsAtTheirValues(stepKinds), "each row holds the operation of its value");

struct ModelRecord {
  std::int64_t key;
  std::int64_t value;
  VyxHLRLinkObject* address;  // where the table keeps it, once seen; records never move
};

// Storage of the model: straight from malloc, so that the counting operator
// new sees only the table, and kept from input to input (cleared, not freed),
// so that the model's arrays cost no page faults once they have grown.
template <typename T>
struct ModelAllocator {
  // NOLINTNEXTLINE(readability-identifier-naming): named by the allocator requirements
  using value_type = T;
  ModelAllocator() = default;
  template <typename U>
  ModelAllocator(const ModelAllocator<U>&) {}
  // NOLINTNEXTLINE(readability-identifier-naming): named by the allocator requirements
  T* allocate(std::size_t count) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): below the counting operator new
    void* const memory = std::malloc(count * sizeof(T));
    VYX_FUZZ_CHECK(memory != nullptr);
    return static_cast<T*>(memory);
  }
  // NOLINTNEXTLINE(readability-identifier-naming): named by the allocator requirements
  void deallocate(T* memory, std::size_t) {
    std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc): from allocate's malloc
  }
  template <typename U>
  bool operator==(const ModelAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const ModelAllocator<U>&) const {
    return false;
  }
};

template <typename T>
using ModelVector = std::vector<T, ModelAllocator<T>>;

// Per key, the records a chain walk can find first: the newest of the table's
// own records and, when linked after it, the newest foreign one.
struct Newest {
  static constexpr std::int32_t None = -1;
  std::int32_t own = None;      // index into Model::inUse, or None
  std::int32_t foreign = None;  // index into Model::foreign, linked after `own`, or None
};

// The memory below the map's node pool: malloc, as for ModelAllocator.
class ModelMemory : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t) override {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): below the counting operator new
    void* const memory = std::malloc(bytes);
    VYX_FUZZ_CHECK(memory != nullptr);
    return memory;
  }
  void do_deallocate(void* memory, std::size_t, std::size_t) override {
    std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc): from do_allocate's malloc
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

ModelMemory modelMemory;

using NewestIndex = std::pmr::unordered_map<std::int64_t, Newest>;

// What the table must hold and answer.
struct Model {
  int pointerKeys = 1;
  TableShape shape{};                // counters and state; after a refused growth, the grown count
  bool promised = true;              // false after a refused growth array: only release is promised
  ModelRecord slot{0, 0, nullptr};   // the zeroed first record of an empty single-slot table
  ModelVector<ModelRecord> inUse;    // the table's own records, oldest first
  ModelVector<ModelRecord> foreign;  // records given to AddLink since the last growth
  // The nodes of `newest`, kept from input to input: given back to malloc at
  // every clear they cost the harness a third of its executions under ASan.
  std::pmr::unsynchronized_pool_resource nodes{&modelMemory};
  NewestIndex newest{&nodes};  // what a chain walk finds first, per key

  // No table; the storage stays for the next one.
  void Clear() {
    pointerKeys = 1;
    shape = TableShape{};
    promised = true;
    slot = ModelRecord{0, 0, nullptr};
    inUse.clear();
    foreign.clear();
    newest.clear();
  }

  void Construct(int size, int flag) {
    Clear();
    pointerKeys = flag;
    shape = VyxHLRModel::Constructed(size);
  }

  // A growth re-links the table's own records, oldest first: the newest own
  // record of each key stays first, the foreign records drop out.
  void DropForeign() {
    for (const ModelRecord& record : foreign) {
      newest[record.key].foreign = Newest::None;
    }
    foreign.clear();
  }

  void AddOwn(const ModelRecord& record) {
    Newest& entry = newest[record.key];
    entry.own = static_cast<std::int32_t>(inUse.size());
    entry.foreign = Newest::None;
    inUse.push_back(record);
  }

  void AddForeign(const ModelRecord& record) {
    newest[record.key].foreign = static_cast<std::int32_t>(foreign.size());
    foreign.push_back(record);
  }

  void Release() {
    shape = VyxHLRModel::Released(shape);
    inUse.clear();
    foreign.clear();
    newest.clear();
  }

  // The facts of the module's model (VyxHLRModel.h) for this table.
  AllocationSequence AssociateAllocations() const {
    return VyxHLRModel::AssociateAllocations(shape);
  }

  AllocationSequence CopyAllocations() const { return VyxHLRModel::CopyAllocations(shape); }

  bool BlockStepGrows() const { return VyxHLRModel::BlockStepGrows(shape); }

  int GrownBucketCount() const { return VyxHLRModel::GrownBucketCount(shape.bucketCount); }

  // The table after an Associate that went through.
  void Associated() { shape = VyxHLRModel::Associated(shape); }

  // The record a lookup must find, or null. Without a bucket array only the
  // first record is compared: in an empty single-slot table, the zeroed one.
  ModelRecord* Find(std::int64_t key) {
    if (shape.released) {
      return nullptr;
    }
    if (!shape.hasBuckets) {
      ModelRecord& first = inUse.empty() ? slot : inUse.front();
      return first.key == key ? &first : nullptr;
    }
    const auto entry = newest.find(key);
    if (entry == newest.end()) {
      return nullptr;
    }
    const Newest& records = entry->second;
    if (records.foreign != Newest::None) {
      return &foreign[static_cast<std::size_t>(records.foreign)];
    }
    return records.own != Newest::None ? &inUse[static_cast<std::size_t>(records.own)] : nullptr;
  }

  // Only associations are copied, into blocks of the target's own: no foreign
  // record, no address seen yet, and the target's one-record block zeroed.
  void CopyFrom(const Model& source) {
    pointerKeys = source.pointerKeys;
    shape = source.shape;
    promised = source.promised;
    slot = ModelRecord{0, 0, nullptr};
    inUse = source.inUse;
    for (ModelRecord& record : inUse) {
      record.address = nullptr;
    }
    newest = source.newest;
    for (auto& entry : newest) {
      entry.second.foreign = Newest::None;
    }
    foreign.clear();
  }
};

struct Slot {
  std::optional<ObservedLinker> table;
  Model model;
  // Storage of the records given to AddLink: they never move.
  std::deque<VyxHLRLinkObject, ModelAllocator<VyxHLRLinkObject>> foreign;
  bool checked = false;  // unchanged since its last full check
};

class Session {
public:
  // `slots` come empty and are left empty; their storage outlives the input.
  Session(VyxFuzzInput& input, Slot (&slots)[2]) : _Input(input), _Slots(slots) {}

  void Run() {
    int steps = 0;
    while (!_Input.AtEnd() && steps++ < 4000) {
      Step();
    }
    for (Slot& slot : _Slots) {
      Destroy(slot);
    }
  }

private:
  // Whether allocation `refused` (from 1) of `expected` is one of `site`.
  static bool RefusedAt(const AllocationSequence& expected, std::size_t refused,
                        const VyxHLRModel::RaiseSite& site) {
    return refused != 0 && expected.At(refused - 1).site == site;
  }

  // Whether `error` is the raise of allocation `refused` (from 1) of `expected`.
  static bool IsRaiseOf(const VyxError& error, const AllocationSequence& expected,
                        std::size_t refused) {
    return refused != 0 && VyxHLRModel::IsRaiseOf(error, expected.At(refused - 1));
  }

  // Runs `operation` with the pending fault armed; `expected` lists the
  // allocations the operation must make, in order. Gives which of them was
  // refused (from 1), or 0 when the operation must complete. Without a fault
  // nothing can be refused, and the kernel's raise count is not needed.
  template <typename Operation>
  std::size_t Attempt(const AllocationSequence& expected, Operation operation, bool check) {
    const std::uint64_t fault = _PendingFault;
    _PendingFault = 0;
    const std::size_t refused = fault <= expected.Count() ? static_cast<std::size_t>(fault) : 0;
    const std::uint64_t raisesBefore = fault != 0 ? VyxMathTestSupport::RaiseCount() : 0;
    bool raised = false;
    if (fault != 0) {
      VyxTestAllocator::FailNth(fault);
    }
    try {
      operation();
    } catch (const VyxError& error) {
      VyxTestAllocator::CancelFaults();
      raised = true;
      if (check) {
        VYX_FUZZ_CHECK(refused != 0);
        VYX_FUZZ_CHECK(IsRaiseOf(error, expected, refused));
        VYX_FUZZ_CHECK(VyxMathTestSupport::RaiseCount() == raisesBefore + 1);
        VYX_FUZZ_CHECK(VyxMathTestSupport::LastRaise().flag == 0);
      }
    }
    if (fault != 0) {
      VyxTestAllocator::CancelFaults();
    }
    if (check) {
      VYX_FUZZ_CHECK(raised == (refused != 0));
    }
    return raised ? refused : 0;
  }

  Slot& PickSlot(std::uint8_t op) { return _Slots[(op >> 4) & 1]; }

  std::int64_t Key(const Model& model) {
    const std::uint8_t selector = _Input.Byte();
    const auto low = static_cast<std::int64_t>(selector & 31);
    switch (selector >> 5) {
    case 0:
      return low;  // small integers, the zero key
    case 1:
      return low * 8;  // aligned "pointers"
    case 2:
      return low | (std::int64_t{1} << 32);  // differs from `low` above bit 31
    case 3:
      return low * 8 + (std::int64_t{1} << 35);  // differs above the pointer hash
    case 4:
      return -low - 1;  // negative words
    case 5:
      return low * 8 + (low & 7);  // low bits the pointer hash drops
    case 6:
      return static_cast<std::int64_t>(_Input.Word64());
    default:
      if (!model.inUse.empty()) {
        return model.inUse[_Input.Word16() % model.inUse.size()].key;
      }
      return low;
    }
  }

  std::int64_t Value() {
    const std::uint8_t selector = _Input.Byte();
    return selector < 200 ? static_cast<std::int64_t>(selector) - 1
                          : static_cast<std::int64_t>(_Input.Word64());
  }

  static void* PointerOf(std::int64_t word) {
    return VyxHLRModel::PointerOf(static_cast<std::uint64_t>(word));
  }

  void CheckFields(const Slot& slot) {
    const Model& model = slot.model;
    const ObservedLinker& table = *slot.table;
    if (!model.promised) {
      return;
    }
    // Counters, block size (0 once released), bucket array and released state.
    VYX_FUZZ_CHECK(table.Shape() == model.shape);
    VYX_FUZZ_CHECK((table._NextFree == nullptr) ==
                   (model.shape.released || model.shape.freeCount == 0));
  }

  void CheckNullReports(bool trusted) {
    if (!trusted) {
      _NullReports = VyxMathTestSupport::NullReportCount();
    }
    VYX_FUZZ_CHECK(VyxMathTestSupport::NullReportCount() == _NullReports);
  }

  void Destroy(Slot& slot) {
    slot.table.reset();
    slot.foreign.clear();
    slot.model.Clear();
    slot.checked = false;
  }

  void Construct(Slot& slot) {
    const std::uint8_t selector = _Input.Byte();
    int size = 0;
    switch (selector & 3) {
    case 0:
      size = (selector >> 2) & 1;  // the single-slot sizes
      break;
    case 1:
      size = (selector >> 2) % 30;
      break;
    case 2:
      size = _Input.Word16() % 4097;
      break;
    default:
      size = 97;
      break;
    }
    const int flag = (selector >> 7) & 1;
    Destroy(slot);
    Model& model = slot.model;
    model.Construct(size, flag);
    const AllocationSequence expected = VyxHLRModel::ConstructionAllocations(size);
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    const std::size_t refused = Attempt(
        expected, [&] { slot.table.emplace(size, flag); }, true);
    if (refused != 0) {
      // No table, and nothing it had allocated.
      VYX_FUZZ_CHECK(!slot.table.has_value());
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
      model.Clear();
      return;
    }
    VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations ==
                   liveBefore + static_cast<std::int64_t>(expected.Count()));
  }

  // `overload` is one of the three Associate operations.
  void Associate(Slot& slot, LinkerOperation overload, std::int64_t key, std::int64_t value) {
    Model& model = slot.model;
    ObservedLinker& table = *slot.table;
    const AllocationSequence expected = model.AssociateAllocations();
    const bool newBlock = model.shape.freeCount == 0 && !model.shape.released;
    // After a refused growth the table first makes that array again.
    const bool remake = VyxHLRModel::LacksItsBucketArray(model.shape);
    const bool growth = newBlock && model.BlockStepGrows();
    const int grownCount = growth ? model.GrownBucketCount() : model.shape.bucketCount;
    const bool hadArray = table._Buckets != nullptr;
    // The live count is compared only after an allocation or a refusal.
    const bool counted = expected.Count() != 0 || _PendingFault != 0;
    const std::int64_t liveBefore = counted ? VyxTestAllocator::Snapshot().liveAllocations : 0;
    const std::size_t refused = Attempt(
        expected,
        [&] {
          switch (overload) {
          case LinkerOperation::AssociatePointerPointer:
            table.Associate(PointerOf(key), PointerOf(value));
            break;
          case LinkerOperation::AssociatePointerNumber:
            table.Associate(PointerOf(key), value);
            break;
          default:  // AssociateNumberPointer
            table.Associate(key, PointerOf(value));
            break;
          }
        },
        model.promised || remake);
    std::int64_t liveDelta =
        counted ? VyxTestAllocator::Snapshot().liveAllocations - liveBefore : 0;
    if (model.shape.released) {
      _NullReports += model.shape.freeCount == 0 ? 2 : 1;
      return;
    }
    if (remake) {
      if (refused == 1) {
        // Refused again: nothing stored, nothing left allocated.
        VYX_FUZZ_CHECK(liveDelta == 0);
        return;
      }
      // The array is back at the grown count: the table is whole again, and
      // the rest of the step goes as with an array from the start.
      model.shape.hasBuckets = true;
      model.promised = true;
      model.DropForeign();
      --liveDelta;
    }
    const bool arrayBefore = hadArray || remake;
    if (refused != 0) {
      if (RefusedAt(expected, refused, VyxHLRModel::grownBucketArraySite)) {
        // The old array went first: the grown count and no bucket array.
        model.shape.bucketCount = grownCount;
        model.shape.hasBuckets = false;
        model.promised = false;
        VYX_FUZZ_CHECK(liveDelta == (arrayBefore ? -1 : 0));
      } else {
        // The growth stays, the rest is as before the call: the next
        // Associate retries the block.
        if (growth) {
          model.shape.bucketCount = grownCount;
          model.shape.hasBuckets = true;
          model.DropForeign();
        }
        VYX_FUZZ_CHECK(liveDelta == (growth && !arrayBefore ? 1 : 0));
      }
      return;
    }
    if (growth) {
      model.DropForeign();
    }
    if (newBlock && model.promised) {
      // All that was made stays, but for the array a growth replaces.
      VYX_FUZZ_CHECK(liveDelta == static_cast<std::int64_t>(expected.Count()) - (remake ? 1 : 0) -
                                      (growth && arrayBefore ? 1 : 0));
    }
    model.Associated();
    ModelRecord record{key, value, nullptr};
    if (model.inUse.empty() && model.shape.blockCount == 1) {
      record.address = model.slot.address;  // the single-slot table writes its one record
    }
    model.AddOwn(record);
  }

  // `lookup` is one of the three lookup operations.
  void Lookup(Slot& slot, LinkerOperation lookup, std::int64_t key) {
    Model& model = slot.model;
    ObservedLinker& table = *slot.table;
    ModelRecord* const found = model.Find(key);
    if (model.shape.released) {
      ++_NullReports;
    }
    switch (lookup) {
    case LinkerOperation::RetrieveObjectByPointer: {
      void* const answer = table.RetrieveObject(PointerOf(key));
      VYX_FUZZ_CHECK(!model.promised ||
                     answer == (found != nullptr ? PointerOf(found->value) : nullptr));
      break;
    }
    case LinkerOperation::RetrieveObjectByNumber: {
      void* const answer = table.RetrieveObject(key);
      VYX_FUZZ_CHECK(!model.promised ||
                     answer == (found != nullptr ? PointerOf(found->value) : nullptr));
      break;
    }
    default: {  // RetrieveNumber
      const std::int64_t answer = table.RetrieveNumber(PointerOf(key));
      VYX_FUZZ_CHECK(!model.promised || answer == (found != nullptr ? found->value : -1));
      break;
    }
    }
  }

  void RetrieveLink(Slot& slot, std::int64_t key, bool edit, std::int64_t value) {
    Model& model = slot.model;
    ObservedLinker& table = *slot.table;
    ModelRecord* const found = model.Find(key);
    if (model.shape.released) {
      ++_NullReports;
    }
    VyxHLRLinkObject* const record = table.RetrieveLink(PointerOf(key));
    if (!model.promised) {
      if (record != nullptr && edit) {
        record->_Value = value;
      }
      return;
    }
    VYX_FUZZ_CHECK((record != nullptr) == (found != nullptr));
    if (record == nullptr) {
      return;
    }
    VYX_FUZZ_CHECK(record->_Key == key);
    VYX_FUZZ_CHECK(record->_Value == found->value);
    if (found->address != nullptr) {
      VYX_FUZZ_CHECK(record == found->address);  // records never move
    }
    found->address = record;
    if (edit) {
      record->_Value = value;
      found->value = value;
    }
  }

  void AddLink(Slot& slot, std::int64_t key, std::int64_t value, bool null) {
    Model& model = slot.model;
    if (null) {
      slot.table->AddLink(nullptr);
      ++_NullReports;
      return;
    }
    // The record must be in no chain of the table: each one is fresh.
    slot.foreign.push_back(VyxHLRLinkObject{key, value, nullptr});
    VyxHLRLinkObject* const record = &slot.foreign.back();
    slot.table->AddLink(record);
    if (model.shape.hasBuckets && !model.shape.released) {
      model.AddForeign(ModelRecord{key, value, record});
    }
  }

  void Copy(Slot& target, Slot& source) {
    if (&target == &source) {
      const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
      *target.table = *source.table;
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
      return;
    }
    const Model& from = source.model;
    const AllocationSequence expected = from.CopyAllocations();
    const bool check = from.promised && target.model.promised;
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    // What the target holds: as many allocations as a copy of it would make.
    const auto targetLive = static_cast<std::int64_t>(target.model.CopyAllocations().Count());
    const std::size_t refused = Attempt(
        expected, [&] { *target.table = *source.table; }, check);
    if (refused != 0) {
      // The target as it was, nothing of the copy left behind.
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
      return;
    }
    if (check) {
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations ==
                     liveBefore - targetLive + static_cast<std::int64_t>(expected.Count()));
    }
    target.foreign.clear();
    target.model.CopyFrom(from);
  }

  void Bulk(Slot& slot, std::size_t count) {
    const std::uint8_t selector = _Input.Byte();
    if (count > _BulkBudget) {
      return;
    }
    _BulkBudget -= count;
    static constexpr std::int64_t strides[] = {
        1, 8, std::int64_t{1} << 32, std::int64_t{1} << 35, std::int64_t{97} * 8, 3};
    const std::int64_t stride = strides[selector % 6];
    const auto base = static_cast<std::int64_t>(_Input.Word16());
    // The three overloads in turn.
    static constexpr LinkerOperation overloads[] = {LinkerOperation::AssociatePointerPointer,
                                                    LinkerOperation::AssociatePointerNumber,
                                                    LinkerOperation::AssociateNumberPointer};
    for (std::size_t index = 0; index < count; ++index) {
      Associate(slot, overloads[index % 3], base + static_cast<std::int64_t>(index) * stride,
                static_cast<std::int64_t>(index));
    }
  }

  // Every key the table holds, and two it may not, through both lookups. A
  // lookup changes nothing, so a key is asked once, and a slot unchanged since
  // its last full check is not checked again.
  void FullCheck(Slot& slot) {
    if (slot.checked) {
      return;
    }
    slot.checked = true;
    // Blocks of one size, _BlockCount of them, the list ending at _LastBlock;
    // none once released.
    VYX_FUZZ_CHECK(!slot.model.promised ||
                   (slot.model.shape.released ? slot.table->_LastBlock == nullptr
                                              : slot.table->BlocksAreUniform()));
    const auto both = [&](std::int64_t key) {
      Lookup(slot, LinkerOperation::RetrieveNumber, key);
      Lookup(slot, LinkerOperation::RetrieveObjectByNumber, key);
    };
    for (const auto& entry : slot.model.newest) {
      if (entry.second.own != Newest::None) {
        both(entry.first);
      }
    }
    both(0);
    both(-1);
  }

  void Step() {
    const std::uint8_t op = _Input.Byte();
    Slot& slot = PickSlot(op);
    const StepKind step = stepKinds[op & 15];
    if (step.changes != Changes::Nothing) {
      slot.checked = false;
    }
    if (step.operation != LinkerOperation::Construct &&
        step.operation != LinkerOperation::ArmFault && !slot.table.has_value()) {
      return;
    }
    Model& model = slot.model;
    switch (step.operation) {
    case LinkerOperation::Construct:
      Construct(slot);
      break;
    case LinkerOperation::ArmFault:
      _PendingFault = 1 + _Input.Byte() % 4;
      return;
    case LinkerOperation::AssociatePointerPointer:
    case LinkerOperation::AssociatePointerNumber:
    case LinkerOperation::AssociateNumberPointer: {
      const std::int64_t key = Key(model);
      Associate(slot, step.operation, key, Value());
      break;
    }
    case LinkerOperation::RetrieveObjectByPointer:
    case LinkerOperation::RetrieveObjectByNumber:
    case LinkerOperation::RetrieveNumber:
      Lookup(slot, step.operation, Key(model));
      break;
    case LinkerOperation::RetrieveLink: {
      const std::uint8_t how = _Input.Byte();
      const std::int64_t key = Key(model);
      RetrieveLink(slot, key, (how & 1) != 0, Value());
      break;
    }
    case LinkerOperation::Copy: {
      Slot& source = _Slots[(op >> 5) & 1];
      if (source.table.has_value()) {
        Copy(slot, source);
      }
      break;
    }
    case LinkerOperation::Release:
      slot.table->ReleaseDynamicMemory();
      // The released state is promised again whatever came before; the
      // counters keep the values the table had.
      if (!model.promised) {
        model.shape = slot.table->Shape();
        model.promised = true;
      }
      model.Release();
      slot.foreign.clear();
      break;
    case LinkerOperation::BulkFill:
      if (model.inUse.size() < maximumRecords) {
        Bulk(slot, _Input.Word16() % 1024);
      }
      break;
    case LinkerOperation::FillBlock:
      if (!model.shape.released && model.inUse.size() < maximumRecords) {
        Bulk(slot, static_cast<std::size_t>(model.shape.freeCount));
      }
      break;
    case LinkerOperation::AddLink: {
      const std::uint8_t how = _Input.Byte();
      const std::int64_t key = Key(model);
      AddLink(slot, key, Value(), (how & 1) != 0);
      break;
    }
    case LinkerOperation::FullCheck:
      FullCheck(slot);
      break;
    case LinkerOperation::Destroy:
      Destroy(slot);
      break;
    }
    const bool trusted = (!_Slots[0].table.has_value() || _Slots[0].model.promised) &&
                         (!_Slots[1].table.has_value() || _Slots[1].model.promised);
    CheckNullReports(trusted);
    if (slot.table.has_value()) {
      CheckFields(slot);
    }
  }

  VyxFuzzInput& _Input;
  Slot (&_Slots)[2];
  std::uint64_t _PendingFault = 0;  // the k-th allocation of the next operation fails; 0: none
  std::uint64_t _NullReports = 0;   // null reports the kernel must have seen
  std::size_t _BulkBudget = 50000;  // associations left for bulk fills in this input
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VyxMathTestSupport::Reset();
  VyxTestAllocator::CancelFaults();
  const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
  {
    VyxFuzzInput input(data, size);
    static Slot slots[2];
    Session session(input, slots);
    session.Run();
  }
  VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
  VYX_FUZZ_CHECK(VyxMathTestSupport::ThrowFunctionMisuseCount() == 0);
  return 0;
}
