/// \file
/// Records and blocks of the association table VyxHLRObjectLinker.
///
/// Memory layout of a block of n >= 2 records:
///
/// ```
///   VyxHLRBlockLinkObject                    record array (one allocation)
///   +------------------+                     +-------+-------+-------+
///   | _InlineRecord    |  (unused)           | rec 0 | rec 1 | ...   |  n records,
///   | _Records  -------+-------------------> +-------+-------+-------+  uninitialised
///   | _NextBlock       | -> next block or null
///   | _Size = n        |
///   +------------------+
/// ```
///
/// A one-record block allocates nothing: _Records points at its own zeroed
/// _InlineRecord and _Size is 1.
///
/// Blocks are internal to the table: their constructor and destructor are not
/// exported. Clients see records, and derived tables see blocks, only through
/// the table's protected members.
#ifndef VYXHLR_BLOCK_LINK_OBJECT_H
#define VYXHLR_BLOCK_LINK_OBJECT_H

#include <cstdint>

/// One association: a key word, a value word and the bucket-chain link.
/// A plain record with no constructor: records of a new array hold nothing
/// defined until the table writes them. It owns nothing and the table never
/// reads through _Key or _Value.
struct VyxHLRLinkObject {
  std::int64_t _Key;        ///< the key, a pointer or a signed 64-bit integer as one word
  std::int64_t _Value;      ///< the value, a pointer or a signed 64-bit integer as one word
  VyxHLRLinkObject* _Next;  ///< next older record of the same bucket chain; null ends it
};

/// A fixed run of 1 to 300 records that never move; blocks form a singly linked
/// list in the order the table made them.
///
/// Invariants of a live block: _Records is never null; _Size is 1 exactly when
/// _Records points at _InlineRecord, otherwise 2..300 and _Records is an array
/// of _Size records that the block owns. The block owns its array and nothing
/// else: neither its successor nor what the records point at.
///
/// Construction links the new block behind the previous one, then allocates the
/// record array (global array new, nothrow). If that allocation fails the block
/// unlinks itself from the previous block again and makes the out-of-memory
/// raise (line 55) with the byte size of the array: the list is then exactly as
/// it was before, and the new-expression that made the block frees it.
class VyxHLRBlockLinkObject {
public:
  /// A block of records, linked behind `previous`.
  /// `previous` is the table's current last block (its _NextBlock is null), or
  /// null for the first block. `requestedSize` is capped at 300; below 2 gives a
  /// one-record block.
  VyxHLRBlockLinkObject(VyxHLRBlockLinkObject* previous, int requestedSize);
  /// Releases the record array; does not follow _NextBlock.
  ~VyxHLRBlockLinkObject();

  /// Not copyable: a block owns its record array.
  ///@{
  VyxHLRBlockLinkObject(const VyxHLRBlockLinkObject&) = delete;
  VyxHLRBlockLinkObject& operator=(const VyxHLRBlockLinkObject&) = delete;
  ///@}

  VyxHLRLinkObject _InlineRecord;     ///< the single record of a one-record block; unused otherwise
  VyxHLRLinkObject* _Records;         ///< the first record: the owned array or &_InlineRecord
  VyxHLRBlockLinkObject* _NextBlock;  ///< the block made after this one; null for the last
  int _Size;                          ///< records at _Records, 1 to 300
};

#endif
