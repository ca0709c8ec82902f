// The module as an MSVC-built client module uses it: this program is compiled
// for the MSVC C++ ABI (decorated names, MSVC layouts and virtual tables, MSVC
// exceptions) and calls every exported operation of VyxTesHLRUtilities.dll
// (VyxHLRExportSurface.Msvc checks that it imports each function, or that
// tests/msvc/VyxHLRMsvcAbiExempt.txt says why not), which runs against the
// stand-in sibling DLLs built the same way. No C++
// runtime library exists for this ABI here, so no GoogleTest: a table of cases,
// one line of result each, then "N passed, M failed"; the exit code is the
// number of failures.
//
//   VyxHLRMsvcAbiTests.exe              every case of the export surface
//   VyxHLRMsvcAbiTests.exe exhaustion   memory really exhausted: run with the
//                                       process's address space capped
//   VyxHLRMsvcAbiTests.exe vector-delete  delete[] of an array of arenas as
//                                       cl.exe compiles it (RunVectorDelete)
//
// What the DLL allocates is refused and counted through the allocation seam of
// the runtime stand-in (tests/support/msvc): this program exports the two hooks
// that every module's operator new asks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "VyxError.h"
#include "VyxHLRMemoryManagerTestAccess.h"
#include "VyxHLRModel.h"
#include "VyxHLRTableRaises.h"
#include "VyxMallocStarver.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxSysMultiThreadingTestSupport.h"
#include "VyxTechToolsTestSupport.h"
#include "VyxTesHLRUtilities.h"

namespace Model = VyxHLRModel;

// ---------------------------------------------------------------- layouts

// What a client module compiled against the headers lays out must be what the
// DLL lays out: these are the MSVC ABI's sizes, the same as MinGW's.
static_assert(sizeof(VyxHLRLinkObject) == 24, "key, value, next");
static_assert(offsetof(VyxHLRLinkObject, _Key) == 0 && offsetof(VyxHLRLinkObject, _Value) == 8 &&
                  offsetof(VyxHLRLinkObject, _Next) == 16,
              "record fields in order");
static_assert(sizeof(VyxHLRBlockLinkObject) == 48, "inline record, records, next block, size");
static_assert(offsetof(VyxHLRBlockLinkObject, _Records) == 24 &&
                  offsetof(VyxHLRBlockLinkObject, _NextBlock) == 32 &&
                  offsetof(VyxHLRBlockLinkObject, _Size) == 40,
              "block fields in order");
static_assert(sizeof(VyxHLRObjectLinker) == 48, "four pointers, four ints");
static_assert(sizeof(VyxHLRMemoryManager) == Model::arenaOwnBytes,
              "vfptr, chunk list, byte total, 24-byte name");
static_assert(sizeof(VyxHLRLockableThread) == sizeof(VyxThreads), "no data of its own");
static_assert(sizeof(VyxTimer) == sizeof(VyxTechTimer), "the tool timer alone");

namespace {

// The table's fields in order, read by a derived class as a client's would.
struct LinkerLayout : Model::ObservedLinker {
  static_assert(offsetof(Model::ObservedLinker, _FirstBlock) == 0, "");
  static_assert(offsetof(Model::ObservedLinker, _LastBlock) == 8, "");
  static_assert(offsetof(Model::ObservedLinker, _NextFree) == 16, "");
  static_assert(offsetof(Model::ObservedLinker, _Buckets) == 24, "");
  static_assert(offsetof(Model::ObservedLinker, _BucketCount) == 32, "");
  static_assert(offsetof(Model::ObservedLinker, _FreeCount) == 36, "");
  static_assert(offsetof(Model::ObservedLinker, _BlockCount) == 40, "");
  static_assert(offsetof(Model::ObservedLinker, _PointerKeys) == 44, "");
};

// ---------------------------------------------------------------- output

// One line of text; the C runtime here has puts and fputs, not printf.
class Line {
public:
  Line& operator<<(const char* text) {
    for (const char* at = text == nullptr ? "(null)" : text; *at != '\0'; ++at) {
      Put(*at);
    }
    return *this;
  }
  Line& operator<<(std::uint64_t value) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) {
      Put(digits[--count]);
    }
    return *this;
  }
  Line& operator<<(std::int64_t value) {
    if (value < 0) {
      Put('-');
      return *this << (~static_cast<std::uint64_t>(value) + 1);
    }
    return *this << static_cast<std::uint64_t>(value);
  }
  Line& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }
  const char* Text() const { return _Text; }
  void Print() const {
    std::fputs(_Text, stdout);
    std::fputs("\n", stdout);
  }

private:
  void Put(char c) {
    if (_Length + 1 < sizeof(_Text)) {
      _Text[_Length++] = c;
      _Text[_Length] = '\0';
    }
  }
  char _Text[512] = {};
  std::size_t _Length = 0;
};

// ---------------------------------------------------------------- allocation seam

// Blocks handed out by every module's operator new and not yet given back.
volatile LONG liveBlocks = 0;
// The countdown to the refused allocation: the n-th from now (1: the next);
// 0 refuses none. Set and run from the main thread only.
volatile LONG refuseCountdown = 0;

}  // namespace

extern "C" __declspec(dllexport) int VyxMsvcTestAllocation(std::size_t /*size*/) {
  if (refuseCountdown > 0 && InterlockedDecrement(&refuseCountdown) == 0) {
    return 1;
  }
  return 0;
}

extern "C" __declspec(dllexport) void VyxMsvcTestRelease(void* /*block*/, int delta) {
  InterlockedExchangeAdd(&liveBlocks, delta);
}

