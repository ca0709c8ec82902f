#include "VyxHLRObjectLinker.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "VyxHLRBucketDivisor.h"
#include "VyxHLRKernelCalls.h"

// Branch hints and an out-of-line mark for the cold paths of the hot calls.
#if defined(__GNUC__)
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): the hint must wrap the condition itself
#define VYXHLR_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#define VYXHLR_NOINLINE __attribute__((noinline))
#else
#define VYXHLR_UNLIKELY(condition) (condition)
#define VYXHLR_NOINLINE
#endif

namespace {

const char* const linkerSourceFile = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRObjectLinker";
// The lines that the raises report: fixed for the module's callers, who tell
// the raising sites apart by them; they are not lines of this file.
constexpr int firstBlockRaiseLine = 64;
constexpr int bucketArrayRaiseLine = 72;
constexpr int newBlockRaiseLine = 185;
constexpr int grownBucketArrayRaiseLine = 306;

// The growth test computes 5 * _BucketCount in an int. The constructor
// refuses a size that would give more buckets; a growth past it leaves the
// limits, which the next growth test asserts in debug builds.
constexpr int largestBucketCount = std::numeric_limits<int>::max() / 5;

// Under the pointer-key flag the three low bits, zero in pointers to 8-byte
// aligned objects, take no part in the hash.
constexpr int pointerKeyShift = 3;

// The one hash rule: the key word shifted right (logically) by `shift`, low 32
// bits. ComputeKey, the lookups and the re-link all use it.
template <int shift>
constexpr std::uint32_t KeyHash(std::int64_t key) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) >> shift);
}

std::int64_t WordOf(void* pointer) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer));
}

void* PointerOf(std::int64_t word) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(word));
}

// No int count of chain heads overflows a byte size.
static_assert(static_cast<std::uint64_t>(std::numeric_limits<int>::max()) <=
                  std::numeric_limits<std::size_t>::max() / sizeof(VyxHLRLinkObject*),
              "every bucket count's array has a byte size");

// A bucket array of `count` empty chains, or null when it cannot be had. A
// negative count (a derived table's, past the limits) has no array: null, so
// that the caller's raise refuses it, never the array form's own exception.
VyxHLRLinkObject** NewBucketArray(int count) {
  if (count < 0) {
    return nullptr;
  }
  const auto heads = static_cast<std::size_t>(count);
  auto** buckets = new (std::nothrow) VyxHLRLinkObject*[heads];
  if (buckets != nullptr) {
    std::memset(static_cast<void*>(buckets), 0, heads * sizeof(VyxHLRLinkObject*));
  }
  return buckets;
}

// The bytes of an array of `count` chain heads; for a negative count, which
// asks for no amount that exists, the largest.
std::uint64_t BucketArrayBytes(std::int64_t count) {
  return count < 0 ? std::numeric_limits<std::uint64_t>::max()
                   : static_cast<std::uint64_t>(count) * sizeof(VyxHLRLinkObject*);
}

// GetGoodSize's rule, for an int and for a 64-bit count beyond the int range:
// the smallest odd number not below n (n + 1 when n is even) with no factor
// among 3 to 19.
template <typename Count>
Count GoodSizeOf(Count n) {
  static constexpr Count divisors[] = {3, 5, 7, 11, 13, 17, 19};
  if (n % 2 == 0) {
    ++n;
  }
  bool divisible = true;
  while (divisible) {
    divisible = false;
    for (const Count divisor : divisors) {
      if (n % divisor == 0) {
        n += 2;
        divisible = true;
        break;
      }
    }
  }
  return n;
}

std::uint64_t RecordBytes(int count) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * sizeof(VyxHLRLinkObject);
}

// Destroys and frees the blocks of a list, reading each successor first.
void ReleaseBlocks(VyxHLRBlockLinkObject* block) {
  while (block != nullptr) {
    VyxHLRBlockLinkObject* const next = block->_NextBlock;
    delete block;
    block = next;
  }
}

// Blocks and a bucket array being built for a copy. Until Adopt it owns them,
// so a raise part-way through a copy leaves nothing allocated behind.
struct PendingStorage {
  VyxHLRBlockLinkObject* first = nullptr;
  VyxHLRBlockLinkObject* last = nullptr;
  VyxHLRLinkObject** buckets = nullptr;

