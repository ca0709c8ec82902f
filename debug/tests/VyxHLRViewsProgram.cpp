// The program the debugger views are tested on: it builds one object in each
// state worth seeing, stops in ViewsStop with all of them alive, and then puts
// the corrupted ones right again so that it ends cleanly on its own.
//
// Keys and values are made-up words (the table never reads through them), so
// that the expected texts do not depend on where the heap lies. What does (a
// buffer's or a record's address, a time) is written into `facts`, which the
// test reads raw before it compares.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "VyxTesHLRUtilities.h"

namespace {

void* Word(std::uintptr_t word) {
  return reinterpret_cast<void*>(word);
}

std::uint64_t AddressOf(const void* pointer) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Reaches the protected fields of any table, as a derived class of a client
// can (through pointers to members named in the derived class), to damage a
// table as a faulty derived class or a stray write would, and to repair it.
struct TableSurgeon : VyxHLRObjectLinker {
  static VyxHLRLinkObject* Record(VyxHLRObjectLinker& table, std::uintptr_t key) {
    return (table.*(&TableSurgeon::RetrieveLink))(Word(key));
  }

  static VyxHLRBlockLinkObject* FirstBlock(const VyxHLRObjectLinker& table) {
    return table.*(&TableSurgeon::_FirstBlock);
  }

  // What a growth whose bucket array is refused leaves: the old array given
  // back, the grown count, no array.
  static void RefuseGrowth(VyxHLRObjectLinker& table) {
    VyxHLRLinkObject**& buckets = table.*(&TableSurgeon::_Buckets);
    int& count = table.*(&TableSurgeon::_BucketCount);
    delete[] buckets;
    buckets = nullptr;
    count = GetGoodSize(3 * count);
  }

  // Sets the first block and gives back the one it replaces.
  static VyxHLRBlockLinkObject* SetFirstBlock(VyxHLRObjectLinker& table,
                                              VyxHLRBlockLinkObject* block) {
    VyxHLRBlockLinkObject*& field = table.*(&TableSurgeon::_FirstBlock);
    VyxHLRBlockLinkObject* const kept = field;
    field = block;
    return kept;
  }

  // Sets the bucket count and gives back the one it replaces.
  static int SetBucketCount(VyxHLRObjectLinker& table, int count) {
    int& field = table.*(&TableSurgeon::_BucketCount);
    const int kept = field;
    field = count;
    return kept;
  }
};

struct ArenaSurgeon : VyxHLRMemoryManager {
  // Overwrites the word count in front of `buffer` (an underrun by one word) and
  // gives back what was there.
  static std::uint64_t SetWordCount(void* buffer, std::uint64_t words) {
    unsigned char* const header = static_cast<unsigned char*>(buffer) - sizeof words;
    std::uint64_t kept = 0;
    std::memcpy(&kept, header, sizeof kept);
    std::memcpy(header, &words, sizeof words);
    return kept;
  }

  // Fills the whole name field, where the terminating zero belongs too.
  static void FillName(VyxHLRMemoryManager& arena, char letter) {
    auto& name = arena.*(&ArenaSurgeon::_Name);
    std::memset(name, letter, sizeof name);
  }
};

// Values the test needs and cannot know in advance.
struct Facts {
  std::uint64_t holdingNewest;      // the arena's newest buffer (100 bytes asked)
  std::uint64_t holdingOldest;      // its first buffer (1 byte asked)
  std::uint64_t corruptChunk;       // the chunk whose word count is overwritten
  std::uint64_t loopedNewer;        // the record the looped chain comes back to
  std::uint64_t twiceOlderRecord;   // the older record of the key associated twice
  std::uint64_t grownFirstRecords;  // the record array of the grown table's first block
  std::uint64_t grownSecondBlock;   // the block after it
};

struct Specimens {
  VyxHLRObjectLinker empty;                // default: 97 buckets, pointer keys, nothing stored
  VyxHLRObjectLinker singleSlot{1, 0};     // size 1, integer keys, one association
  VyxHLRObjectLinker bucketed{23, 1};      // three pointer keys
  VyxHLRObjectLinker twice{23, 1};         // one key associated twice, another once
  VyxHLRObjectLinker grown{2, 0};          // 139 integer keys: grown from 23 to 71 buckets
  VyxHLRObjectLinker released;             // released after three associations
  VyxHLRObjectLinker noBuckets{23, 1};     // five associations, then a refused growth
  VyxHLRObjectLinker looped{23, 1};        // a chain that loops back on itself
  VyxHLRObjectLinker badCount{23, 1};      // a bucket count beyond any table's
  VyxHLRObjectLinker wildBlock{23, 1};     // a first block that points at nothing readable
  VyxHLRObjectLinker signedValues{23, 1};  // numbers for values, -7 newest over 1000; top-bit words
  VyxHLRObjectLinker signedKeys{23, 0};    // negative integer keys holding pointers
  VyxHLRMemoryManager arenaEmpty{"edge scratch"};
  VyxHLRMemoryManager arenaHolding{"face buffers"};
  VyxHLRMemoryManager arenaCorrupt{"overrun"};   // a word count overwritten, the name unterminated
  VyxTimer timerIdle;                            // never started
  VyxTimer timerRunning;                         // started, still running
  VyxTimer timerStopped;                         // started and stopped a few milliseconds later
  VyxHLRLockableThread thread{"views worker"};   // never started
  VyxHLRLinkObject* otherTwice = nullptr;        // the twice table's record of its other key
  VyxHLRLinkObject* newestTwice = nullptr;       // the twice table's newest record of the key
  VyxHLRBlockLinkObject* singleBlock = nullptr;  // the single-slot table's one-record block
  VyxHLRBlockLinkObject* grownFirstBlock = nullptr;
  Facts facts{};
};

void WaitMilliseconds(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}

}  // namespace