namespace {

void RefuseNthAllocation(LONG n) {
  InterlockedExchange(&refuseCountdown, n);
}

// ---------------------------------------------------------------- cases

// A case's record: the first failed expectation, with its line.
class Outcome {
public:
  bool Expect(bool holds, const char* what, int line) {
    if (!holds && _Failed == 0) {
      _Failed = line;
      _What = what;
    }
    return holds;
  }
  bool Passed() const { return _Failed == 0; }
  int FailedLine() const { return _Failed; }
  const char* What() const { return _What; }

private:
  int _Failed = 0;
  const char* _What = nullptr;
};

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): the expression's text and line
#define EXPECT(condition) outcome.Expect((condition), #condition, __LINE__)

struct Case {
  const char* name;
  void (*run)(Outcome& outcome);
};

// Runs `operation`, which must raise: true when the raise, caught here as
// const VyxError&, carries the file, line and amount of `expected`.
template <class Operation>
bool RaisesAs(Operation&& operation, const Model::Allocation& expected) {
  try {
    operation();
  } catch (const VyxError& error) {
    return Model::IsRaiseOf(error, expected);
  }
  return false;
}

// The keys 1 to `count` (aligned pointers), each with its own number.
void AssociateKeys(VyxHLRObjectLinker& table, int count) {
  for (int key = 1; key <= count; ++key) {
    table.Associate(Model::AlignedKey(key), std::int64_t{key});
  }
}

// Whether each of the keys 1 to `count` gives its own number.
bool FindsKeys(VyxHLRObjectLinker& table, int count) {
  bool allFound = true;
  for (int key = 1; key <= count; ++key) {
    allFound = allFound && table.RetrieveNumber(Model::AlignedKey(key)) == key;
  }
  return allFound;
}

// ---- the marker

void MarkerCase(Outcome& outcome) {
  EXPECT(TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities() == 1);
}

// ---- the association table

void LinkerOverloadsCase(Outcome& outcome) {
  VyxHLRObjectLinker table;
  int a = 0;
  int b = 0;
  int c = 0;
  table.Associate(&a, &b);
  table.Associate(&b, std::int64_t{-5});
  table.Associate(std::int64_t{77}, &a);
  EXPECT(table.RetrieveObject(&a) == &b);
  EXPECT(table.RetrieveNumber(&b) == -5);
  EXPECT(table.RetrieveObject(std::int64_t{77}) == &a);
  EXPECT(table.RetrieveObject(&c) == nullptr);
  EXPECT(table.RetrieveNumber(&c) == -1);
  // Every call adds a record; the newest of a key shadows the older one.
  table.Associate(&a, &c);
  EXPECT(table.RetrieveObject(&a) == &c);
  // The integer and pointer forms of a key are one word.
  EXPECT(table.RetrieveObject(Model::WordOf(&a)) == &c);
}

void LinkerGrowthCase(Outcome& outcome) {
  // The default table's first growth comes during its 583rd association.
  const Model::GrowthEdge edge = Model::NthGrowth(97, 1);
  EXPECT(edge.association == 583 && edge.buckets == 293);
  Model::ObservedLinker table;
  AssociateKeys(table, edge.association - 1);
  EXPECT(table.Shape() == Model::AfterAssociations(97, edge.association - 1));
  EXPECT(table._BucketCount == 97);
  VyxHLRLinkObject* const early = table.RetrieveLink(Model::AlignedKey(1));
  table.Associate(Model::AlignedKey(edge.association), std::int64_t{edge.association});
  EXPECT(table.Shape() == Model::AfterAssociations(97, edge.association));
  EXPECT(table._BucketCount == edge.buckets);
  EXPECT(table.BlocksAreUniform());
  // Records never move: the early record is still the one found.
  EXPECT(table.RetrieveLink(Model::AlignedKey(1)) == early);
  EXPECT(FindsKeys(table, edge.association));

  // A single-slot table leaves that state at its second association.
  Model::ObservedLinker single(0);
  EXPECT(single._Buckets == nullptr && single._BucketCount == 1);
  single.Associate(Model::AlignedKey(1), Model::AlignedKey(2));
  single.Associate(Model::AlignedKey(2), Model::AlignedKey(3));
  EXPECT(single._BucketCount == 23 && single._Buckets != nullptr);
  EXPECT(single.RetrieveObject(Model::AlignedKey(1)) == Model::AlignedKey(2));
}

// An exe-side table using the protected building blocks.
class ClientTable : public VyxHLRObjectLinker {
public:
  using VyxHLRObjectLinker::VyxHLRObjectLinker;
  static std::uint32_t Key(void* pointer) { return ComputeKey(pointer); }
  static int Good(int n) { return GetGoodSize(n); }
  VyxHLRLinkObject* Link(void* key) { return RetrieveLink(key); }
  void Add(VyxHLRLinkObject* record) { AddLink(record); }
  void Block() { CreateNewBlock(); }
  void Buckets() { UpdateBuckets(); }
  int BucketCount() const { return _BucketCount; }
  int BlockCount() const { return _BlockCount; }
  int FreeCount() const { return _FreeCount; }
};

