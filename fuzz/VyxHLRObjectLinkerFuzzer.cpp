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
//  - the counters and the bucket count against the growth rule computed here;
//  - each refused allocation against the raise it must make (file, line,
//    amount), the state the class comment promises, and the live allocation
//    count. After a refused growth array the table is not compared until its
//    next block step makes the array again (checked like any allocation);
//    from then on it is whole.
// At the end of every input all tables are released and the live allocation
// count must be back where it started.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VyxError.h"
#include "VyxHLRFuzzSupport.h"
#include "VyxHLRObjectLinker.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

const char* const linkerFile = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRObjectLinker";
const char* const blockFile = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRBlockLinkObject";
constexpr std::uint64_t recordBytes = sizeof(VyxHLRLinkObject);
constexpr std::uint64_t headBytes = sizeof(VyxHLRLinkObject*);
// Keeps a single input's tables small enough for many runs a second.
constexpr std::size_t maximumRecords = 20000;

// The table with its protected members in reach.
class ProbedLinker : public VyxHLRObjectLinker {
public:
  using VyxHLRObjectLinker::AddLink;
  using VyxHLRObjectLinker::RetrieveLink;
  using VyxHLRObjectLinker::VyxHLRObjectLinker;

  int BucketCount() const { return _BucketCount; }
  int FreeCount() const { return _FreeCount; }
  int BlockCount() const { return _BlockCount; }
  bool HasBuckets() const { return _Buckets != nullptr; }
  bool Released() const { return _FirstBlock == nullptr; }
  bool LastBlockFull() const { return _NextFree == nullptr; }
  int BlockSize() const { return _FirstBlock != nullptr ? _FirstBlock->_Size : 0; }
  bool ListEndsAtLastBlock() const {
    const VyxHLRBlockLinkObject* block = _FirstBlock;
    int count = 0;
    while (block != nullptr && block->_NextBlock != nullptr) {
      block = block->_NextBlock;
      ++count;
    }
    return block == _LastBlock && (block == nullptr || count + 1 == _BlockCount);
  }
};

// The growth rule, computed apart from the table: the smallest odd number not
// below n (n + 1 when n is even) sharing no factor with 3 * 5 * ... * 19.
int GoodSize(int n) {
  constexpr long long smallPrimes = 3LL * 5 * 7 * 11 * 13 * 17 * 19;
  long long candidate = n % 2 == 0 ? n + 1 : n;
  while (std::gcd(candidate < 0 ? -candidate : candidate, smallPrimes) != 1) {
    candidate += 2;
  }
  return static_cast<int>(candidate);
}

struct ModelRecord {
  std::int64_t key;
  std::int64_t value;
  VyxHLRLinkObject* address;  // where the table keeps it, once seen; records never move
};

// What the table must hold and answer.
struct Model {
  int pointerKeys = 1;
  int bucketCount = 0;
  int blockSize = 0;
  int blockCount = 0;
  int freeCount = 0;
  bool hasBuckets = false;
  bool released = false;
  bool promised = true;             // false after a refused growth array: only release is promised
  ModelRecord slot{0, 0, nullptr};  // the zeroed first record of an empty single-slot table
  std::deque<ModelRecord> inUse;    // the table's own records, oldest first
  std::deque<ModelRecord> foreign;  // records given to AddLink
  // Per key, the record linked last: what a chain walk finds first.
  std::unordered_map<std::int64_t, ModelRecord*> newest;

  void Construct(int size, int flag) {
    *this = Model();
    pointerKeys = flag;
    bucketCount = GoodSize(size);
    blockSize = bucketCount > 300 ? 300 : (bucketCount < 2 ? 1 : bucketCount);
    blockCount = 1;
    freeCount = blockSize;
    hasBuckets = bucketCount >= 2;
  }

  // A growth re-links the table's own records, oldest first.
  void Relink() {
    newest.clear();
    for (ModelRecord& record : inUse) {
      newest[record.key] = &record;
    }
  }

  bool NeedsGrowth() const {
    return bucketCount == 1 || static_cast<long long>(blockSize) * blockCount > 5LL * bucketCount;
  }

  // The record a lookup must find, or null. Without a bucket array only the
  // first record is compared: in an empty single-slot table, the zeroed one.
  ModelRecord* Find(std::int64_t key) {
    if (released) {
      return nullptr;
    }
    if (!hasBuckets) {
      ModelRecord& first = inUse.empty() ? slot : inUse.front();
      return first.key == key ? &first : nullptr;
    }
    const auto found = newest.find(key);
    return found != newest.end() ? found->second : nullptr;
  }

