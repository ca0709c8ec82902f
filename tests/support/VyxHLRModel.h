// The module's design as the tests, the failure sweeps and the fuzz harnesses
// check it, written down apart from the module's own sources so that a change
// on either side shows: the raise sites and what each raise carries, the
// table's sizing and growth rule (GetGoodSize computed here on its own), the
// allocations each table operation makes in order, the arena's chunks and heap
// managers, the pattern written into buffers, the key helpers, and the table
// and the arena as a client's derived class sees them. Every fact is stated
// once, here; a test that disagrees with it fails. No GoogleTest: a harness
// includes it as it is, and building any of its values allocates nothing (the
// two observers allocate as the classes they derive from do).
#ifndef VYXHLR_TESTS_MODEL_H
#define VYXHLR_TESTS_MODEL_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "VyxError.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRObjectLinker.h"

namespace VyxHLRModel {

// ---------------------------------------------------------------- raise sites

// Where an out-of-memory raise says it comes from: a source text and a line
// that the module's callers tell the sites apart by (not lines of any file).
struct RaiseSite {
  const char* file;
  int line;
};

inline constexpr char linkerFile[] = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRObjectLinker";
inline constexpr char blockFile[] = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRBlockLinkObject";
inline constexpr char managerFile[] = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRMemoryManager";
// The stand-in kernel's pooled allocation, which makes a heap manager, raises
// of its own with this text and line 0.
inline constexpr char pooledFile[] = "VyxMathematics\\vyxqelnew";

// The constructor's first block.
inline constexpr RaiseSite firstBlockSite{linkerFile, 64};
// The constructor's bucket array, a copy's, and a size outside the limits.
inline constexpr RaiseSite bucketArraySite{linkerFile, 72};
// Every later block, a copy's blocks too.
inline constexpr RaiseSite newBlockSite{linkerFile, 185};
// A growth's bucket array, and the same array made again after its refusal.
inline constexpr RaiseSite grownBucketArraySite{linkerFile, 306};
// A block's record array.
inline constexpr RaiseSite recordArraySite{blockFile, 55};
// An arena's chunk.
inline constexpr RaiseSite chunkSite{managerFile, 184};
// A heap manager.
inline constexpr RaiseSite pooledSite{pooledFile, 0};

constexpr bool operator==(const RaiseSite& left, const RaiseSite& right) {
  if (left.line != right.line) {
    return false;
  }
  std::size_t index = 0;
  while (left.file[index] != '\0' && left.file[index] == right.file[index]) {
    ++index;
  }
  return left.file[index] == right.file[index];
}

constexpr bool operator!=(const RaiseSite& left, const RaiseSite& right) {
  return !(left == right);
}

// An allocation an operation makes: the raise its refusal makes.
struct Allocation {
  RaiseSite site;
  std::uint64_t amount;  // what the raise carries: bytes, or a chunk's words
};

constexpr bool operator==(const Allocation& left, const Allocation& right) {
  return left.site == right.site && left.amount == right.amount;
}

constexpr bool operator!=(const Allocation& left, const Allocation& right) {
  return !(left == right);
}

// Whether `error` is the raise of `point`: its file, line and amount.
inline bool IsRaiseOf(const VyxError& error, const Allocation& point) {
  return error.GetFile() != nullptr && std::strcmp(error.GetFile(), point.site.file) == 0 &&
         error.GetLine() == point.site.line && error.GetAmount() == point.amount;
}

// ---------------------------------------------------------------- amounts

inline constexpr std::uint64_t recordBytes = sizeof(VyxHLRLinkObject);
inline constexpr std::uint64_t headBytes = sizeof(VyxHLRLinkObject*);

// The first block: the block object itself.
constexpr Allocation FirstBlock() {
  return {firstBlockSite, sizeof(VyxHLRBlockLinkObject)};
}

// A record array of `records` records (2 to 300: a block holds no more).
constexpr Allocation RecordArray(int records) {
  return {recordArraySite, static_cast<std::uint64_t>(records) * recordBytes};
}

// A block after the first, of `blockSize` records: the raise carries the
// records' bytes, not the block object's.
constexpr Allocation NewBlock(int blockSize) {
  return {newBlockSite, static_cast<std::uint64_t>(blockSize) * recordBytes};
}

// The constructor's or a copy's bucket array of `buckets` heads.
constexpr Allocation BucketArray(int buckets) {
  return {bucketArraySite, static_cast<std::uint64_t>(buckets) * headBytes};
}

// A growth's bucket array of `buckets` heads (the grown count).
constexpr Allocation GrownBucketArray(int buckets) {
  return {grownBucketArraySite, static_cast<std::uint64_t>(buckets) * headBytes};
}

// ---------------------------------------------------------------- sizing

// A block holds at most this many records, whatever size the table asks for.
constexpr int largestBlockSize = 300;

// A manager's name field: 23 characters and the zero that ends them.
constexpr std::size_t nameFieldBytes = 24;

// Euclid's algorithm, by hand: <numeric> would bring the standard library's
// stream declarations, which the MSVC-ABI build's programs must not see.
constexpr long long CommonDivisor(long long a, long long b) {
  a = a < 0 ? -a : a;
  while (b != 0) {
    const long long rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

// GetGoodSize, computed apart from the table: the smallest odd number not
// below n (n + 1 when n is even) sharing no factor with 3 * 5 * ... * 19.
// Negative n keep their sign: -25 gives -23. For any 64-bit n, also beyond
// the int range, as a growth past the limits asks.
constexpr long long GoodSizeOf(long long n) {
  constexpr long long smallOddPrimes = 3LL * 5 * 7 * 11 * 13 * 17 * 19;
  long long candidate = n % 2 == 0 ? n + 1 : n;
  while (CommonDivisor(candidate, smallOddPrimes) != 1) {
    candidate += 2;
  }
  return candidate;
}

constexpr int GoodSize(int n) {
  return static_cast<int>(GoodSizeOf(n));
}

// The records per block of a table made with `size`: GetGoodSize(size) capped
// at 300, and one record (held in the block itself) below 2.
constexpr int BlockSizeFor(int size) {
  const int buckets = GoodSize(size);
  if (buckets < 2) {
    return 1;
  }
  return buckets > largestBlockSize ? largestBlockSize : buckets;
}

// The growth test computes 5 * buckets in an int: no table has more buckets.
constexpr int largestBucketCount = std::numeric_limits<int>::max() / 5;  // 429,496,729
// The largest size whose GetGoodSize (429,496,723 itself) keeps within it;
// from 429,496,724 on GetGoodSize gives 429,496,733, five times which is past
// the int range.
constexpr int largestTableSize = 429'496'723;
static_assert(GoodSize(largestTableSize) == largestTableSize, "the largest size is good itself");
static_assert(GoodSize(largestTableSize + 1) == 429'496'733 &&
                  GoodSize(largestTableSize + 1) > largestBucketCount,
              "the next size is past the limit");

// Whether the constructor accepts `size`; any other it refuses with the bucket
// array's raise before it allocates anything.
constexpr bool WithinLimits(int size) {
  return size >= 0 && GoodSize(size) <= largestBucketCount;
}

// The raise for a size outside the limits: the bytes the bucket array would
// need, and for a negative size, which asks for no amount that exists, the
// largest amount.
constexpr Allocation OutOfLimits(int size) {
  return size < 0 ? Allocation{bucketArraySite, std::numeric_limits<std::uint64_t>::max()}
                  : BucketArray(GoodSize(size));
}

// ---------------------------------------------------------------- growth

// The growth rule. When an Associate finds the last block full (the block
// step), the table grows before it makes the next block if it has a single
// bucket, or if the records in use, blockSize * blockCount, exceed
// growthThreshold records per bucket; the growth takes the bucket count to
// GetGoodSize(growthStep * buckets).
constexpr int growthThreshold = 5;
constexpr int growthStep = 3;

constexpr int GrownBucketCount(int buckets) {
  return GoodSize(growthStep * buckets);
}

// A growth past the limits, as only a derived table's own UpdateBuckets can
// ask for: three times `buckets` beyond the int range, or a negative count. It
// is refused with the grown bucket array's raise before anything changes,
// carrying the bytes of the array that growth would need (the largest amount
// for a negative count).
constexpr bool GrowthPastTheLimits(int buckets) {
  return buckets < 0 ||
         static_cast<long long>(growthStep) * buckets > std::numeric_limits<int>::max();
}

constexpr Allocation GrowthPastTheLimitsRaise(int buckets) {
  return {grownBucketArraySite, buckets < 0 ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(GoodSizeOf(
                                                  static_cast<long long>(growthStep) * buckets)) *
                                                  headBytes};
}

// A table's counters and state, as its fields hold them.
struct TableShape {
  int bucketCount;  // _BucketCount; after a refused growth, the grown count
  int blockSize;    // records per block (the first block's _Size)
  int blockCount;   // _BlockCount
  int freeCount;    // _FreeCount: records left in the last block
  bool hasBuckets;  // a bucket array exists
  bool released;    // ReleaseDynamicMemory has run: no blocks, no bucket array
};

constexpr bool operator==(const TableShape& left, const TableShape& right) {
  return left.bucketCount == right.bucketCount && left.blockSize == right.blockSize &&
         left.blockCount == right.blockCount && left.freeCount == right.freeCount &&
         left.hasBuckets == right.hasBuckets && left.released == right.released;
}

// A table just made with `size` (within the limits).
constexpr TableShape Constructed(int size) {
  const int buckets = GoodSize(size);
  const int blockSize = BlockSizeFor(size);
  return {buckets, blockSize, 1, blockSize, buckets >= 2, false};
}

// The table after ReleaseDynamicMemory: no blocks (block size 0 as read) and
// no bucket array; the counters keep their values.
constexpr TableShape Released(TableShape table) {
  table.blockSize = 0;
  table.hasBuckets = false;
  table.released = true;
  return table;
}

// A refused growth left the grown count without its array: the next step that
// links a record makes that array again first.
constexpr bool LacksItsBucketArray(const TableShape& table) {
  return !table.released && !table.hasBuckets && table.bucketCount != 1;
}

// Whether a block step of `table` (its last block full, the missing array made
// again if it lacked one) grows before it makes the block.
constexpr bool BlockStepGrows(const TableShape& table) {
  return table.bucketCount == 1 || static_cast<long long>(table.blockSize) * table.blockCount >
                                       static_cast<long long>(growthThreshold) * table.bucketCount;
}

// The table after one Associate that went through.
constexpr TableShape Associated(TableShape table) {
  if (table.released) {
    return table;  // stores nothing
  }
  if (LacksItsBucketArray(table)) {
    table.hasBuckets = true;
  }
  if (table.freeCount == 0) {
    if (BlockStepGrows(table)) {
      table.bucketCount = GrownBucketCount(table.bucketCount);
      table.hasBuckets = true;
    }
    ++table.blockCount;
    table.freeCount = table.blockSize;
  }
  --table.freeCount;
  return table;
}

// A growth edge: the association (counted from 1 in a table just made) whose
// block step grows the bucket array, and the count it grows to.
struct GrowthEdge {
  int association;
  int buckets;
};

// The `nth` growth (from 1) of a table made with `size` as associations are
// added one at a time: each last block is filled, then its block step taken.
constexpr GrowthEdge NthGrowth(int size, int nth) {
  TableShape table = Constructed(size);
  int association = 0;  // associations made so far
  int growths = 0;
  for (;;) {
    association += table.freeCount;
    table.freeCount = 0;
    const int buckets = table.bucketCount;
    table = Associated(table);
    ++association;
    if (table.bucketCount != buckets && ++growths == nth) {
      return {association, table.bucketCount};
    }
  }
}

// The table after `associations` associations from `size`.
constexpr TableShape AfterAssociations(int size, int associations) {
  TableShape table = Constructed(size);
  for (int association = 0; association < associations; ++association) {
    table = Associated(table);
  }
  return table;
}

// The growth edges, derived by hand once: each is the first association past
// a threshold of whole blocks (blockSize * blocks > 5 * buckets), plus one,
// and grows to GetGoodSize(3 * buckets).
constexpr bool IsGrowthEdge(int size, int nth, int association, int buckets) {
  return NthGrowth(size, nth).association == association && NthGrowth(size, nth).buckets == buckets;
}
// The default table: 97 buckets, blocks of 97 records, threshold 5 * 97 = 485.
// Its sixth block comes at association 486 with 5 * 97 = 485 records in use,
// not more than the threshold: no growth. The seventh finds 6 * 97 = 582 > 485
// and first grows to GetGoodSize(3 * 97) = 293; the next threshold,
// 5 * 293 = 1,465, is passed at 16 * 97 = 1,552 and grows to
// GetGoodSize(3 * 293) = 881.
static_assert(IsGrowthEdge(97, 1, 6 * 97 + 1, 293), "the default table's first growth");
static_assert(IsGrowthEdge(97, 2, 16 * 97 + 1, 881), "the default table's second growth");
// Sizes 0 and 1: one bucket and one-record blocks. The first block step
// (association 2) grows because there is a single bucket, to
// GetGoodSize(3 * 1) = 23; then 5 * 23 = 115 is passed by 116 records, to
// GetGoodSize(3 * 23) = 71; then 5 * 71 = 355 by 356, to GetGoodSize(213) = 223.
static_assert(IsGrowthEdge(0, 1, 1 + 1, 23), "the single-slot table's first growth");
static_assert(IsGrowthEdge(0, 2, 5 * 23 + 1 + 1, 71), "the one-record table's second growth");
static_assert(IsGrowthEdge(0, 3, 5 * 71 + 1 + 1, 223), "the one-record table's third growth");
static_assert(IsGrowthEdge(1, 2, 5 * 23 + 1 + 1, 71), "size 1 grows as size 0");
// Sizes 2 and 23: 23 buckets, blocks of 23, 5 * 23 = 115 passed at
// 6 * 23 = 138, to 71.
static_assert(IsGrowthEdge(23, 1, 6 * 23 + 1, 71), "the smallest bucket array's first growth");
static_assert(IsGrowthEdge(2, 1, 6 * 23 + 1, 71), "size 2 grows as size 23");
// Size 100: 101 buckets and blocks, 5 * 101 = 505 passed at 6 * 101 = 606, to
// GetGoodSize(303) = 307. Size 300: 307 buckets, blocks capped at 300,
// 5 * 307 = 1,535 passed at 6 * 300 = 1,800, to GetGoodSize(921) = 929.
static_assert(IsGrowthEdge(100, 1, 6 * 101 + 1, 307), "size 100's first growth");
static_assert(IsGrowthEdge(300, 1, 6 * 300 + 1, 929), "the capped block's first growth");

// ---------------------------------------------------------------- allocation sequences

// The allocations one operation makes, in order, as the failure sweeps and the
// harnesses count them: up to four single ones, then a run of blocks (each a
// new block and, for blocks of two records or more, its record array), then
// up to one more. Held in place, so that building one allocates nothing.
class AllocationSequence {
public:
  constexpr AllocationSequence() = default;

  // Appends one allocation: before the run of blocks while there is none,
  // after it once there is.
  constexpr AllocationSequence& Then(const Allocation& point) {
    if (_Blocks == 0) {
      assert(_HeadCount < HeadCapacity && "four allocations at most before the blocks");
      _Head[_HeadCount++] = point;
    } else {
      assert(!_HasTail && "one allocation at most after the blocks");
      _Tail = point;
      _HasTail = true;
    }
    return *this;
  }

  // Appends a run of `count` blocks of `blockSize` records: for each, the new
  // block and, for two records or more, its record array.
  constexpr AllocationSequence& ThenBlocks(int count, int blockSize) {
    assert(_Blocks == 0 && count >= 0 && "one run of blocks");
    _Blocks = static_cast<std::size_t>(count);
    _BlockSize = blockSize;
    return *this;
  }

  constexpr std::size_t Count() const {
    return _HeadCount + _Blocks * PerBlock() + (_HasTail ? 1 : 0);
  }

  // The allocation at `index` (from 0) in the order they are made.
  constexpr Allocation At(std::size_t index) const {
    assert(index < Count() && "an allocation of the sequence");
    if (index < _HeadCount) {
      return _Head[index];
    }
    index -= _HeadCount;
    if (index < _Blocks * PerBlock()) {
      return index % PerBlock() == 0 ? NewBlock(_BlockSize) : RecordArray(_BlockSize);
    }
    return _Tail;
  }

private:
  static constexpr std::size_t HeadCapacity = 4;

  constexpr std::size_t PerBlock() const { return _BlockSize >= 2 ? 2 : 1; }

  Allocation _Head[HeadCapacity] = {};  // the first _HeadCount allocations
  std::size_t _HeadCount = 0;
  std::size_t _Blocks = 0;  // blocks in the run after the head
  int _BlockSize = 0;       // records per block of the run
  Allocation _Tail = {};    // the last allocation, when _HasTail
  bool _HasTail = false;
};

// The constructor's: the first block, its record array unless it holds one
// record, and the bucket array unless there is a single bucket. Nothing for a
// size outside the limits (refused first, see OutOfLimits).
constexpr AllocationSequence ConstructionAllocations(int size) {
  AllocationSequence sequence;
  if (!WithinLimits(size)) {
    return sequence;
  }
  const TableShape table = Constructed(size);
  sequence.Then(FirstBlock());
  if (table.blockSize >= 2) {
    sequence.Then(RecordArray(table.blockSize));
  }
  if (table.hasBuckets) {
    sequence.Then(BucketArray(table.bucketCount));
  }
  return sequence;
}

// An Associate's, or CreateNewBlock's when `table` has a full last block.
// With the last block full (the block step): the missing bucket array made
// again, the growth when the rule says so, then the new block and its record
// array. With free records and the bucket array missing after a refused
// growth: that array made again. Otherwise, and for a released table, none.
constexpr AllocationSequence AssociateAllocations(const TableShape& table) {
  AllocationSequence sequence;
  if (table.released) {
    return sequence;
  }
  if (LacksItsBucketArray(table)) {
    sequence.Then(GrownBucketArray(table.bucketCount));
  }
  if (table.freeCount != 0) {
    return sequence;
  }
  if (BlockStepGrows(table)) {
    sequence.Then(GrownBucketArray(GrownBucketCount(table.bucketCount)));
  }
  sequence.ThenBlocks(1, table.blockSize);
  return sequence;  // one named result on every path: built in place, never copied
}

// Copy assignment's from `source`: each block with its record array, in list
// order, then the bucket array if the source has one. None from a released
// source.
constexpr AllocationSequence CopyAllocations(const TableShape& source) {
  AllocationSequence sequence;
  if (source.released) {
    return sequence;
  }
  sequence.ThenBlocks(source.blockCount, source.blockSize);
  if (source.hasBuckets) {
    sequence.Then(BucketArray(source.bucketCount));
  }
  return sequence;
}

// ---------------------------------------------------------------- arena

// A buffer of `size` bytes lies in a chunk of its own of ceil(size / 8) + 2
// words: two header words, then the buffer. Exact up to 2^64 - 1.
constexpr std::uint64_t ChunkWords(std::uint64_t size) {
  return size / 8 + (size % 8 != 0 ? 1 : 0) + 2;
}

// What a manager accounts for before it holds a chunk: its own 48 bytes.
constexpr std::uint64_t arenaOwnBytes = 48;
static_assert(sizeof(void*) != 8 || sizeof(VyxHLRMemoryManager) == arenaOwnBytes,
              "vptr, chunk list, byte total, 24-byte name");

// The byte total grows by a chunk's words, 8 bytes each.
constexpr std::uint64_t ChunkBytes(std::uint64_t size) {
  return 8 * ChunkWords(size);
}

// A buffer starts past its chunk's two header words: the chunk of an empty
// buffer.
constexpr std::uint64_t chunkHeaderBytes = ChunkBytes(0);
static_assert(chunkHeaderBytes == 16, "two 8-byte header words");

// The chunk a buffer lies in, and the buffer a chunk holds.
inline const unsigned char* ChunkStart(const void* buffer) {
  return static_cast<const unsigned char*>(buffer) - chunkHeaderBytes;
}

inline const unsigned char* BufferStart(const void* chunk) {
  return static_cast<const unsigned char*>(chunk) + chunkHeaderBytes;
}

// A buffer's chunk (a kernel temporary array).
constexpr Allocation Chunk(std::uint64_t size) {
  return {chunkSite, ChunkWords(size)};
}

// What a buffer is aligned to: it lies 16 bytes into a kernel array, which is
// a block of the C runtime's allocation, 16-byte aligned on 64-bit Windows and
// Linux. The placement new accepts every type up to this alignment and refuses
// any beyond the compiler's default new alignment, which is the same value.
constexpr std::size_t bufferAlignment = 16;
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ == bufferAlignment &&
                  alignof(std::max_align_t) <= bufferAlignment,
              "the aligned placement form is looked for exactly above the promised alignment");

// A name is read no further than the characters the field keeps.
constexpr std::size_t nameCharactersRead = nameFieldBytes - 1;

// A heap manager is the kernel's pooled allocation of this kind, under the
// class's name, from the kernel's temporary pool.
inline constexpr int pooledKind = 10;
inline constexpr char pooledClassName[] = "VyxHLRMemoryManager";

// A heap manager (the kernel's pooled allocation) of `bytes`: a derived class
// asks for its own size.
constexpr Allocation HeapManager(std::uint64_t bytes = sizeof(VyxHLRMemoryManager)) {
  return {pooledSite, bytes};
}

// Above 2^64 - 8 the word count's rounding would overflow: the arena raises
// (the chunk's raise, with ChunkWords' count) without asking the kernel.
constexpr std::uint64_t largestAskedSize = std::numeric_limits<std::uint64_t>::max() - 7;

// GiveBuffer's, and the placement new's: the buffer's chunk, when the kernel
// is asked for it.
constexpr AllocationSequence GiveBufferAllocations(std::uint64_t size) {
  AllocationSequence sequence;
  if (size <= largestAskedSize) {
    sequence.Then(Chunk(size));
  }
  return sequence;
}

// A heap manager's new, its copy's too, of `bytes` as HeapManager has it.
constexpr AllocationSequence HeapManagerAllocations(
    std::uint64_t bytes = sizeof(VyxHLRMemoryManager)) {
  AllocationSequence sequence;
  sequence.Then(HeapManager(bytes));
  return sequence;
}

// ---------------------------------------------------------------- buffer patterns

// What a test writes into a buffer it drew, and reads back before the buffer's
// chunk goes back: byte i of a buffer filled from `seed` holds seed + 7 * i
// (mod 256), so that buffers filled from different seeds differ, and a chunk
// header or a neighbour written over one shows. With `span`, only the first
// and the last `span` bytes are written and read (all of them in a buffer of
// 2 * span bytes or less): the ends, where an overrun lands, at a cost a fuzz
// run can pay on every step.
constexpr std::uint64_t wholeBuffer = std::numeric_limits<std::uint64_t>::max();

constexpr unsigned char PatternByte(unsigned char seed, std::uint64_t index) {
  return static_cast<unsigned char>(seed + 7 * index);
}

// The bytes a pattern of `span` covers: [0, head) and [tail, size).
struct PatternSpan {
  std::uint64_t head;
  std::uint64_t tail;
};

constexpr PatternSpan PatternSpanOf(std::uint64_t size, std::uint64_t span) {
  const std::uint64_t head = size < span ? size : span;
  return {head, size - head > head ? size - head : head};
}
static_assert(PatternSpanOf(200, 64).head == 64 && PatternSpanOf(200, 64).tail == 136,
              "a long buffer's two ends");
static_assert(PatternSpanOf(100, 64).head == 64 && PatternSpanOf(100, 64).tail == 64,
              "a buffer of less than two spans, whole");

inline void FillPattern(void* buffer, std::uint64_t size, unsigned char seed,
                        std::uint64_t span = wholeBuffer) {
  auto* const bytes = static_cast<unsigned char*>(buffer);
  const PatternSpan covered = PatternSpanOf(size, span);
  for (std::uint64_t index = 0; index < covered.head; ++index) {
    bytes[index] = PatternByte(seed, index);
  }
  for (std::uint64_t index = covered.tail; index < size; ++index) {
    bytes[index] = PatternByte(seed, index);
  }
}

// Whether the bytes FillPattern wrote with the same arguments are intact.
inline bool HoldsPattern(const void* buffer, std::uint64_t size, unsigned char seed,
                         std::uint64_t span = wholeBuffer) {
  const auto* const bytes = static_cast<const unsigned char*>(buffer);
  const PatternSpan covered = PatternSpanOf(size, span);
  for (std::uint64_t index = 0; index < covered.head; ++index) {
    if (bytes[index] != PatternByte(seed, index)) {
      return false;
    }
  }
  for (std::uint64_t index = covered.tail; index < size; ++index) {
    if (bytes[index] != PatternByte(seed, index)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- keys

// A key or value word as the pointer a table is given, and back.
inline void* PointerOf(std::uint64_t word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

inline std::int64_t WordOf(const void* pointer) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer));
}

// The index-th (from 1) of a run of distinct pointer keys as a client's
// objects give them, 8-byte aligned: 8, 16, 24, ...
inline void* AlignedKey(std::int64_t index) {
  return PointerOf(8 * static_cast<std::uint64_t>(index));
}

// ---------------------------------------------------------------- observed table

// A table as a client module's derived class sees it: its fields and
// protected operations in reach, and its state read as a TableShape.
class ObservedLinker : public VyxHLRObjectLinker {
public:
  using VyxHLRObjectLinker::operator=;
  using VyxHLRObjectLinker::VyxHLRObjectLinker;

  using VyxHLRObjectLinker::_BlockCount;
  using VyxHLRObjectLinker::_BucketCount;
  using VyxHLRObjectLinker::_Buckets;
  using VyxHLRObjectLinker::_FirstBlock;
  using VyxHLRObjectLinker::_FreeCount;
  using VyxHLRObjectLinker::_LastBlock;
  using VyxHLRObjectLinker::_NextFree;
  using VyxHLRObjectLinker::_PointerKeys;
  using VyxHLRObjectLinker::AddLink;
  using VyxHLRObjectLinker::ComputeKey;
  using VyxHLRObjectLinker::CreateNewBlock;
  using VyxHLRObjectLinker::GetGoodSize;
  using VyxHLRObjectLinker::RetrieveLink;
  using VyxHLRObjectLinker::UpdateBuckets;

  // Records per block; 0 once released.
  int BlockSize() const { return _FirstBlock != nullptr ? _FirstBlock->_Size : 0; }

  TableShape Shape() const {
    return {_BucketCount, BlockSize(),         _BlockCount,
            _FreeCount,   _Buckets != nullptr, _FirstBlock == nullptr};
  }

  // Every block has the first block's size, and the list has _BlockCount
  // blocks and ends at _LastBlock.
  bool BlocksAreUniform() const {
    int blocks = 0;
    const VyxHLRBlockLinkObject* last = nullptr;
    for (const VyxHLRBlockLinkObject* block = _FirstBlock; block != nullptr;
         block = block->_NextBlock) {
      if (block->_Size != _FirstBlock->_Size) {
        return false;
      }
      last = block;
      ++blocks;
    }
    return blocks == _BlockCount && last == _LastBlock;
  }

  // The records the bucket chains reach, all buckets together; 0 without a
  // bucket array.
  int LinkedRecords() const {
    int linked = 0;
    for (int bucket = 0; _Buckets != nullptr && bucket < _BucketCount; ++bucket) {
      for (const VyxHLRLinkObject* record = _Buckets[bucket]; record != nullptr;
           record = record->_Next) {
        ++linked;
      }
    }
    return linked;
  }
};

// ---------------------------------------------------------------- observed arena

// An arena as a client module's derived class sees it: its chunk list and byte
// total in reach, and GiveBuffer served through an override that counts the
// calls, so that the placement operator new is seen to take the virtual slot.
class ObservedArena : public VyxHLRMemoryManager {
public:
  using VyxHLRMemoryManager::VyxHLRMemoryManager;
  ObservedArena(const ObservedArena&) = default;
  ObservedArena& operator=(const ObservedArena&) = default;
  ~ObservedArena() override = default;

  void* GiveBuffer(std::uint64_t size) override {
    ++_Calls;
    return VyxHLRMemoryManager::GiveBuffer(size);
  }

  std::uint64_t TotalSize() const { return _TotalSize; }
  const std::uint64_t* FirstChunk() const { return _FirstChunk; }
  std::uint64_t Calls() const { return _Calls; }

  // Where a derived class finds the fields, in bytes from the object's start
  // (the layout a client compiled by another compiler must agree on).
  std::ptrdiff_t FirstChunkOffset() const { return OffsetOf(&_FirstChunk); }
  std::ptrdiff_t TotalSizeOffset() const { return OffsetOf(&_TotalSize); }
  std::ptrdiff_t NameOffset() const { return OffsetOf(_Name); }

private:
  std::ptrdiff_t OffsetOf(const void* field) const {
    return static_cast<const char*>(field) - reinterpret_cast<const char*>(this);
  }

  std::uint64_t _Calls = 0;  // GiveBuffer calls that reached this override
};

}  // namespace VyxHLRModel

#endif