// The debugger stops here; `specimens` is every object in its state.
extern "C" __attribute__((noinline)) void ViewsStop(const Specimens& specimens) {
  std::cout << "views program: stopped with " << static_cast<const void*>(&specimens) << std::endl;
}

int main() {
  auto* specimens = new Specimens();
  Specimens& s = *specimens;

  s.singleSlot.Associate(std::int64_t{42}, Word(0x4200));

  s.bucketed.Associate(Word(0x1000), Word(0xA000));
  s.bucketed.Associate(Word(0x1008), Word(0xA008));
  s.bucketed.Associate(Word(0x1010), Word(0xA010));

  s.twice.Associate(Word(0x2000), Word(0xB001));
  s.twice.Associate(Word(0x2008), Word(0xC000));
  s.twice.Associate(Word(0x2000), Word(0xB002));

  for (std::int64_t key = 0; key < 139; ++key) {
    s.grown.Associate(key, Word(static_cast<std::uintptr_t>(10 * key)));
  }

  s.released.Associate(Word(0x3000), Word(0xD000));
  s.released.Associate(Word(0x3008), Word(0xD008));
  s.released.Associate(Word(0x3010), Word(0xD010));
  s.released.ReleaseDynamicMemory();

  for (std::uintptr_t index = 0; index < 5; ++index) {
    s.noBuckets.Associate(Word(0x5000 + 8 * (index % 3)), Word(0xE000 + index));
  }
  TableSurgeon::RefuseGrowth(s.noBuckets);

  // Two keys of one bucket (23 buckets apart under the pointer hash); the
  // older record is made to point back at the newer one.
  s.looped.Associate(Word(0x6000), Word(0xF000));
  s.looped.Associate(Word(0x6000 + 8 * 23), Word(0xF001));
  VyxHLRLinkObject* const loopOlder = TableSurgeon::Record(s.looped, 0x6000);
  loopOlder->_Next = TableSurgeon::Record(s.looped, 0x6000 + 8 * 23);

  s.badCount.Associate(Word(0x7000), Word(0xF100));
  const int keptBucketCount = TableSurgeon::SetBucketCount(s.badCount, 2000000000);

  // Words with the top bit set: negative numbers, and pointers of the upper
  // half of the address space.
  s.signedValues.Associate(Word(0x9000), std::int64_t{-1});
  s.signedValues.Associate(Word(0x9008), std::int64_t{1000});
  s.signedValues.Associate(Word(0x9008), std::int64_t{-7});
  s.signedValues.Associate(Word(0xFFFF800000009000), Word(0xFFFFFFFFFF600000));
  s.signedKeys.Associate(std::int64_t{-7}, Word(0xFFFF800000001000));
  s.signedKeys.Associate(std::int64_t{-1}, Word(0x1000));
  s.signedKeys.Associate(std::int64_t{5}, Word(0x5000));

  VyxHLRBlockLinkObject* const keptFirstBlock = TableSurgeon::SetFirstBlock(
      s.wildBlock, reinterpret_cast<VyxHLRBlockLinkObject*>(std::uintptr_t{8}));

  void* const oldest = s.arenaHolding.GiveBuffer(1);
  void* const newest = s.arenaHolding.GiveBuffer(100);
  s.arenaCorrupt.GiveBuffer(8);
  void* const overrun = s.arenaCorrupt.GiveBuffer(16);
  const std::uint64_t keptWords = ArenaSurgeon::SetWordCount(overrun, 1);
  ArenaSurgeon::FillName(s.arenaCorrupt, 'x');

  s.timerRunning.Start();
  s.timerStopped.Start();
  WaitMilliseconds(3);
  s.timerStopped.Stop();

  s.otherTwice = TableSurgeon::Record(s.twice, 0x2008);
  s.newestTwice = TableSurgeon::Record(s.twice, 0x2000);
  s.singleBlock = TableSurgeon::FirstBlock(s.singleSlot);
  s.grownFirstBlock = TableSurgeon::FirstBlock(s.grown);

  s.facts.holdingNewest = AddressOf(newest);
  s.facts.holdingOldest = AddressOf(oldest);
  s.facts.corruptChunk = AddressOf(overrun) - 16;
  s.facts.loopedNewer = AddressOf(loopOlder->_Next);
  s.facts.twiceOlderRecord = AddressOf(s.newestTwice->_Next);
  s.facts.grownFirstRecords = AddressOf(s.grownFirstBlock->_Records);
  s.facts.grownSecondBlock = AddressOf(s.grownFirstBlock->_NextBlock);

  ViewsStop(s);

  // Put right what was damaged, so that release and destruction work.
  loopOlder->_Next = nullptr;
  TableSurgeon::SetBucketCount(s.badCount, keptBucketCount);
  TableSurgeon::SetFirstBlock(s.wildBlock, keptFirstBlock);
  ArenaSurgeon::SetWordCount(overrun, keptWords);
  delete specimens;
  std::cout << "views program: done" << std::endl;
  return 0;
}