void DerivedTableCase(Outcome& outcome) {
  EXPECT(ClientTable::Key(Model::PointerOf(0x12345678ULL << 3)) == 0x12345678U);
  EXPECT(ClientTable::Key(Model::PointerOf(7)) == 0);
  const struct {
    int n;
    int good;
  } sizes[] = {{0, 1},    {1, 1},     {2, 23},    {24, 29}, {97, 97},
               {98, 101}, {300, 307}, {529, 529}, {-1, -1}, {-25, -23}};
  for (const auto& size : sizes) {
    EXPECT(ClientTable::Good(size.n) == size.good);
    EXPECT(ClientTable::Good(size.n) == Model::GoodSize(size.n));
  }

  ClientTable table(2);
  int object = 0;
  table.Associate(&object, std::int64_t{1});
  // The table's own record: changing its value changes what lookups give.
  VyxHLRLinkObject* const record = table.Link(&object);
  EXPECT(record != nullptr && record->_Value == 1);
  if (record != nullptr) {
    record->_Value = 2;
  }
  EXPECT(table.RetrieveNumber(&object) == 2);
  EXPECT(table.Link(Model::AlignedKey(99)) == nullptr);

  const std::uint64_t nullReports = VyxMathTestSupport::NullReportCount();
  table.Add(nullptr);
  EXPECT(VyxMathTestSupport::NullReportCount() == nullReports + 1);
  // A record of the client's own, linked into its key's chain.
  VyxHLRLinkObject own{Model::WordOf(Model::AlignedKey(5)), 55, nullptr};
  table.Add(&own);
  EXPECT(table.RetrieveNumber(Model::AlignedKey(5)) == 55);

  // Fill the first block, then take the block step and the growth by hand.
  for (int key = 10; table.FreeCount() > 0; ++key) {
    table.Associate(Model::AlignedKey(key), std::int64_t{key});
  }
  table.Block();
  EXPECT(table.BlockCount() == 2 && table.FreeCount() == 23);
  table.Buckets();
  EXPECT(table.BucketCount() == Model::GrownBucketCount(23));
  EXPECT(table.RetrieveNumber(&object) == 2);
}

void LinkerCopyAndReleaseCase(Outcome& outcome) {
  Model::ObservedLinker source(23);
  AssociateKeys(source, 60);
  Model::ObservedLinker target(5);
  target.Associate(Model::AlignedKey(1000), std::int64_t{1000});
  EXPECT(&(target = source) == &target);
  EXPECT(target.Shape() == source.Shape());
  EXPECT(target._FirstBlock != source._FirstBlock);
  source.ReleaseDynamicMemory();
  EXPECT(source.Shape() == Model::Released(target.Shape()));
  EXPECT(FindsKeys(target, 60));
  EXPECT(target.RetrieveNumber(Model::AlignedKey(1000)) == -1);

  // A released table makes the null report and gives the not-found results.
  const std::uint64_t nullReports = VyxMathTestSupport::NullReportCount();
  EXPECT(source.RetrieveObject(Model::AlignedKey(1)) == nullptr);
  EXPECT(source.RetrieveNumber(Model::AlignedKey(1)) == -1);
  EXPECT(VyxMathTestSupport::NullReportCount() == nullReports + 2);
  source.ReleaseDynamicMemory();
}

// ---- raises caught in this program

void SizeOutOfRangeCase(Outcome& outcome) {
  for (const int size : {-1, Model::largestTableSize + 1, std::numeric_limits<int>::max()}) {
    EXPECT(RaisesAs([size] { const VyxHLRObjectLinker table(size); }, Model::OutOfLimits(size)));
  }
}

using Model::ObservedArena;

void RefusedBufferCase(Outcome& outcome) {
  ObservedArena arena("refused");
  arena.GiveBuffer(1);
  const std::uint64_t total = arena.TotalSize();
  const std::uint64_t live = VyxMathTestSupport::LiveArrayCount();
  VyxMathTestSupport::FailNthArrayAllocation(1);
  // The raise carries the word count asked of the kernel: 15, not 100 or 120.
  EXPECT(RaisesAs([&arena] { arena.GiveBuffer(100); }, Model::Chunk(100)));
  EXPECT(Model::Chunk(100).amount == 15);
  EXPECT(arena.TotalSize() == total && VyxMathTestSupport::LiveArrayCount() == live);
  // Above 2^64 - 8 bytes the arena refuses without asking the kernel.
  EXPECT(RaisesAs([&arena] { arena.GiveBuffer(std::numeric_limits<std::uint64_t>::max()); },
                  Model::Chunk(std::numeric_limits<std::uint64_t>::max())));
  EXPECT(arena.TotalSize() == total);
}

void RefusedGrowthCase(Outcome& outcome) {
  const LONG live = liveBlocks;
  {
    Model::ObservedLinker table;
    const Model::GrowthEdge edge = Model::NthGrowth(97, 1);
    AssociateKeys(table, edge.association - 1);
    // The growth releases the old bucket array, then asks for the new one first.
    RefuseNthAllocation(1);
    EXPECT(RaisesAs(
        [&table, &edge] { table.Associate(Model::AlignedKey(edge.association), std::int64_t{0}); },
        Model::GrownBucketArray(edge.buckets)));
    RefuseNthAllocation(0);
    EXPECT(table._BucketCount == edge.buckets && table._Buckets == nullptr);
    // The next association makes the array again and re-links every record.
    table.Associate(Model::AlignedKey(edge.association), std::int64_t{edge.association});
    EXPECT(table._Buckets != nullptr && table.RetrieveNumber(Model::AlignedKey(1)) == 1);
  }
  EXPECT(liveBlocks == live);
}

// A raise from the kernel DLL passes through the module's frames while they
// hold what the copy has made so far: only their unwind cleanups give it back
// (the module must be built with /EHsc). Each allocation of the copy is refused
// in turn; every refusal raises as the model says, leaves the target as it was,
// and leaks nothing.
void RefusedCopyCase(Outcome& outcome) {
  Model::ObservedLinker source(23);
  AssociateKeys(source, 60);
  Model::ObservedLinker target(5);
  target.Associate(Model::AlignedKey(1000), std::int64_t{1000});
  const Model::TableShape before = target.Shape();
  const LONG live = liveBlocks;
  const Model::AllocationSequence allocations = Model::CopyAllocations(source.Shape());
  EXPECT(allocations.Count() >= 4);
  for (std::size_t index = 0; index < allocations.Count(); ++index) {
    RefuseNthAllocation(static_cast<LONG>(index + 1));
    EXPECT(RaisesAs([&target, &source] { target = source; }, allocations.At(index)));
    RefuseNthAllocation(0);
    EXPECT(liveBlocks == live);
    EXPECT(target.Shape() == before);
    EXPECT(target.RetrieveNumber(Model::AlignedKey(1000)) == 1000);
  }
  target = source;
  EXPECT(target.Shape() == source.Shape());
}

