/// \file
/// VyxHLRObjectLinker: the association table. Attaches a value word (a pointer or
/// a signed 64-bit integer) to a key word and looks it up again.
#ifndef VYXHLR_OBJECT_LINKER_H
#define VYXHLR_OBJECT_LINKER_H

#include <cstdint>

#include "VyxHLRBlockLinkObject.h"
#include "VyxHLRExport.h"

/// The association table: attaches a pointer or a 64-bit number to a key and
/// finds it again.
///
/// The table only adds: every Associate takes the next record of the last block
/// and links it at the head of its key's bucket chain, so the newest association
/// of a key shadows the older ones, which stay stored. Records come in blocks of
/// min(GetGoodSize(size), 300) records (one record for sizes 0 and 1) and never
/// move until the table is released: a record pointer from RetrieveLink stays
/// valid through every growth.
///
/// Buckets: GetGoodSize(size) of them. When the last block is full and the
/// records in use exceed five per bucket (or there is a single bucket), the next
/// block is preceded by a growth to GetGoodSize(3 * buckets): the old array is
/// released first, then all records are re-linked oldest first. A table made with
/// size 0 or 1 starts in the single-slot state (one bucket, no bucket array) and
/// leaves it at its second association.
///
/// Hash: under the pointer-key flag ComputeKey(key) (the word shifted right by 3,
/// low 32 bits), otherwise the low 32 bits of the key; the bucket is the hash
/// modulo the bucket count, unsigned 32-bit. Keys compare as whole 64-bit words.
///
/// Ownership: the table owns its blocks and its bucket array and releases them
/// together in ReleaseDynamicMemory or the destructor (the same operation); it
/// never owns or reads through what keys and values point at. A released table
/// stays released: each lookup makes the null report and gives the not-found
/// result; Associate stores nothing and makes one null report, or two when no
/// free record was left (CreateNewBlock's, then its own).
///
/// Failures: every allocating operation makes the out-of-memory raise (source
/// `"Vivezozaruda\HLRTools.m\src\VyxHLRObjectLinker"`, or the block's own source for
/// a record array) and does not return; nothing is caught. What survives:
///  - construction: no table, and nothing it had allocated;
///  - a new block or its record array refused: the table as before the call,
///    apart from a growth made in the same call; the next Associate retries;
///  - a growth's bucket array refused: the grown bucket count and no bucket
///    array. Release and destruction work; a lookup then makes the null report
///    and gives the not-found result, never another record's value; the next
///    Associate first makes the array again at that count and re-links every
///    record (the same raise, storing nothing, if refused again), after which
///    the table is whole;
///  - copy assignment refused: the target unchanged.
///
/// Limits: counters are signed 32-bit; the records in use and five times the
/// bucket count must fit an int. A size that is negative, or whose
/// GetGoodSize(size) times five does not fit an int (any size above
/// 429,496,723), is refused by the constructor with the bucket array's raise
/// before anything is allocated. Debug builds assert the limits of every growth;
/// a bucket count that no array could have (a derived table's, past the limits)
/// is refused with the kernel's raise, never another exception (UpdateBuckets).
///
/// No copy constructor. Copy assignment gives the target its own blocks and
/// bucket array holding the source's associations in the source's order.
///
/// Threads: no locks; one thread at a time. Lookups write nothing.
class VyxHLRObjectLinker {
public:
  /// \name Construction, copying and destruction
  ///@{
  /// An empty table of GetGoodSize(size) buckets, keys hashed by ComputeKey
  /// unless `pointerKeys` is 0. Not explicit, as clients declare it:
  /// `VyxHLRObjectLinker table = {};`. Raises (line 72, before any allocation)
  /// for a size outside the limits above.
  VYXHLR_EXPORT VyxHLRObjectLinker(int size = 97, int pointerKeys = 1);
  /// Releases the table as ReleaseDynamicMemory does.
  VYXHLR_EXPORT ~VyxHLRObjectLinker();