  PendingStorage() = default;
  PendingStorage(const PendingStorage&) = delete;
  PendingStorage& operator=(const PendingStorage&) = delete;
  ~PendingStorage() {
    delete[] buckets;
    ReleaseBlocks(first);
  }
};

}  // namespace

// Steps shared by the public operations, with access to the table's fields.
class VyxHLRObjectLinkerInternals {
public:
  static std::uint32_t Hash(const VyxHLRObjectLinker& table, std::int64_t key) {
    return table._PointerKeys != 0 ? KeyHash<pointerKeyShift>(key) : KeyHash<0>(key);
  }

  static std::uint32_t BucketOf(std::uint32_t hash, int bucketCount) {
    return hash % static_cast<std::uint32_t>(bucketCount);
  }

  static void LinkAtHead(VyxHLRLinkObject** buckets, int bucketCount, std::uint32_t hash,
                         VyxHLRLinkObject* record) {
    VyxHLRLinkObject*& head = buckets[BucketOf(hash, bucketCount)];
    record->_Next = head;
    head = record;
  }

  // Most associations find a free record in the last block and a bucket array;
  // that path makes no call, so it needs no stack frame. A full block, and the
  // states without a bucket array, go out of line.
  static void Associate(VyxHLRObjectLinker& table, std::int64_t key, std::int64_t value) {
    if (VYXHLR_UNLIKELY(table._FreeCount == 0)) {
      AssociateInNewBlock(table, key, value);
      return;
    }
    StoreInNextFree(table, key, value);
  }

  VYXHLR_NOINLINE static void AssociateInNewBlock(VyxHLRObjectLinker& table, std::int64_t key,
                                                  std::int64_t value) {
    table.CreateNewBlock();
    StoreInNextFree(table, key, value);
  }

  static void StoreInNextFree(VyxHLRObjectLinker& table, std::int64_t key, std::int64_t value) {
    VyxHLRLinkObject* const record = table._NextFree;
    if (VYXHLR_UNLIKELY(record == nullptr)) {
      VyxHLRReportNull();
      return;
    }
    // The table's fields are read before the record is written: the compiler
    // cannot tell that the two never overlap, and would read them again.
    const int freeCount = table._FreeCount - 1;
    VyxHLRLinkObject** const buckets = table._Buckets;
    const std::uint32_t hash = Hash(table, key);
    const int bucketCount = table._BucketCount;
    table._FreeCount = freeCount;
    table._NextFree = freeCount == 0 ? nullptr : record + 1;
    record->_Key = key;
    record->_Value = value;
    if (VYXHLR_UNLIKELY(buckets == nullptr)) {
      LinkWithoutBucketArray(table, record);
      return;
    }
    LinkAtHead(buckets, bucketCount, hash, record);
  }

  // The record is written and taken, but there is no bucket array. In the
  // single-slot state it joins no chain. After a refused growth the array is
  // made again first, with the record given back meanwhile so that a raise
  // stores nothing.
  VYXHLR_NOINLINE static void LinkWithoutBucketArray(VyxHLRObjectLinker& table,
                                                     VyxHLRLinkObject* record) {
    if (table._BucketCount == 1) {
      return;
    }
    ++table._FreeCount;
    table._NextFree = record;
    MakeBuckets(table);
    --table._FreeCount;
    table._NextFree = table._FreeCount == 0 ? nullptr : record + 1;
    LinkAtHead(table._Buckets, table._BucketCount, Hash(table, record->_Key), record);
  }

  static VyxHLRLinkObject* Find(const VyxHLRObjectLinker& table, std::int64_t key) {
    if (table._Buckets != nullptr) {
      VyxHLRLinkObject* record = table._Buckets[BucketOf(Hash(table, key), table._BucketCount)];
      while (record != nullptr && record->_Key != key) {
        record = record->_Next;
      }
      return record;
    }
    if (table._FirstBlock == nullptr || table._BucketCount != 1) {
      // Released, or a growth was refused: there is no chain to follow, and
      // the first record alone would give the wrong answer for many keys.
      VyxHLRReportNull();
      return nullptr;
    }
    // Single-slot state: the first record is the only candidate.
    VyxHLRLinkObject* const only = table._FirstBlock->_Records;
    return only->_Key == key ? only : nullptr;
  }