// ---- the buffer arena

void ArenaCase(Outcome& outcome) {
  ObservedArena arena;
  EXPECT(std::strcmp(arena.GiveName(), "Unknown") == 0);
  EXPECT(arena.TotalSize() == Model::arenaOwnBytes && arena.FirstChunk() == nullptr);
  EXPECT(arena.FirstChunkOffset() == 8 && arena.TotalSizeOffset() == 16 &&
         arena.NameOffset() == 24);
  const char* const name = arena.GiveName();

  auto* const one = static_cast<unsigned char*>(arena.GiveBuffer(1));
  EXPECT(arena.TotalSize() == 72);
  EXPECT(one == reinterpret_cast<const unsigned char*>(arena.FirstChunk()) + 16);
  EXPECT(arena.FirstChunk()[1] == Model::ChunkWords(1));
  arena.GiveBuffer(0);
  EXPECT(arena.TotalSize() == 88);
  auto* const hundred = static_cast<unsigned char*>(arena.GiveBuffer(100));
  std::memset(hundred, 0xA5, 104);
  EXPECT(arena.TotalSize() == 88 + Model::ChunkBytes(100));
  arena.Reset();
  EXPECT(arena.TotalSize() == Model::arenaOwnBytes && arena.FirstChunk() == nullptr);

  arena.SetName("a name of thirty characters..");
  EXPECT(std::strlen(arena.GiveName()) == Model::nameFieldBytes - 1);
  EXPECT(arena.GiveName() == name);
  arena.SetName(nullptr);
  EXPECT(arena.GiveName()[0] == '\0');

  arena.SetName("source");
  ObservedArena copy(arena);
  EXPECT(std::strcmp(copy.GiveName(), "source") == 0 && copy.TotalSize() == 48);
  copy.SetName("renamed");
  EXPECT(std::strcmp(arena.GiveName(), "source") == 0);
  ObservedArena assigned("target");
  EXPECT(&(assigned = copy) == &assigned);
  EXPECT(std::strcmp(assigned.GiveName(), "renamed") == 0);

  // Dump and DumpStream do nothing. No stream can be made without a C++
  // runtime; DumpStream is given a reference to bytes it must not touch.
  arena.GiveBuffer(8);
  const std::uint64_t total = arena.TotalSize();
  arena.Dump(1, 2);
  alignas(16) unsigned char stream[256];
  std::memset(stream, 0x5A, sizeof(stream));
  arena.DumpStream(*reinterpret_cast<std::ostream*>(stream), 1, 2);
  bool untouched = true;
  for (const unsigned char byte : stream) {
    untouched = untouched && byte == 0x5A;
  }
  EXPECT(untouched && arena.TotalSize() == total);
}

void ArenaClassNewDeleteCase(Outcome& outcome) {
  const std::uint64_t pooled = VyxMathTestSupport::LivePooledCount();
  const std::uint64_t arrays = VyxMathTestSupport::LiveArrayCount();
  VyxHLRMemoryManager* const heap = new VyxHLRMemoryManager("heap");
  EXPECT(VyxMathTestSupport::LivePooledCount() == pooled + 1);
  // The class-wide pool handle, the DLL's data, as the kernel set it.
  EXPECT(VyxHLRMemoryManagerTestAccess::Pool() == VyxMathTestSupport::KernelPoolHandle());
  EXPECT(std::strcmp(heap->GiveName(), "heap") == 0);
  heap->GiveBuffer(64);
  delete heap;
  EXPECT(VyxMathTestSupport::LivePooledCount() == pooled);
  EXPECT(VyxMathTestSupport::LiveArrayCount() == arrays);

  // A derived arena deleted through the base: the virtual destructor, then
  // the class-level release.
  VyxHLRMemoryManager* const derived = new ObservedArena("derived");
  derived->GiveBuffer(8);
  EXPECT(VyxMathTestSupport::LivePooledCount() == pooled + 1);
  delete derived;
  EXPECT(VyxMathTestSupport::LivePooledCount() == pooled);
  EXPECT(VyxMathTestSupport::LiveArrayCount() == arrays);

  // Arrays use the general-purpose forms, and give every element's chunks back.
  const LONG live = liveBlocks;
  VyxHLRMemoryManager* const several = new VyxHLRMemoryManager[3];
  EXPECT(liveBlocks == live + 1 && VyxMathTestSupport::LivePooledCount() == pooled);
  several[0].GiveBuffer(1);
  several[2].GiveBuffer(2);
  delete[] several;
  EXPECT(liveBlocks == live && VyxMathTestSupport::LiveArrayCount() == arrays);

  // The kernel refusing a heap manager raises from the kernel itself.
  VyxMathTestSupport::FailNthPooledAllocation(1);
  EXPECT(RaisesAs([] { delete new VyxHLRMemoryManager("refused"); }, Model::HeapManager()));
  EXPECT(VyxMathTestSupport::LivePooledCount() == pooled);
}

// An exe-side arena whose GiveBuffer the DLL's placement operator new reaches
// through the virtual table.
class CountingArena : public VyxHLRMemoryManager {
public:
  void* GiveBuffer(std::uint64_t size) override {
    ++_Calls;
    _LastSize = size;
    return VyxHLRMemoryManager::GiveBuffer(size);
  }
  int _Calls = 0;
  std::uint64_t _LastSize = 0;
};

struct Payload {
  std::int64_t first;
  std::int64_t second;
  double third;
};

struct RefusingPayload {
  RefusingPayload() { throw 42; }
  std::int64_t word = 0;
};