  void CopyFrom(const Model& source) {
    const std::deque<ModelRecord> records = source.inUse;
    *this = source;
    inUse = records;
    for (ModelRecord& record : inUse) {
      record.address = nullptr;
    }
    // Only associations are copied: the target's own one-record block is zeroed.
    slot = ModelRecord{0, 0, nullptr};
    foreign.clear();
    Relink();
  }
};

struct Allocation {
  const char* file;
  int line;
  std::uint64_t amount;
};

struct Slot {
  std::optional<ProbedLinker> table;
  Model model;
  std::deque<VyxHLRLinkObject> foreign;  // storage of the records given to AddLink
};

class Session {
public:
  explicit Session(VyxFuzzInput& input) : _Input(input) {}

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
  // Runs `operation` with the pending fault armed; `expected` lists the
  // allocations the operation must make, in order. Gives the refused one, or
  // null when the operation must complete.
  template <typename Operation>
  const Allocation* Attempt(const std::vector<Allocation>& expected, Operation operation,
                            bool check) {
    const std::uint64_t fault = _PendingFault;
    _PendingFault = 0;
    const Allocation* refused =
        fault != 0 && fault <= expected.size() ? &expected[fault - 1] : nullptr;
    const std::uint64_t raisesBefore = VyxMathTestSupport::RaiseCount();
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
        VYX_FUZZ_CHECK(refused != nullptr);
        VYX_FUZZ_CHECK(error.GetFile() != nullptr);
        VYX_FUZZ_CHECK(std::string(error.GetFile()) == refused->file);
        VYX_FUZZ_CHECK(error.GetLine() == refused->line);
        VYX_FUZZ_CHECK(error.GetAmount() == refused->amount);
        VYX_FUZZ_CHECK(VyxMathTestSupport::RaiseCount() == raisesBefore + 1);
        VYX_FUZZ_CHECK(VyxMathTestSupport::LastRaise().flag == 0);
      }
    }
    VyxTestAllocator::CancelFaults();
    if (check) {
      VYX_FUZZ_CHECK(raised == (refused != nullptr));
    }
    return raised ? refused : nullptr;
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
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(word));
  }

  void CheckFields(const Slot& slot) {
    const Model& model = slot.model;
    const ProbedLinker& table = *slot.table;
    if (!model.promised) {
      return;
    }
    VYX_FUZZ_CHECK(table.BucketCount() == model.bucketCount);
    VYX_FUZZ_CHECK(table.BlockCount() == model.blockCount);
    VYX_FUZZ_CHECK(table.FreeCount() == model.freeCount);
    VYX_FUZZ_CHECK(table.HasBuckets() == model.hasBuckets);
    VYX_FUZZ_CHECK(table.Released() == model.released);
    VYX_FUZZ_CHECK(table.LastBlockFull() == (model.released || model.freeCount == 0));
    VYX_FUZZ_CHECK(table.BlockSize() == (model.released ? 0 : model.blockSize));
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
    slot.model = Model();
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
    Model model;
    model.Construct(size, flag);
    std::vector<Allocation> expected{{linkerFile, 64, sizeof(VyxHLRBlockLinkObject)}};
    if (model.blockSize >= 2) {
      expected.push_back(
          {blockFile, 55, static_cast<std::uint64_t>(model.blockSize) * recordBytes});
    }
    if (model.bucketCount >= 2) {
      expected.push_back(
          {linkerFile, 72, static_cast<std::uint64_t>(model.bucketCount) * headBytes});
    }
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    const Allocation* refused = Attempt(
        expected, [&] { slot.table.emplace(size, flag); }, true);
    if (refused != nullptr) {
      // No table, and nothing it had allocated.
      VYX_FUZZ_CHECK(!slot.table.has_value());
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
      return;
    }
    slot.model = model;
    VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations ==
                   liveBefore + static_cast<std::int64_t>(expected.size()));
  }

  void Associate(Slot& slot, int overload, std::int64_t key, std::int64_t value) {
    Model& model = slot.model;
    ProbedLinker& table = *slot.table;
    std::vector<Allocation> expected;
    bool growth = false;
    const bool newBlock = model.freeCount == 0 && !model.released;
    // After a refused growth the block step first makes that array again.
    const bool remake = newBlock && !model.hasBuckets && model.bucketCount != 1;
    int grownCount = model.bucketCount;
    if (newBlock) {
      if (remake) {
        expected.push_back(
            {linkerFile, 306, static_cast<std::uint64_t>(model.bucketCount) * headBytes});
      }
      growth = model.NeedsGrowth();
      if (growth) {
        grownCount = GoodSize(3 * model.bucketCount);
        expected.push_back({linkerFile, 306, static_cast<std::uint64_t>(grownCount) * headBytes});
      }
      expected.push_back(
          {linkerFile, 185, static_cast<std::uint64_t>(model.blockSize) * recordBytes});
      if (model.blockSize >= 2) {
        expected.push_back(
            {blockFile, 55, static_cast<std::uint64_t>(model.blockSize) * recordBytes});
      }
    }
    const bool hadArray = table.HasBuckets();
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    const Allocation* refused = Attempt(
        expected,
        [&] {
          switch (overload) {
          case 0:
            table.Associate(PointerOf(key), PointerOf(value));
            break;
          case 1:
            table.Associate(PointerOf(key), value);
            break;
          default:
            table.Associate(key, PointerOf(value));
            break;
          }
        },
        model.promised || remake);
    std::int64_t liveDelta = VyxTestAllocator::Snapshot().liveAllocations - liveBefore;
    if (model.released) {
      _NullReports += model.freeCount == 0 ? 2 : 1;
      return;
    }
    if (remake) {
      if (refused == &expected.front()) {
        // Refused again: nothing stored, nothing left allocated.
        VYX_FUZZ_CHECK(liveDelta == 0);
        return;
      }
      // The array is back at the grown count: the table is whole again, and
      // the rest of the step goes as with an array from the start.
      model.hasBuckets = true;
      model.promised = true;
      model.Relink();
      --liveDelta;
    }
    const bool arrayBefore = hadArray || remake;
    if (newBlock && growth && (refused == nullptr || refused->line != 306)) {
      model.bucketCount = grownCount;
      model.hasBuckets = true;
      model.Relink();
    }
    if (refused != nullptr) {
      if (refused->line == 306) {
        // The old array went first: the grown count and no bucket array.
        model.bucketCount = grownCount;
        model.hasBuckets = false;
        model.promised = false;
        VYX_FUZZ_CHECK(liveDelta == (arrayBefore ? -1 : 0));
      } else {
        // As before the call, apart from the growth: the next Associate retries.
        VYX_FUZZ_CHECK(liveDelta == (growth && !arrayBefore ? 1 : 0));
      }
      return;
    }
    if (newBlock && model.promised) {
      VYX_FUZZ_CHECK(liveDelta ==
                     (growth && !arrayBefore ? 1 : 0) + 1 + (model.blockSize >= 2 ? 1 : 0));
    }
    if (newBlock) {
      ++model.blockCount;
      model.freeCount = model.blockSize;
    }
    ModelRecord record{key, value, nullptr};
    if (model.inUse.empty() && model.blockCount == 1) {
      record.address = model.slot.address;  // the single-slot table writes its one record
    }
    model.inUse.push_back(record);
    if (model.hasBuckets) {
      model.newest[key] = &model.inUse.back();
    }
    --model.freeCount;
  }

  void Lookup(Slot& slot, int kind, std::int64_t key) {
    Model& model = slot.model;
    ProbedLinker& table = *slot.table;
    ModelRecord* const found = model.Find(key);
    if (model.released) {
      ++_NullReports;
    }
    switch (kind) {
    case 0: {
      void* const answer = table.RetrieveObject(PointerOf(key));
      VYX_FUZZ_CHECK(!model.promised ||
                     answer == (found != nullptr ? PointerOf(found->value) : nullptr));
      break;
    }
    case 1: {
      void* const answer = table.RetrieveObject(key);
      VYX_FUZZ_CHECK(!model.promised ||
                     answer == (found != nullptr ? PointerOf(found->value) : nullptr));
      break;
    }
    default: {
      const std::int64_t answer = table.RetrieveNumber(PointerOf(key));
      VYX_FUZZ_CHECK(!model.promised || answer == (found != nullptr ? found->value : -1));
      break;
    }
    }
  }

  void RetrieveLink(Slot& slot, std::int64_t key, bool edit, std::int64_t value) {
    Model& model = slot.model;
    ProbedLinker& table = *slot.table;
    ModelRecord* const found = model.Find(key);
    if (model.released) {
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
    if (model.hasBuckets && !model.released) {
      model.foreign.push_back(ModelRecord{key, value, record});
      model.newest[key] = &model.foreign.back();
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
    std::vector<Allocation> expected;
    if (!from.released) {
      for (int block = 0; block < from.blockCount; ++block) {
        expected.push_back(
            {linkerFile, 185, static_cast<std::uint64_t>(from.blockSize) * recordBytes});
        if (from.blockSize >= 2) {
          expected.push_back(
              {blockFile, 55, static_cast<std::uint64_t>(from.blockSize) * recordBytes});
        }
      }
      if (from.hasBuckets) {
        expected.push_back(
            {linkerFile, 72, static_cast<std::uint64_t>(from.bucketCount) * headBytes});
      }
    }
    const bool check = from.promised && target.model.promised;
    const std::int64_t liveBefore = VyxTestAllocator::Snapshot().liveAllocations;
    const std::int64_t targetLive =
        target.model.released ? 0
                              : target.model.blockCount * (target.model.blockSize >= 2 ? 2 : 1) +
                                    (target.table->HasBuckets() ? 1 : 0);
    const Allocation* refused = Attempt(
        expected, [&] { *target.table = *source.table; }, check);
    if (refused != nullptr) {
      // The target as it was, nothing of the copy left behind.
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
      return;
    }
    if (check) {
      VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations ==
                     liveBefore - targetLive + static_cast<std::int64_t>(expected.size()));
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
        1, 8, std::int64_t{1} << 32, std::int64_t{1} << 35, 97 * 8, 3};
    const std::int64_t stride = strides[selector % 6];
    const auto base = static_cast<std::int64_t>(_Input.Word16());
    for (std::size_t index = 0; index < count; ++index) {
      Associate(slot, static_cast<int>(index % 3), base + static_cast<std::int64_t>(index) * stride,
                static_cast<std::int64_t>(index));
    }
  }

  void FullCheck(Slot& slot) {
    VYX_FUZZ_CHECK(!slot.model.promised || slot.table->ListEndsAtLastBlock());
    std::vector<std::int64_t> keys;
    for (const ModelRecord& record : slot.model.inUse) {
      keys.push_back(record.key);
    }
    keys.push_back(0);
    keys.push_back(-1);
    for (const std::int64_t key : keys) {
      Lookup(slot, 2, key);
      Lookup(slot, 1, key);
    }
  }

  void Step() {
    const std::uint8_t op = _Input.Byte();
    Slot& slot = PickSlot(op);
    const int code = op & 15;
    if (code == 0) {
      Construct(slot);
    } else if (code == 10) {
      _PendingFault = 1 + _Input.Byte() % 4;
      return;
    } else if (!slot.table.has_value()) {
      return;
    } else {
      Model& model = slot.model;
      switch (code) {
      case 1:
      case 2:
      case 3: {
        const std::int64_t key = Key(model);
        Associate(slot, code - 1, key, Value());
        break;
      }
      case 4:
      case 5:
      case 6:
        Lookup(slot, code - 4, Key(model));
        break;
      case 7: {
        const std::uint8_t how = _Input.Byte();
        const std::int64_t key = Key(model);
        RetrieveLink(slot, key, (how & 1) != 0, Value());
        break;
      }
      case 8: {
        Slot& source = _Slots[(op >> 5) & 1];
        if (source.table.has_value()) {
          Copy(slot, source);
        }
        break;
      }
      case 9:
        slot.table->ReleaseDynamicMemory();
        // The released state is promised again whatever came before; the
        // counters keep the values the table had.
        if (!model.promised) {
          model.bucketCount = slot.table->BucketCount();
          model.freeCount = slot.table->FreeCount();
          model.blockCount = slot.table->BlockCount();
          model.promised = true;
        }
        model.released = true;
        model.hasBuckets = false;
        model.inUse.clear();
        model.foreign.clear();
        model.newest.clear();
        slot.foreign.clear();
        break;
      case 11:
        if (model.inUse.size() < maximumRecords) {
          Bulk(slot, _Input.Word16() % 1024);
        }
        break;
      case 12:
        if (!model.released && model.inUse.size() < maximumRecords) {
          Bulk(slot, static_cast<std::size_t>(model.freeCount));
        }
        break;
      case 13: {
        const std::uint8_t how = _Input.Byte();
        const std::int64_t key = Key(model);
        AddLink(slot, key, Value(), (how & 1) != 0);
        break;
      }
      case 14:
        FullCheck(slot);
        break;
      default:
        Destroy(slot);
        break;
      }
    }
    const bool trusted = (!_Slots[0].table.has_value() || _Slots[0].model.promised) &&
                         (!_Slots[1].table.has_value() || _Slots[1].model.promised);
    CheckNullReports(trusted);
    if (slot.table.has_value()) {
      CheckFields(slot);
    }
  }

  VyxFuzzInput& _Input;
  Slot _Slots[2];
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
    Session session(input);
    session.Run();
  }
  VYX_FUZZ_CHECK(VyxTestAllocator::Snapshot().liveAllocations == liveBefore);
  VYX_FUZZ_CHECK(VyxMathTestSupport::ThrowFunctionMisuseCount() == 0);
  return 0;
}
