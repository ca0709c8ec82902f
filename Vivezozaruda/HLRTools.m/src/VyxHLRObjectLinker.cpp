#include "VyxHLRObjectLinker.h"

#include <cstddef>
#include <cstring>
#include <new>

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
constexpr int firstBlockRaiseLine = 64;
constexpr int bucketArrayRaiseLine = 72;
constexpr int newBlockRaiseLine = 185;
constexpr int grownBucketArrayRaiseLine = 306;

std::int64_t WordOf(void* pointer) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer));
}

void* PointerOf(std::int64_t word) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(word));
}

// A bucket array of `count` empty chains, or null when it cannot be had.
VyxHLRLinkObject** NewBucketArray(int count) {
  const auto heads = static_cast<std::size_t>(count);
  auto** buckets = new (std::nothrow) VyxHLRLinkObject*[heads];
  if (buckets != nullptr) {
    std::memset(static_cast<void*>(buckets), 0, heads * sizeof(VyxHLRLinkObject*));
  }
  return buckets;
}

std::uint64_t BucketArrayBytes(int count) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * sizeof(VyxHLRLinkObject*);
}

std::uint64_t RecordBytes(int count) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * sizeof(VyxHLRLinkObject);
}

// hash % divisor for one divisor and many hashes, by multiplications only:
// with m = floor((2^64 - 1) / d) + 1, hash % d is the high 64 bits of
// (m * hash mod 2^64) * d, exact for every 32-bit hash and divisor d >= 1
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
// A re-link takes the remainder of every record's hash by one bucket count;
// a division per record would cost more than the rest of the re-link.
class BucketDivisor {
public:
  constexpr explicit BucketDivisor(std::uint32_t divisor)
      : _Divisor(divisor), _Reciprocal(~std::uint64_t{0} / divisor + 1) {}

  constexpr std::uint32_t Remainder(std::uint32_t hash) const {
    const std::uint64_t fraction = _Reciprocal * hash;
    // High half of the 96-bit fraction * divisor, in 64-bit pieces.
    const std::uint64_t low = ((fraction & 0xFFFFFFFFu) * _Divisor) >> 32;
    return static_cast<std::uint32_t>(((fraction >> 32) * _Divisor + low) >> 32);
  }

private:
  std::uint64_t _Divisor;     // the bucket count
  std::uint64_t _Reciprocal;  // 2^64 / divisor rounded up, modulo 2^64
};