void PlacementCase(Outcome& outcome) {
  CountingArena arena;
  auto* const payload = new (&arena) Payload{1, 2, 3.5};
  EXPECT(arena._Calls == 1 && arena._LastSize == sizeof(Payload));
  EXPECT(payload->first == 1 && payload->second == 2 && payload->third == 3.5);
  VyxHLRMemoryManager* const base = &arena;
  new (base) Payload{4, 5, 6.0};
  EXPECT(arena._Calls == 2);

  // A constructor that throws: the matching placement delete (the DLL's) runs
  // and leaves the buffer with its manager.
  const std::uint64_t arrays = VyxMathTestSupport::LiveArrayCount();
  int caught = 0;
  try {
    new (&arena) RefusingPayload;
  } catch (int value) {
    caught = value;
  }
  EXPECT(caught == 42 && arena._Calls == 3);
  EXPECT(VyxMathTestSupport::LiveArrayCount() == arrays + 1);
  operator delete(payload, base);
  EXPECT(payload->first == 1);
}

// ---- the lockable thread

int ThreadFunction(void* argument) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(argument)) + 1;
}

bool SameArguments(const VyxThreadsTestAccess::Arguments& left, const char* name, void* argument,
                   int first, int second, int third) {
  return left.name == name && left.argument == argument && left.first == first &&
         left.second == second && left.third == third;
}

void LockableThreadCase(Outcome& outcome) {
  int argument = 0;
  const char* const name = "worker";
  VyxHLRLockableThread thread(name, &argument, 3, 7);
  EXPECT(
      SameArguments(VyxThreadsTestAccess::ConstructionArguments(thread), name, &argument, 3, 7, 0));
  VyxHLRLockableThread plain;
  EXPECT(SameArguments(VyxThreadsTestAccess::ConstructionArguments(plain), nullptr, nullptr, -1, 0,
                       0));

  // Every virtual operation, called through the base as the framework does.
  VyxThreads& base = thread;
  EXPECT(base.SetFunction(&ThreadFunction) == 0);
  EXPECT(base.Run(41) == 42);
  EXPECT(base.Begin(reinterpret_cast<void*>(std::intptr_t{9})) == 0);
  base.Join();
  EXPECT(base.IsRunning() == 0 && base.GetStatus() == 2);
  EXPECT(base.GetThreadReturnCode() == 10 && base.GetThreadId() != 0);
  base.End(5);
  EXPECT(base.GetThreadReturnCode() == 5);
  base.Kill(6);
  EXPECT(base.GetThreadReturnCode() == 6);
  char trace[] = "trace";
  base.EmitTrace(trace);

  VyxHLRLockableThread copy(thread);
  EXPECT(
      SameArguments(VyxThreadsTestAccess::ConstructionArguments(copy), name, &argument, 3, 7, 0));
  EXPECT(copy.GetStatus() == 0);
  EXPECT(&(plain = thread) == &plain);
  EXPECT(plain.Run(1) == 2);

  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Unlock();
  EXPECT(VyxHLRLockableThread::IsThreadLockable(nullptr) == 0);
  EXPECT(VyxHLRLockableThread::IsThreadLockable(&thread) == 0);
}

// ---- the timer

void TimerCase(Outcome& outcome) {
  VyxTechToolsTestSupport::Reset();
  VyxTimer timer;
  timer.Start();
  timer.Stop();
  timer.Reset();
  const struct {
    double elapsed;
    int whole;
  } values[] = {{3.99, 3}, {-0.5, 0}, {7.0, 7}, {-2.9, -2}};
  for (const auto& value : values) {
    VyxTechToolsTestSupport::ReportValues(value.elapsed, 1.25);
    EXPECT(timer.GetElapsed() == value.whole);
    EXPECT(timer.GetCPU() == 1.25);
  }
  const VyxTechToolsTestSupport::Counts counts = VyxTechToolsTestSupport::Snapshot();
  EXPECT(counts.constructions == 1 && counts.starts == 1 && counts.stops == 1 &&
         counts.resets == 1 && counts.elapsedReads == 4 && counts.cpuReads == 4);
  VyxTimer other;
  EXPECT(&(other = timer) == &other);
  VyxTechToolsTestSupport::Reset();
}

// ---- the debug readers

void DebugReadersCase(Outcome& outcome) {
  VyxMathTestSupport::Reset();
  VyxMathTestSupport::SetOnceForGetEnv(0);
  VyxMathTestSupport::SetDebugOnlyAnswer(VyxMathTestSupport::DebugOnlyAnswer::Null);
  VyxMathTestSupport::SetSetting("VYXHLR_MSVC_SETTING", "  -17x");
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_SETTING", 5) == 5);
  EXPECT(VyxHLRDebugGetString("VYXHLR_MSVC_SETTING") == nullptr);
  EXPECT(VyxMathTestSupport::StringGetEnvCallCount() == 0);

  VyxMathTestSupport::SetDebugOnlyAnswer(VyxMathTestSupport::DebugOnlyAnswer::Object);
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_SETTING", 5) == -17);
  VyxMathTestSupport::SetOnceForGetEnv(1);
  const std::uint64_t asked = VyxMathTestSupport::GetDebugOnlyCallCount();
  const char* const text = VyxHLRDebugGetString("VYXHLR_MSVC_SETTING");
  EXPECT(text != nullptr && std::strcmp(text, "  -17x") == 0);
  EXPECT(VyxMathTestSupport::GetDebugOnlyCallCount() == asked);
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_MISSING", 5) == 5);
  EXPECT(VyxHLRDebugGetString("VYXHLR_MSVC_MISSING") == nullptr);
  VyxMathTestSupport::Reset();
}