  // A bucket array of _BucketCount empty chains, with every record in use
  // linked into it; the raise (line 306) when it cannot be had. The array a
  // growth makes, and the same again after a refused growth.
  static void MakeBuckets(VyxHLRObjectLinker& table) {
    VyxHLRLinkObject** const buckets = NewBucketArray(table._BucketCount);
    if (buckets == nullptr) {
      VyxHLRRaiseOutOfMemory(BucketArrayBytes(table._BucketCount), linkerSourceFile,
                             grownBucketArrayRaiseLine);
    }
    table._Buckets = buckets;
    if (table._FirstBlock != nullptr) {
      RelinkAll(table, table._FirstBlock, table._LastBlock, buckets);
    }
  }

  // Links every record in use into `buckets`, block by block, oldest first, so
  // that each chain again lists its records newest first.
  static void RelinkAll(const VyxHLRObjectLinker& table, VyxHLRBlockLinkObject* first,
                        VyxHLRBlockLinkObject* last, VyxHLRLinkObject** buckets) {
    if (table._PointerKeys != 0) {
      RelinkAll<pointerKeyShift>(table, first, last, buckets);
    } else {
      RelinkAll<0>(table, first, last, buckets);
    }
  }

  // The same with the hash's shift fixed, and the bucket count's remainder
  // taken without a division per record.
  template <int hashShift>
  static void RelinkAll(const VyxHLRObjectLinker& table, VyxHLRBlockLinkObject* first,
                        VyxHLRBlockLinkObject* last, VyxHLRLinkObject** buckets) {
    const auto bucketCount = static_cast<std::uint32_t>(table._BucketCount);
    const VyxHLRBucketDivisor divisor(bucketCount);
    const int blockSize = first->_Size;
    for (VyxHLRBlockLinkObject* block = first; block != nullptr; block = block->_NextBlock) {
      const int used = block == last ? blockSize - table._FreeCount : blockSize;
      VyxHLRLinkObject* const records = block->_Records;
      for (int index = 0; index < used; ++index) {
        VyxHLRLinkObject* const record = records + index;
        const std::uint32_t hash = KeyHash<hashShift>(record->_Key);
        const std::uint32_t bucket = divisor.Remainder(hash);
        assert(bucket == hash % bucketCount &&
               "re-link: the fast remainder differs from the modulo");
        VyxHLRLinkObject*& head = buckets[bucket];
        record->_Next = head;
        head = record;
      }
    }
  }

  // A block of `size` records behind `previous`; the raise when the block itself
  // cannot be had.
  static VyxHLRBlockLinkObject* MakeBlock(VyxHLRBlockLinkObject* previous, int size,
                                          std::uint64_t amount, int line) {
    auto* const block = new (std::nothrow) VyxHLRBlockLinkObject(previous, size);
    if (block == nullptr) {
      VyxHLRRaiseOutOfMemory(amount, linkerSourceFile, line);
    }
    return block;
  }

  static void Release(VyxHLRObjectLinker& table) {
    delete[] table._Buckets;
    table._Buckets = nullptr;
    ReleaseBlocks(table._FirstBlock);
    table._FirstBlock = nullptr;
    table._LastBlock = nullptr;
    table._NextFree = nullptr;
  }