  /// No copy constructor: copy assignment makes a copy.
  VyxHLRObjectLinker(const VyxHLRObjectLinker&) = delete;
  /// Gives this table its own copy of every association of `other`, in
  /// `other`'s order; unchanged when refused.
  VYXHLR_EXPORT VyxHLRObjectLinker& operator=(const VyxHLRObjectLinker& other);
  ///@}

  /// Attaches the object `value` to the object `key`: stores one more record;
  /// allocates a block (and may grow) when the last block is full, raising as
  /// described above. Records never move.
  VYXHLR_EXPORT void Associate(void* key, void* value);
  /// Attaches the number `value` to the object `key`, as above.
  VYXHLR_EXPORT void Associate(void* key, std::int64_t value);
  /// Attaches the object `value` to the number `key`, as above.
  VYXHLR_EXPORT void Associate(std::int64_t key, void* value);

  /// The newest value stored for the object `key`; null when it is absent.
  VYXHLR_EXPORT void* RetrieveObject(void* key);
  /// The newest value stored for the number `key`; null when it is absent.
  VYXHLR_EXPORT void* RetrieveObject(std::int64_t key);
  /// The newest value stored for `key` as a number; -1 when it is absent.
  VYXHLR_EXPORT std::int64_t RetrieveNumber(void* key);

  /// Frees every block and the bucket array: every record pointer from
  /// RetrieveLink dangles afterwards. Releasing again does nothing.
  VYXHLR_EXPORT void ReleaseDynamicMemory();

protected:
  /// The table's own newest record for `key`, or null. Changing its _Value
  /// changes what later lookups give.
  VYXHLR_EXPORT VyxHLRLinkObject* RetrieveLink(void* key);
  /// Links `record` at the head of its key's chain. The record must be in no
  /// chain of this table. Without a bucket array nothing is linked.
  VYXHLR_EXPORT void AddLink(VyxHLRLinkObject* record);
  /// Appends a block, growing first when the growth test says so. Only when the
  /// last block is full (asserted in debug builds): the next growth would take
  /// the free records left as records in use.
  VYXHLR_EXPORT void CreateNewBlock();
  /// Grows the bucket array to GetGoodSize(3 * buckets) and re-links all records.
  /// Not on a released table (asserted in debug builds): it would get a bucket
  /// array, and its lookups would no longer make the null report. Past the
  /// limits, when three times the bucket count does not fit an int (asserted in
  /// debug builds) or the count is negative, it raises (line 306, the bytes of
  /// the array that growth would need; the largest amount for a negative
  /// count) with the table unchanged.
  VYXHLR_EXPORT void UpdateBuckets();

  /// The pointer-key hash of `key`: the word shifted right by 3, low 32 bits.
  VYXHLR_EXPORT static std::uint32_t ComputeKey(void* key);
  /// The smallest odd number not below n (n + 1 when n is even) with no factor
  /// among 3, 5, 7, 11, 13, 17, 19.
  VYXHLR_EXPORT static int GetGoodSize(int n);

  VyxHLRBlockLinkObject* _FirstBlock;  ///< head of the block list; null once released
  VyxHLRBlockLinkObject* _LastBlock;   ///< newest block, the only one with free records
  VyxHLRLinkObject* _NextFree;         ///< in _LastBlock; null when it is full, and once released
  /// _BucketCount chain heads, each the newest record of its chain. Null below
  /// 2 buckets, once released, and after a refused growth.
  VyxHLRLinkObject** _Buckets;
  int _BucketCount;  ///< after a refused growth: the grown count, with no array behind it
  int _FreeCount;    ///< records left at _NextFree; keeps its value on release
  int _BlockCount;   ///< blocks made; keeps its value on release
  int _PointerKeys;  ///< non-zero: keys hashed by ComputeKey; zero: by their low 32 bits

private:
  friend class VyxHLRObjectLinkerInternals;
};

#endif