constexpr bool RemaindersAgree(std::uint32_t divisor) {
  const BucketDivisor fast(divisor);
  constexpr std::uint32_t hashes[] = {0,          1,          22,         23,         24,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x9E3779B9};
  for (const std::uint32_t hash : hashes) {
    if (fast.Remainder(hash) != hash % divisor) {
      return false;
    }
  }
  return fast.Remainder(divisor - 1) == divisor - 1 && fast.Remainder(divisor) == 0;
}
static_assert(RemaindersAgree(1) && RemaindersAgree(23) && RemaindersAgree(71) &&
                  RemaindersAgree(1164803) && RemaindersAgree(0x7FFFFFFF) &&
                  RemaindersAgree(0xFFFFFFFF),
              "the re-link must put every record into the bucket a lookup computes");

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
    const auto word = static_cast<std::uint64_t>(key);
    return table._PointerKeys != 0 ? static_cast<std::uint32_t>(word >> 3)
                                   : static_cast<std::uint32_t>(word);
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

  // Most associations find a free record in the last block; that path makes
  // no call, so it needs no stack frame. A full block goes out of line.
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
    if (buckets != nullptr) {
      LinkAtHead(buckets, bucketCount, hash, record);
    }
  }

  static VyxHLRLinkObject* Find(const VyxHLRObjectLinker& table, std::int64_t key) {
    if (table._Buckets != nullptr) {
      VyxHLRLinkObject* record = table._Buckets[BucketOf(Hash(table, key), table._BucketCount)];
      while (record != nullptr && record->_Key != key) {
        record = record->_Next;
      }
      return record;
    }
    if (table._FirstBlock == nullptr) {
      VyxHLRReportNull();
      return nullptr;
    }
    // Single-slot state: the first record is the only candidate.
    VyxHLRLinkObject* const only = table._FirstBlock->_Records;
    return only->_Key == key ? only : nullptr;
  }

  // Links every record in use into `buckets`, block by block, oldest first, so
  // that each chain again lists its records newest first.
  static void RelinkAll(const VyxHLRObjectLinker& table, VyxHLRBlockLinkObject* first,
                        VyxHLRBlockLinkObject* last, VyxHLRLinkObject** buckets) {
    if (table._PointerKeys != 0) {
      RelinkAll<3>(table, first, last, buckets);
    } else {
      RelinkAll<0>(table, first, last, buckets);
    }
  }

  // The same with the hash's shift fixed, and the bucket count's remainder
  // taken without a division per record.
  template <int hashShift>
  static void RelinkAll(const VyxHLRObjectLinker& table, VyxHLRBlockLinkObject* first,
                        VyxHLRBlockLinkObject* last, VyxHLRLinkObject** buckets) {
    const BucketDivisor divisor(static_cast<std::uint32_t>(table._BucketCount));
    const int blockSize = first->_Size;
    for (VyxHLRBlockLinkObject* block = first; block != nullptr; block = block->_NextBlock) {
      const int used = block == last ? blockSize - table._FreeCount : blockSize;
      VyxHLRLinkObject* const records = block->_Records;
      for (int index = 0; index < used; ++index) {
        VyxHLRLinkObject* const record = records + index;
        const auto hash =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(record->_Key) >> hashShift);
        VyxHLRLinkObject*& head = buckets[divisor.Remainder(hash)];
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

using Internals = VyxHLRObjectLinkerInternals;

VyxHLRObjectLinker::VyxHLRObjectLinker(int size, int pointerKeys)
    : _FirstBlock(nullptr),
      _LastBlock(nullptr),
      _NextFree(nullptr),
      _Buckets(nullptr),
      _BucketCount(GetGoodSize(size)),
      _FreeCount(0),
      _BlockCount(0),
      _PointerKeys(pointerKeys) {
  _FirstBlock = Internals::MakeBlock(nullptr, _BucketCount, sizeof(VyxHLRBlockLinkObject),
                                     firstBlockRaiseLine);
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
  Internals::Release(*this);
}

VyxHLRObjectLinker& VyxHLRObjectLinker::operator=(const VyxHLRObjectLinker& other) {
  if (this != &other) {
    Internals::CopyFrom(*this, other);
  }
  return *this;
}

void VyxHLRObjectLinker::Associate(void* key, void* value) {
  Internals::Associate(*this, WordOf(key), WordOf(value));
}

void VyxHLRObjectLinker::Associate(void* key, std::int64_t value) {
  Internals::Associate(*this, WordOf(key), value);
}

void VyxHLRObjectLinker::Associate(std::int64_t key, void* value) {
  Internals::Associate(*this, key, WordOf(value));
}

void* VyxHLRObjectLinker::RetrieveObject(void* key) const {
  const VyxHLRLinkObject* const record = Internals::Find(*this, WordOf(key));
  return record != nullptr ? PointerOf(record->_Value) : nullptr;
}

void* VyxHLRObjectLinker::RetrieveObject(std::int64_t key) const {
  const VyxHLRLinkObject* const record = Internals::Find(*this, key);
  return record != nullptr ? PointerOf(record->_Value) : nullptr;
}

std::int64_t VyxHLRObjectLinker::RetrieveNumber(void* key) const {
  const VyxHLRLinkObject* const record = Internals::Find(*this, WordOf(key));
  return record != nullptr ? record->_Value : -1;
}

void VyxHLRObjectLinker::ReleaseDynamicMemory() {
  Internals::Release(*this);
}

VyxHLRLinkObject* VyxHLRObjectLinker::RetrieveLink(void* key) const {
  return Internals::Find(*this, WordOf(key));
}

void VyxHLRObjectLinker::AddLink(VyxHLRLinkObject* record) {
  if (record == nullptr) {
    VyxHLRReportNull();
    return;
  }
  if (_Buckets != nullptr) {
    Internals::LinkAtHead(_Buckets, _BucketCount, Internals::Hash(*this, record->_Key), record);
  }
}

void VyxHLRObjectLinker::CreateNewBlock() {
  if (_FirstBlock == nullptr) {
    VyxHLRReportNull();
    return;
  }
  const int blockSize = _FirstBlock->_Size;
  // More than five records per bucket, or a single bucket: grow first.
  if (_BucketCount == 1 || blockSize * _BlockCount > 5 * _BucketCount) {
    UpdateBuckets();
  }
  VyxHLRBlockLinkObject* const block =
      Internals::MakeBlock(_LastBlock, blockSize, RecordBytes(blockSize), newBlockRaiseLine);
  _NextFree = block->_Records;
  ++_BlockCount;
  _LastBlock = block;
  _FreeCount = blockSize;
}

void VyxHLRObjectLinker::UpdateBuckets() {
  _BucketCount = GetGoodSize(3 * _BucketCount);
  // Only one bucket array exists at a time: the old one goes first.
  delete[] _Buckets;
  _Buckets = nullptr;
  _Buckets = NewBucketArray(_BucketCount);
  if (_Buckets == nullptr) {
    VyxHLRRaiseOutOfMemory(BucketArrayBytes(_BucketCount), linkerSourceFile,
                           grownBucketArrayRaiseLine);
  }
  if (_FirstBlock != nullptr) {
    Internals::RelinkAll(*this, _FirstBlock, _LastBlock, _Buckets);
  }
}

std::uint32_t VyxHLRObjectLinker::ComputeKey(void* key) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key) >> 3);
}

int VyxHLRObjectLinker::GetGoodSize(int n) {
  static constexpr int divisors[] = {3, 5, 7, 11, 13, 17, 19};
  if (n % 2 == 0) {
    ++n;
  }
  bool divisible = true;
  while (divisible) {
    divisible = false;
    for (const int divisor : divisors) {
      if (n % divisor == 0) {
        n += 2;
        divisible = true;
        break;
      }
    }
  }
  return n;
}