// The stand-in kernel's settings as this ABI's build reads them: the process
// environment through the Windows runtime's getenv_s and _dupenv_s (cl.exe
// deprecates getenv), a read of the same text giving the kept copy again, and
// a changed variable its new text.
void DebugEnvironmentCase(Outcome& outcome) {
  VyxMathTestSupport::Reset();
  VyxMathTestSupport::SetOnceForGetEnv(0);
  EXPECT(_putenv_s("VYXMATH_DEBUG", "") == 0);
  EXPECT(_putenv_s("VYXHLR_MSVC_ENVIRONMENT", "41") == 0);
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_ENVIRONMENT", 5) == 5);  // not in debug mode
  EXPECT(_putenv_s("VYXMATH_DEBUG", "1") == 0);
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_ENVIRONMENT", 5) == 41);
  const char* const first = VyxHLRDebugGetString("VYXHLR_MSVC_ENVIRONMENT");
  EXPECT(first != nullptr && std::strcmp(first, "41") == 0);
  EXPECT(VyxHLRDebugGetString("VYXHLR_MSVC_ENVIRONMENT") == first);
  EXPECT(_putenv_s("VYXHLR_MSVC_ENVIRONMENT", "a longer text") == 0);
  const char* const changed = VyxHLRDebugGetString("VYXHLR_MSVC_ENVIRONMENT");
  EXPECT(changed != nullptr && std::strcmp(changed, "a longer text") == 0);
  EXPECT(VyxHLRDebugGetString("VYXHLR_MSVC_ABSENT") == nullptr);
  EXPECT(VyxHLRDebugInit("VYXHLR_MSVC_ABSENT", 7) == 7);
  _putenv_s("VYXHLR_MSVC_ENVIRONMENT", "");
  _putenv_s("VYXMATH_DEBUG", "");
  EXPECT(VyxHLRDebugGetString("VYXHLR_MSVC_ENVIRONMENT") == nullptr);
}

const Case surfaceCases[] = {
    {"marker: plain name, returns 1", MarkerCase},
    {"linker: three Associate, two RetrieveObject, RetrieveNumber", LinkerOverloadsCase},
    {"linker: growth edges, records in place", LinkerGrowthCase},
    {"linker: an exe-side table on the protected operations", DerivedTableCase},
    {"linker: copy assignment, release, released lookups", LinkerCopyAndReleaseCase},
    {"raise: a size out of range, caught as const VyxError&", SizeOutOfRangeCase},
    {"raise: a refused buffer", RefusedBufferCase},
    {"raise: a refused growth", RefusedGrowthCase},
    {"raise: each refusal of a copy, through the module's cleanups", RefusedCopyCase},
    {"arena: names, buffers, byte total, copies, Dump, DumpStream", ArenaCase},
    {"arena: class-level new and delete, arrays, a refused heap arena", ArenaClassNewDeleteCase},
    {"arena: placement new and delete through an exe-side GiveBuffer", PlacementCase},
    {"lockable thread: construction, copies, virtual calls into the thread DLL",
     LockableThreadCase},
    {"timer: each operation forwarded, the fraction dropped", TimerCase},
    {"debug readers: answered only in debug mode", DebugReadersCase},
    {"debug readers: the environment, read with getenv_s and _dupenv_s", DebugEnvironmentCase},
};

// ---------------------------------------------------------------- exhaustion

// What Wine's own threads give back meanwhile is taken again right before a
// raise, so that malloc has nothing at that moment.
constexpr std::size_t topUpLargest = std::size_t{1} << 20;

// A raise under exhaustion: a chunk the kernel cannot allocate.
bool ChunkRaises(VyxHLRMemoryManager& arena) {
  return RaisesAs([&arena] { arena.GiveBuffer(100); }, Model::Chunk(100));
}

namespace Raises = VyxHLRTableRaises;

// One of the table's raises, prepared with memory.
bool TableRaises(Raises::TableRaise& raising, VyxHLRMemoryManager& arena) {
  return RaisesAs([&raising, &arena] { raising.Provoke(arena); }, raising.Expected());
}

// Every raise site of the table, each raised once on the main thread.
constexpr Raises::Site mainTableSites[] = {
    Raises::Site::firstBlock,  Raises::Site::bucketArray,      Raises::Site::newBlock,
    Raises::Site::recordArray, Raises::Site::grownBucketArray, Raises::Site::copyAtOnce,
    Raises::Site::copyPartWay, Raises::Site::copyBucketArray};
constexpr int mainTableRaises = sizeof mainTableSites / sizeof mainTableSites[0];

// The sites that take no holes, one per fresh thread: the threads starve
// malloc again at once, which would take another thread's holes.
constexpr Raises::Site threadTableSites[] = {Raises::Site::firstBlock, Raises::Site::newBlock,
                                             Raises::Site::grownBucketArray,
                                             Raises::Site::copyAtOnce};
constexpr int exhaustionThreads = sizeof threadTableSites / sizeof threadTableSites[0];
static_assert(!Raises::TakesHoles(threadTableSites[0]) &&
                  !Raises::TakesHoles(threadTableSites[1]) &&
                  !Raises::TakesHoles(threadTableSites[2]) &&
                  !Raises::TakesHoles(threadTableSites[3]),
              "no thread's raise depends on holes");

// A thread with an arena and a table raise of its own (one thread at a time
// per arena). Odd threads make the table's raise first, even ones the arena's.
struct Waiter {
  HANDLE go;
  VyxHLRMemoryManager* arena;
  Raises::TableRaise* table;
  bool tableFirst;
  VyxMallocStarver* starver;
  bool raisedAsExpected;
};

DWORD WINAPI WaitThenRaise(void* parameter) {
  auto* const waiter = static_cast<Waiter*>(parameter);
  WaitForSingleObject(waiter->go, INFINITE);
  // This thread's first raise, all threads at once.
  waiter->starver->Starve(topUpLargest);
  waiter->raisedAsExpected = waiter->tableFirst ? TableRaises(*waiter->table, *waiter->arena)
                                                : ChunkRaises(*waiter->arena);
  for (int repeat = 0; repeat < 100 && waiter->raisedAsExpected; ++repeat) {
    waiter->starver->Starve(topUpLargest);
    waiter->raisedAsExpected = ChunkRaises(*waiter->arena);
  }
  if (!waiter->tableFirst && waiter->raisedAsExpected) {
    waiter->starver->Starve(topUpLargest);
    waiter->raisedAsExpected = TableRaises(*waiter->table, *waiter->arena);
  }
  return 0;
}