  static void CopyFrom(VyxHLRObjectLinker& target, const VyxHLRObjectLinker& source) {
    PendingStorage pending;
    if (source._FirstBlock != nullptr) {
      const int blockSize = source._FirstBlock->_Size;
      for (const VyxHLRBlockLinkObject* from = source._FirstBlock; from != nullptr;
           from = from->_NextBlock) {
        VyxHLRBlockLinkObject* const block =
            MakeBlock(pending.last, blockSize, RecordBytes(blockSize), newBlockRaiseLine);
        if (pending.first == nullptr) {
          pending.first = block;
        }
        pending.last = block;
        const int used = from == source._LastBlock ? blockSize - source._FreeCount : blockSize;
        for (int index = 0; index < used; ++index) {
          block->_Records[index]._Key = from->_Records[index]._Key;
          block->_Records[index]._Value = from->_Records[index]._Value;
          block->_Records[index]._Next = nullptr;
        }
      }
      if (source._Buckets != nullptr) {
        pending.buckets = NewBucketArray(source._BucketCount);
        if (pending.buckets == nullptr) {
          VyxHLRRaiseOutOfMemory(BucketArrayBytes(source._BucketCount), linkerSourceFile,
                                 bucketArrayRaiseLine);
        }
        RelinkAll(source, pending.first, pending.last, pending.buckets);
      }
    }
    // Everything is in hand: nothing below can fail.
    Release(target);
    target._FirstBlock = pending.first;
    target._LastBlock = pending.last;
    target._Buckets = pending.buckets;
    target._NextFree =
        source._NextFree == nullptr || pending.last == nullptr
            ? nullptr
            : pending.last->_Records + (source._NextFree - source._LastBlock->_Records);
    target._BucketCount = source._BucketCount;
    target._FreeCount = source._FreeCount;
    target._BlockCount = source._BlockCount;
    target._PointerKeys = source._PointerKeys;
    pending.first = nullptr;
    pending.last = nullptr;
    pending.buckets = nullptr;
  }
};

VyxHLRObjectLinker::VyxHLRObjectLinker(int size, int pointerKeys)
    : _FirstBlock(nullptr),
      _LastBlock(nullptr),
      _NextFree(nullptr),
      _Buckets(nullptr),
      _BucketCount(GetGoodSize(size)),
      _FreeCount(0),
      _BlockCount(0),
      _PointerKeys(pointerKeys) {
  if (size < 0 || _BucketCount > largestBucketCount) {
    // No such table could keep its limits: refused as its bucket array would
    // be, before anything is allocated. A negative size asks for no amount that
    // exists; it gets the largest.
    VyxHLRRaiseOutOfMemory(
        size < 0 ? std::numeric_limits<std::uint64_t>::max() : BucketArrayBytes(_BucketCount),
        linkerSourceFile, bucketArrayRaiseLine);
  }
  _FirstBlock = VyxHLRObjectLinkerInternals::MakeBlock(
      nullptr, _BucketCount, sizeof(VyxHLRBlockLinkObject), firstBlockRaiseLine);
  _BlockCount = 1;
  _LastBlock = _FirstBlock;
  if (_BucketCount >= 2) {
    _Buckets = NewBucketArray(_BucketCount);
    if (_Buckets == nullptr) {
      // No destructor runs for a constructor that raises: give the block back here.
      delete _FirstBlock;
      _FirstBlock = nullptr;
      _LastBlock = nullptr;
      VyxHLRRaiseOutOfMemory(BucketArrayBytes(_BucketCount), linkerSourceFile,
                             bucketArrayRaiseLine);
    }
  }
  _NextFree = _FirstBlock->_Records;
  _FreeCount = _FirstBlock->_Size;
}

VyxHLRObjectLinker::~VyxHLRObjectLinker() {
  VyxHLRObjectLinkerInternals::Release(*this);
}

VyxHLRObjectLinker& VyxHLRObjectLinker::operator=(const VyxHLRObjectLinker& other) {
  if (this != &other) {
    VyxHLRObjectLinkerInternals::CopyFrom(*this, other);
  }
  return *this;
}

void VyxHLRObjectLinker::Associate(void* key, void* value) {
  VyxHLRObjectLinkerInternals::Associate(*this, WordOf(key), WordOf(value));
}

void VyxHLRObjectLinker::Associate(void* key, std::int64_t value) {
  VyxHLRObjectLinkerInternals::Associate(*this, WordOf(key), value);
}

void VyxHLRObjectLinker::Associate(std::int64_t key, void* value) {
  VyxHLRObjectLinkerInternals::Associate(*this, key, WordOf(value));
}

void* VyxHLRObjectLinker::RetrieveObject(void* key) {
  const VyxHLRLinkObject* const record = VyxHLRObjectLinkerInternals::Find(*this, WordOf(key));
  return record != nullptr ? PointerOf(record->_Value) : nullptr;
}