// Results are kept until memory is back: printing may allocate.
struct ExhaustionResults {
  std::uint64_t takenBytes = 0;
  bool exhausted = false;
  bool firstRaiseOfProcess = false;
  bool repeatedRaises = false;
  bool tableRaises = false;
  bool mainTableRaised[mainTableRaises] = {};
  bool mainTableUsable[mainTableRaises] = {};
  bool threadTablesUsable = false;
  bool threadsStarted = false;
  bool threadsRaised = false;
  bool goesOn = false;
};

int RunExhaustion() {
  ExhaustionResults results;
  // Everything that needs memory is made before it runs out: the arena, the
  // threads (their stacks), the event.
  ObservedArena arena("exhausted");
  ObservedArena threadArenas[exhaustionThreads];
  VyxMallocStarver threadStarvers[exhaustionThreads];
  Raises::TableRaise mainTables[mainTableRaises];
  for (int index = 0; index < mainTableRaises; ++index) {
    mainTables[index].Prepare(mainTableSites[index]);
  }
  Raises::TableRaise threadTables[exhaustionThreads];
  Waiter waiters[exhaustionThreads] = {};
  HANDLE threads[exhaustionThreads] = {};
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  results.threadsStarted = go != nullptr;
  for (int index = 0; index < exhaustionThreads && results.threadsStarted; ++index) {
    threadTables[index].Prepare(threadTableSites[index]);
    waiters[index] = {
        go,   &threadArenas[index], &threadTables[index], index % 2 == 1, &threadStarvers[index],
        false};
    threads[index] = CreateThread(nullptr, 0, &WaitThenRaise, &waiters[index], 0, nullptr);
    results.threadsStarted = threads[index] != nullptr;
  }

  VyxMallocStarver starver;
  results.takenBytes = starver.Starve(std::size_t{1} << 40);
  results.exhausted = VyxMallocStarver::Starved();
  if (results.exhausted && results.threadsStarted) {
    // The first raise of the process, then many more.
    results.firstRaiseOfProcess = ChunkRaises(arena);
    results.repeatedRaises = true;
    for (int repeat = 0; repeat < 1000 && results.repeatedRaises; ++repeat) {
      starver.Starve(topUpLargest);
      results.repeatedRaises = ChunkRaises(arena);
    }
    // The table's first block cannot be had either.
    starver.Starve(topUpLargest);
    results.tableRaises = RaisesAs([] { const VyxHLRObjectLinker table(23); }, Model::FirstBlock());
    // Every raise site of the table, malloc starved again before each: what
    // a raise gives back does not serve the next.
    for (int index = 0; index < mainTableRaises; ++index) {
      starver.Starve(topUpLargest);
      results.mainTableRaised[index] = TableRaises(mainTables[index], arena);
    }
    SetEvent(go);
    WaitForMultipleObjects(exhaustionThreads, threads, TRUE, INFINITE);
    results.threadsRaised = true;
    for (const Waiter& waiter : waiters) {
      results.threadsRaised = results.threadsRaised && waiter.raisedAsExpected;
    }
  } else if (go != nullptr) {
    SetEvent(go);
    WaitForMultipleObjects(exhaustionThreads, threads, TRUE, INFINITE);
  }
  starver.Feed();
  for (VyxMallocStarver& threadStarver : threadStarvers) {
    threadStarver.Feed();
  }
  for (HANDLE thread : threads) {
    if (thread != nullptr) {
      CloseHandle(thread);
    }
  }
  if (go != nullptr) {
    CloseHandle(go);
  }

  // Memory is back: each table that raised is as it was, and usable.
  for (int index = 0; index < mainTableRaises; ++index) {
    results.mainTableUsable[index] = mainTables[index].Usable();
  }
  results.threadTablesUsable = true;
  for (Raises::TableRaise& table : threadTables) {
    results.threadTablesUsable = table.Usable() && results.threadTablesUsable;
  }
  // The same operations go through.
  {
    VyxHLRObjectLinker table(23);
    table.Associate(Model::AlignedKey(1), Model::AlignedKey(2));
    results.goesOn = table.RetrieveObject(Model::AlignedKey(1)) == Model::AlignedKey(2) &&
                     arena.GiveBuffer(100) != nullptr && arena.TotalSize() == 48 + 8 * 15;
  }

  Line taking;
  taking << "took " << results.takenBytes / (1024 * 1024) << " MiB of malloc blocks";
  taking.Print();
  const struct {
    const char* name;
    bool passed;
  } lines[] = {
      {"exhaustion: malloc(16) fails after every block is taken", results.exhausted},
      {"exhaustion: threads waiting before memory ran out", results.threadsStarted},
      {"exhaustion: the first raise of the process is caught", results.firstRaiseOfProcess},
      {"exhaustion: 1000 raises more, each caught", results.repeatedRaises},
      {"exhaustion: a table's first block refused, caught", results.tableRaises},
      {"exhaustion: four fresh threads at once, first and repeated raises caught (a table's"
       " first-block, new-block, grown-bucket-array, copy-at-once; the arena's)",
       results.threadsRaised},
      {"exhaustion: the fresh threads' tables as they were and usable, memory back",
       results.threadTablesUsable},
      {"exhaustion: memory back, the table and the arena go on", results.goesOn},
  };
  int passed = 0;
  int failed = 0;
  for (const auto& line : lines) {
    Line text;
    text << (line.passed ? "ok     " : "FAILED ") << line.name;
    text.Print();
    ++(line.passed ? passed : failed);
  }
  for (int index = 0; index < mainTableRaises; ++index) {
    const Model::Allocation expected = mainTables[index].Expected();
    const bool passes = results.mainTableRaised[index] && results.mainTableUsable[index];
    Line text;
    text << (passes ? "ok     " : "FAILED ") << "exhaustion: main thread, the table's "
         << Raises::NameOf(mainTableSites[index]) << " raise (line " << expected.site.line
         << ", amount " << expected.amount << ") caught"
         << (results.mainTableRaised[index] ? "" : " NOT") << ", then as it was and usable"
         << (results.mainTableUsable[index] ? "" : " NOT");
    text.Print();
    ++(passes ? passed : failed);
  }
  Line summary;
  summary << passed << " passed, " << failed << " failed";
  summary.Print();
  return failed;
}

// ---------------------------------------------------------------- delete[] as cl.exe compiles it

// `delete[] arenas`, for an array of VyxHLRMemoryManager made by `new
// VyxHLRMemoryManager[3]` in a module that cl.exe compiles: the array block,
// from operator new[], holds the element count in its first 8 bytes and the
// elements after it, and delete[] calls slot 0 of the first element's virtual
// table with flags 3 (array, and free), where cl.exe puts the vector deleting
// destructor (??_E): it destroys the elements from the last to the first and
// gives the block to operator delete[]. clang 14 and 19 put the scalar
// deleting destructor (??_G) there, and make their own delete[] a plain loop,
// so no other case makes this call. ??_G destroys the first element alone and
// gives its address, 8 bytes into the block, to the class-level release; the
// stand-in kernel leaves that address alone (and counts it) rather than
// freeing it, so the call corrupts nothing here.
//
// Exit code: 1 when exactly that fault is seen (the expected failure, while
// the toolchain has it), 0 when the array is destroyed and given back whole,
// or when anything else is seen (both say that the expectation is out of
// date).
int RunVectorDelete() {
  constexpr std::size_t count = 3;
  const LONG live = liveBlocks;
  const std::uint64_t arrays = VyxMathTestSupport::LiveArrayCount();
  const std::uint64_t pooled = VyxMathTestSupport::LivePooledCount();
  const std::uint64_t bad = VyxMathTestSupport::BadPooledReleaseCount();

  void* const block = ::operator new[](sizeof(std::size_t) + count * sizeof(VyxHLRMemoryManager));
  *static_cast<std::size_t*>(block) = count;
  auto* const elements = reinterpret_cast<VyxHLRMemoryManager*>(static_cast<char*>(block) + 8);
  for (std::size_t index = 0; index < count; ++index) {
    ::new (static_cast<void*>(elements + index)) VyxHLRMemoryManager("element");
    elements[index].GiveBuffer(8);
  }
  const bool made =
      liveBlocks == live + 1 && VyxMathTestSupport::LiveArrayCount() == arrays + count;

  using DeletingDestructor = void* (*)(VyxHLRMemoryManager * self, unsigned int flags);
  const DeletingDestructor slotZero = *reinterpret_cast<DeletingDestructor* const*>(elements)[0];
  slotZero(elements, 3);

  const bool blockBack = liveBlocks == live;
  const std::uint64_t chunksLeft = VyxMathTestSupport::LiveArrayCount() - arrays;
  const std::uint64_t strayReleases = VyxMathTestSupport::BadPooledReleaseCount() - bad;
  const bool poolUntouched = VyxMathTestSupport::LivePooledCount() == pooled;

  Line outcome;
  int exitCode = 0;
  if (made && blockBack && chunksLeft == 0 && strayReleases == 0 && poolUntouched) {
    outcome << "fixed: slot 0 is the vector deleting destructor; every element destroyed, "
               "the block given back: delete[] of an array of arenas works for cl.exe clients, "
               "and this test's expected failure (and docs/windows.md) are out of date";
  } else if (made && !blockBack && chunksLeft == count - 1 && strayReleases == 1 && poolUntouched) {
    outcome << "expected failure: slot 0 of VyxHLRMemoryManager's virtual table is the scalar "
               "deleting destructor (??_G), not the vector one (??_E) that cl.exe's delete[] "
               "calls with flags 3: the block was not given back, elements 1 and 2 were not "
               "destroyed, and the address 8 bytes into the block went to the kernel's pooled "
               "release (left alone by the stand-in)";
    exitCode = 1;
    // What the fault left: the other elements, and the block.
    for (std::size_t index = 1; index < count; ++index) {
      elements[index].~VyxHLRMemoryManager();
    }
    ::operator delete[](block);
  } else {
    outcome << "unexpected: made " << (made ? 1 : 0) << ", block back " << (blockBack ? 1 : 0)
            << ", chunks left " << chunksLeft << ", stray pooled releases " << strayReleases
            << ", pool untouched " << (poolUntouched ? 1 : 0);
  }
  outcome.Print();
  return exitCode;
}

int RunSurface() {
  int passed = 0;
  int failed = 0;
  for (const Case& entry : surfaceCases) {
    VyxMathTestSupport::Reset();
    Outcome outcome;
    entry.run(outcome);
    RefuseNthAllocation(0);
    Line text;
    if (outcome.Passed()) {
      text << "ok     " << entry.name;
      ++passed;
    } else {
      text << "FAILED " << entry.name << ": line " << outcome.FailedLine() << ": "
           << outcome.What();
      ++failed;
    }
    text.Print();
  }
  Line summary;
  summary << passed << " passed, " << failed << " failed";
  summary.Print();
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered: the stream takes no buffer from the heap, also when it is gone.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc > 1 && std::strcmp(argv[1], "exhaustion") == 0) {
    return RunExhaustion();
  }
  if (argc > 1 && std::strcmp(argv[1], "vector-delete") == 0) {
    return RunVectorDelete();
  }
  return RunSurface();
}