void* VyxHLRObjectLinker::RetrieveObject(std::int64_t key) {
  const VyxHLRLinkObject* const record = VyxHLRObjectLinkerInternals::Find(*this, key);
  return record != nullptr ? PointerOf(record->_Value) : nullptr;
}

std::int64_t VyxHLRObjectLinker::RetrieveNumber(void* key) {
  const VyxHLRLinkObject* const record = VyxHLRObjectLinkerInternals::Find(*this, WordOf(key));
  return record != nullptr ? record->_Value : -1;
}

void VyxHLRObjectLinker::ReleaseDynamicMemory() {
  VyxHLRObjectLinkerInternals::Release(*this);
}

VyxHLRLinkObject* VyxHLRObjectLinker::RetrieveLink(void* key) {
  return VyxHLRObjectLinkerInternals::Find(*this, WordOf(key));
}

void VyxHLRObjectLinker::AddLink(VyxHLRLinkObject* record) {
  if (record == nullptr) {
    VyxHLRReportNull();
    return;
  }
  if (_Buckets != nullptr) {
    VyxHLRObjectLinkerInternals::LinkAtHead(
        _Buckets, _BucketCount, VyxHLRObjectLinkerInternals::Hash(*this, record->_Key), record);
  }
}

void VyxHLRObjectLinker::CreateNewBlock() {
  if (_FirstBlock == nullptr) {
    VyxHLRReportNull();
    return;
  }
  assert(_FreeCount == 0 && "CreateNewBlock called while the last block has free records");
  if (_Buckets == nullptr && _BucketCount != 1) {
    // A growth was refused: make its array again before anything else.
    VyxHLRObjectLinkerInternals::MakeBuckets(*this);
  }
  const int blockSize = _FirstBlock->_Size;
  const std::int64_t recordsInUse = std::int64_t{blockSize} * _BlockCount;
  const std::int64_t fivePerBucket = std::int64_t{5} * _BucketCount;
  assert(fivePerBucket <= std::numeric_limits<int>::max() &&
         "growth test: five times the bucket count overflows an int");
  assert(recordsInUse <= std::numeric_limits<int>::max() &&
         "growth test: the records in use overflow an int");
  // More than five records per bucket, or a single bucket: grow first. Within
  // the limits both products fit an int; in 64 bits they cannot wrap past them.
  if (_BucketCount == 1 || recordsInUse > fivePerBucket) {
    UpdateBuckets();
  }
  VyxHLRBlockLinkObject* const block = VyxHLRObjectLinkerInternals::MakeBlock(
      _LastBlock, blockSize, RecordBytes(blockSize), newBlockRaiseLine);
  _NextFree = block->_Records;
  ++_BlockCount;
  _LastBlock = block;
  _FreeCount = blockSize;
}

void VyxHLRObjectLinker::UpdateBuckets() {
  assert(_FirstBlock != nullptr && "UpdateBuckets called on a released table");
  const std::int64_t tripled = std::int64_t{3} * _BucketCount;
  assert(tripled <= std::numeric_limits<int>::max() &&
         "growth step: three times the bucket count overflows an int");
  if (VYXHLR_UNLIKELY(tripled < 0 || tripled > std::numeric_limits<int>::max())) {
    // Past the limits, as only a derived table can get: no int holds the
    // grown count. Refused as the array it would need, with the table unchanged.
    VyxHLRRaiseOutOfMemory(BucketArrayBytes(tripled < 0 ? -1 : GoodSizeOf(tripled)),
                           linkerSourceFile, grownBucketArrayRaiseLine);
  }
  _BucketCount = GetGoodSize(static_cast<int>(tripled));
  // Only one bucket array exists at a time: the old one goes first.
  delete[] _Buckets;
  _Buckets = nullptr;
  VyxHLRObjectLinkerInternals::MakeBuckets(*this);
}

std::uint32_t VyxHLRObjectLinker::ComputeKey(void* key) {
  return KeyHash<pointerKeyShift>(WordOf(key));
}

// Never wraps: the odd numbers are tried upwards, and INT_MAX (2^31 - 1, a
// prime) ends the search at the latest.
int VyxHLRObjectLinker::GetGoodSize(int n) {
  return GoodSizeOf(n);
}
