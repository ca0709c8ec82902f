// The buffer arena: word counts and byte totals, buffers placed and kept apart,
// the order in which chunks go back, refused chunks and sizes at the 64-bit
// edge, names (read no further than they are kept, and set from the field
// itself), alignment, heap and array managers, the placement forms, and
// copying.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "VyxHLRMemoryManager.h"
#include "VyxHLRMemoryManagerTestAccess.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxQelMemory.h"
#include "VyxTestAllocator.h"

namespace {

namespace Kernel = VyxMathTestSupport;
using Kernel::ArrayEvent;
using Kernel::ArrayEventKind;

namespace Model = VyxHLRModel;
constexpr std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max();

using Model::ChunkStart;
using Model::ObservedArena;

std::vector<ArrayEvent> ArrayEvents() {
  std::vector<ArrayEvent> events;
  for (std::size_t i = 0; i < Kernel::ArrayEventCount(); ++i) {
    events.push_back(Kernel::GetArrayEvent(i));
  }
  return events;
}

class VyxHLRMemoryManagerTest : public VyxKernelTest {};

TEST_F(VyxHLRMemoryManagerTest, ANewManagerHoldsNothingAndAccountsForItself) {
  const ObservedArena arena;
  EXPECT_EQ(arena.FirstChunk(), nullptr);
  EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
  EXPECT_STREQ(arena.GiveName(), "Unknown");
  EXPECT_EQ(Kernel::ArrayEventCount(), 0U);
}

// Each size gets a chunk of its own of ceil(size / 8) + 2 words; the buffer
// starts 16 bytes in. The sizes sit on either side of each word boundary.
TEST_F(VyxHLRMemoryManagerTest, EachBufferLiesInAChunkOfItsOwnSizedInWholeWords) {
  struct Case {
    std::uint64_t size;
    std::uint64_t words;
  };
  const Case cases[] = {{0, 2}, {1, 3}, {8, 3}, {9, 4}, {16, 4}, {17, 5}, {100, 15}};

  ObservedArena arena("words");
  std::uint64_t expectedTotal = Model::arenaOwnBytes;
  std::vector<void*> buffers;
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    EXPECT_EQ(Model::ChunkWords(c.size), c.words) << "the model's";
    Kernel::ClearArrayEvents();
    void* const buffer = arena.GiveBuffer(c.size);
    const std::vector<ArrayEvent> events = ArrayEvents();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, ArrayEventKind::Allocated);
    EXPECT_EQ(events[0].count, c.words);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(ChunkStart(buffer), reinterpret_cast<const unsigned char*>(events[0].address));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 8, 0U);
    EXPECT_EQ(static_cast<const void*>(arena.FirstChunk()), events[0].address);
    expectedTotal += 8 * c.words;
    EXPECT_EQ(arena.TotalSize(), expectedTotal);
    buffers.push_back(buffer);
  }

  // Writable to full size and apart from each other and from the headers: a
  // pattern written into every buffer survives until Reset.
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    Model::FillPattern(buffers[i], cases[i].size, static_cast<unsigned char>(i * 31));
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(cases[i].size));
    EXPECT_TRUE(Model::HoldsPattern(buffers[i], cases[i].size, static_cast<unsigned char>(i * 31)));
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(buffers[i], buffers[j]);
    }
  }
  Kernel::ClearArrayEvents();
  arena.Reset();
  EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
  EXPECT_EQ(ArrayEvents().size(), std::size(cases));
}

TEST_F(VyxHLRMemoryManagerTest, ByteTotalFollowsTheChunksOnTheList) {
  ObservedArena arena;
  EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
  EXPECT_NE(arena.GiveBuffer(1), nullptr);
  EXPECT_EQ(arena.TotalSize(), 72U);
  EXPECT_NE(arena.GiveBuffer(0), nullptr);
  EXPECT_EQ(arena.TotalSize(), 88U);
  arena.Reset();
  EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
  EXPECT_EQ(arena.FirstChunk(), nullptr);
}

// Reset and destruction give back the same chunks in the same order: newest
// first, each with its own word count.
TEST_F(VyxHLRMemoryManagerTest, ChunksGoBackNewestFirstWithTheirOwnCounts) {
  const struct {
    const char* way;
    bool destroy;
  } ways[] = {{"Reset", false}, {"destruction", true}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    Kernel::ClearArrayEvents();
    auto* arena = new ObservedArena("order");
    void* const small = arena->GiveBuffer(1);
    void* const large = arena->GiveBuffer(100);
    Kernel::ClearArrayEvents();
    if (way.destroy) {
      delete arena;
    } else {
      arena->Reset();
    }
    const std::vector<ArrayEvent> events = ArrayEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].kind, ArrayEventKind::Released);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(events[0].address), ChunkStart(large));
    EXPECT_EQ(events[0].count, 15U);
    EXPECT_EQ(events[1].kind, ArrayEventKind::Released);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(events[1].address), ChunkStart(small));
    EXPECT_EQ(events[1].count, 3U);
    if (!way.destroy) {
      EXPECT_STREQ(arena->GiveName(), "order");
      delete arena;
      EXPECT_EQ(Kernel::ArrayEventCount(), 2U) << "an emptied manager gives nothing back again";
    }
  }
}

TEST_F(VyxHLRMemoryManagerTest, ResetOfAnEmptyManagerChangesNothingAndDrawingResumes) {
  ObservedArena arena("batch");
  arena.Reset();
  EXPECT_EQ(Kernel::ArrayEventCount(), 0U);
  EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
  EXPECT_STREQ(arena.GiveName(), "batch");

  for (int batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    void* const buffer = arena.GiveBuffer(40);
    Model::FillPattern(buffer, 40, 5);
    EXPECT_TRUE(Model::HoldsPattern(buffer, 40, 5));
    EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes + Model::ChunkBytes(40));
    arena.Reset();
    EXPECT_EQ(arena.TotalSize(), Model::arenaOwnBytes);
    EXPECT_STREQ(arena.GiveName(), "batch");
  }
  EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
}

// A refused chunk raises with the word count and leaves the manager as it was;
// the placement form leaves by the same raise.
TEST_F(VyxHLRMemoryManagerTest, RefusedChunkRaisesTheWordCountAndChangesNothing) {
  struct Derived {
    char bytes[100];
  };
  const struct {
    const char* form;
    std::function<void(VyxHLRMemoryManager&)> draw;
  } forms[] = {
      {"GiveBuffer", [](VyxHLRMemoryManager& m) { m.GiveBuffer(100); }},
      {"placement new", [](VyxHLRMemoryManager& m) { new (&m) Derived(); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    ObservedArena arena("refused");
    void* const earlier = arena.GiveBuffer(24);
    Model::FillPattern(earlier, 24, 9);
    const std::uint64_t total = arena.TotalSize();
    const void* const first = arena.FirstChunk();

    Kernel::FailNthArrayAllocation(1);
    EXPECT_TRUE(RaisesOutOfMemory([&] { form.draw(arena); }, Model::Chunk(100)));
    EXPECT_EQ(arena.TotalSize(), total);
    EXPECT_EQ(arena.FirstChunk(), first);
    EXPECT_TRUE(Model::HoldsPattern(earlier, 24, 9));

    // The refusal was one-off: the manager goes on serving.
    EXPECT_NE(arena.GiveBuffer(100), nullptr);
    EXPECT_EQ(arena.TotalSize(), total + Model::ChunkBytes(100));
  }
}

// Fails the n-th chunk of a batch for each n: the manager keeps exactly the
// chunks drawn before the failure and gives all of them back.
TEST_F(VyxHLRMemoryManagerTest, EveryChunkOfABatchCanFailAndLeavesNothingBehind) {
  const std::uint64_t sizes[] = {8, 64, 0, 1000};
  for (std::uint64_t failing = 1; failing <= std::size(sizes); ++failing) {
    SCOPED_TRACE("failing chunk " + std::to_string(failing));
    ObservedArena arena;
    std::uint64_t expectedTotal = Model::arenaOwnBytes;
    Kernel::FailNthArrayAllocation(failing);
    for (std::uint64_t i = 0; i < std::size(sizes); ++i) {
      if (i + 1 == failing) {
        EXPECT_TRUE(RaisesOutOfMemory([&] { arena.GiveBuffer(sizes[i]); }, Model::Chunk(sizes[i])));
        break;
      }
      Model::FillPattern(arena.GiveBuffer(sizes[i]), sizes[i], 1);
      expectedTotal += Model::ChunkBytes(sizes[i]);
    }
    EXPECT_EQ(arena.TotalSize(), expectedTotal);
    EXPECT_EQ(Kernel::LiveArrayCount(), failing - 1);
  }
  // The fixture checks that every chunk went back once, with its own count.
}

// Near 2^64 the word count is ceil(size / 8) + 2 all the same: sizes the
// rounding can still take are asked of the kernel, which refuses counts whose
// byte size overflows; above 2^64 - 8 the manager refuses without asking.
// Either way no chunk shorter than asked ever appears.
TEST_F(VyxHLRMemoryManagerTest, SizesNearTwoToTheSixtyFourAreRefused) {
  const struct {
    std::uint64_t size;
    std::uint64_t words;
    bool kernelAsked;
  } cases[] = {
      {maxSize - 15, (std::uint64_t{1} << 61), true},
      {maxSize - 7, (std::uint64_t{1} << 61) + 1, true},
      {maxSize - 6, (std::uint64_t{1} << 61) + 2, false},
      {maxSize, (std::uint64_t{1} << 61) + 2, false},
  };
  ObservedArena arena;
  arena.GiveBuffer(8);
  const std::uint64_t total = arena.TotalSize();
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    ASSERT_EQ(Model::ChunkWords(c.size), c.words) << "the model's";
    EXPECT_EQ(Model::GiveBufferAllocations(c.size).Count(), c.kernelAsked ? 1U : 0U)
        << "the model's";
    Kernel::ClearArrayEvents();
    EXPECT_TRUE(RaisesOutOfMemory([&] { arena.GiveBuffer(c.size); }, Model::Chunk(c.size)));
    const std::vector<ArrayEvent> events = ArrayEvents();
    if (c.kernelAsked) {
      ASSERT_EQ(events.size(), 1U);
      EXPECT_EQ(events[0].kind, ArrayEventKind::Refused);
      EXPECT_EQ(events[0].count, c.words);
    } else {
      EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(arena.TotalSize(), total);
  }
}

// The stored name is the first 23 characters at most, zero-filled to 24 bytes,
// whether set at construction or later.
TEST_F(VyxHLRMemoryManagerTest, NamesAreCutToTwentyThreeCharactersAndZeroFilled) {
  const std::string name23 = "abcdefghijklmnopqrstuvw";
  const std::string name30 = name23 + "xyz0123";
  const struct {
    const char* label;
    const char* given;
    std::string stored;
  } cases[] = {
      {"empty", "", ""},
      {"23 characters", name23.c_str(), name23},
      {"30 characters", name30.c_str(), name23},
      {"null", nullptr, ""},
  };
  ObservedArena renamed("a name that fills the field");
  const char* const field = renamed.GiveName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char expected[VyxHLRModel::nameFieldBytes] = {};
    c.stored.copy(expected, c.stored.size());

    const ObservedArena constructed(c.given);
    EXPECT_EQ(std::memcmp(constructed.GiveName(), expected, sizeof expected), 0);

    renamed.SetName(c.given);
    EXPECT_EQ(renamed.GiveName(), field) << "the name field never moves";
    EXPECT_EQ(std::memcmp(field, expected, sizeof expected), 0);
  }
}

// A name is set from the text as it stands when SetName is called, also when
// that text is the manager's own name or a part of it: the field is written
// only after the text has been read.
TEST_F(VyxHLRMemoryManagerTest, ANameSetFromTheManagersOwnNameKeepsThatText) {
  const std::string digits = "0123456789";
  const std::string name23 = "abcdefghijklmnopqrstuvw";
  const struct {
    const char* label;
    const std::string& before;
    std::size_t offset;  // into the field: SetName(GiveName() + offset)
    std::string after;
  } cases[] = {
      {"the whole name", digits, 0, digits},
      {"its tail", digits, 3, digits.substr(3)},
      {"its last character", digits, 9, "9"},
      {"its terminator", digits, 10, ""},
      {"the zero fill past it", digits, 17, ""},
      {"a full field", name23, 0, name23},
      {"a full field's tail", name23, 1, name23.substr(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ObservedArena arena(c.before.c_str());
    arena.SetName(arena.GiveName() + c.offset);
    char expected[Model::nameFieldBytes] = {};
    c.after.copy(expected, c.after.size());
    EXPECT_EQ(std::memcmp(arena.GiveName(), expected, sizeof expected), 0)
        << "got \"" << arena.GiveName() << "\"";
  }
}

#if defined(__linux__)
// A name is read no further than the 23 characters the field keeps: a text
// with no zero byte among its first 23, placed so that it ends where readable
// memory ends, names the manager as its first 23 characters, through the
// constructor and SetName alike. Terminated texts at that edge give what they
// always gave.
TEST_F(VyxHLRMemoryManagerTest, NamesAreReadNoFurtherThanTheCharactersKept) {
  const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const pages =
      mmap(nullptr, 2 * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char* const readableEnd = static_cast<char*>(pages) + pageBytes;
  ASSERT_EQ(mprotect(readableEnd, pageBytes, PROT_NONE), 0);

  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const struct {
    const char* label;
    std::string bytes;  // placed to end at the unreadable page, as they are
    std::string stored;
  } cases[] = {
      {"24 characters, unterminated", letters.substr(0, 24), letters.substr(0, 23)},
      {"23 characters, unterminated", letters.substr(0, 23), letters.substr(0, 23)},
      {"40 characters, unterminated", letters, letters.substr(0, 23)},
      {"4 characters and their terminator", std::string("edge\0", 5), "edge"},
      {"the empty name", std::string(1, '\0'), ""},
  };
  ObservedArena renamed("renamed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char* const text = readableEnd - c.bytes.size();
    c.bytes.copy(text, c.bytes.size());
    char expected[Model::nameFieldBytes] = {};
    c.stored.copy(expected, c.stored.size());

    const ObservedArena constructed(text);
    EXPECT_EQ(std::memcmp(constructed.GiveName(), expected, sizeof expected), 0);
    renamed.SetName(text);
    EXPECT_EQ(std::memcmp(renamed.GiveName(), expected, sizeof expected), 0);
  }
  EXPECT_EQ(Model::nameCharactersRead, 23U);
  ASSERT_EQ(munmap(pages, 2 * pageBytes), 0);
}
#endif

// Client modules declare managers from empty braces, alone and as a member of
// an aggregate; either way they get the default manager, named "Unknown".
TEST_F(VyxHLRMemoryManagerTest, EmptyBracesGiveTheDefaultManager) {
  struct EdgeScratch {
    VyxHLRMemoryManager arena;
    int edges;
  };
  const VyxHLRMemoryManager braced = {};
  const EdgeScratch aggregate = {};
  EXPECT_STREQ(braced.GiveName(), "Unknown");
  EXPECT_STREQ(aggregate.arena.GiveName(), "Unknown");
  EXPECT_EQ(aggregate.edges, 0);
}

TEST_F(VyxHLRMemoryManagerTest, HeapManagersComeFromTheKernelPool) {
  struct Case {
    const char* label;
    bool derived;
  };
  // A derived manager, deleted through a base pointer, still gives its chunks
  // back and its memory to the pool.
  class OwnArena : public VyxHLRMemoryManager {
  public:
    explicit OwnArena(bool* destroyed) : VyxHLRMemoryManager("own"), _Destroyed(destroyed) {}
    ~OwnArena() override { *_Destroyed = true; }

  private:
    bool* _Destroyed;  // set when this destructor ran
  };
  const Case cases[] = {{"manager", false}, {"derived manager", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t eventsBefore = Kernel::PoolEventCount();
    VyxQelNewMetaBloc* const handleBefore = VyxHLRMemoryManagerTestAccess::Pool();
    bool destroyed = false;
    VyxHLRMemoryManager* const arena =
        c.derived ? new OwnArena(&destroyed) : new VyxHLRMemoryManager("heap");
    ASSERT_EQ(Kernel::PoolEventCount(), eventsBefore + 1);
    const Kernel::PoolEvent made = Kernel::GetPoolEvent(eventsBefore);
    EXPECT_EQ(made.kind, Kernel::PoolEventKind::Allocated);
    EXPECT_EQ(made.address, static_cast<const void*>(arena));
    EXPECT_EQ(made.size, c.derived ? sizeof(OwnArena) : sizeof(VyxHLRMemoryManager));
    EXPECT_EQ(made.kindArgument, Model::pooledKind);
    EXPECT_STREQ(made.className, Model::pooledClassName);
    EXPECT_EQ(made.poolName, vyxqelPoolTEMP);
    EXPECT_TRUE(made.contextWasNull);
    EXPECT_EQ(made.handleBefore, handleBefore);
    EXPECT_EQ(VyxHLRMemoryManagerTestAccess::Pool(), Kernel::KernelPoolHandle());

    arena->GiveBuffer(10);
    arena->GiveBuffer(20);
    delete arena;
    EXPECT_EQ(destroyed, c.derived);
    EXPECT_EQ(Kernel::LiveArrayCount(), 0U);
    ASSERT_EQ(Kernel::PoolEventCount(), eventsBefore + 2);
    const Kernel::PoolEvent freed = Kernel::GetPoolEvent(eventsBefore + 1);
    EXPECT_EQ(freed.kind, Kernel::PoolEventKind::Released);
    EXPECT_EQ(freed.address, made.address);
    EXPECT_EQ(Kernel::LivePooledCount(), 0U);
  }
}

// The kernel's pooled allocation raises of its own; no manager is built.
TEST_F(VyxHLRMemoryManagerTest, RefusedHeapManagerLeavesNothing) {
  Kernel::FailNthPooledAllocation(1);
  EXPECT_THROW(new VyxHLRMemoryManager("never"), VyxError);
  EXPECT_EQ(Kernel::LivePooledCount(), 0U);
  EXPECT_EQ(Kernel::ArrayEventCount(), 0U);
}

// Arrays of managers use the general-purpose array forms and are destroyed
// last to first, each giving back its own chunks.
TEST_F(VyxHLRMemoryManagerTest, ArraysOfManagersUseTheGeneralArrayForms) {
  const std::size_t poolEventsBefore = Kernel::PoolEventCount();
  const VyxTestAllocator::Scope scope;
  auto* const arenas = new VyxHLRMemoryManager[3];
  EXPECT_EQ(scope.Delta().arrayAllocations, 1U);
  const void* chunks[3];
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(arenas[i].GiveName(), "Unknown");
    chunks[i] = ChunkStart(arenas[i].GiveBuffer(8 * (i + 1)));
  }
  Kernel::ClearArrayEvents();
  delete[] arenas;
  EXPECT_EQ(scope.Delta().arrayReleases, 1U);
  EXPECT_EQ(Kernel::PoolEventCount(), poolEventsBefore);

  const std::vector<ArrayEvent> events = ArrayEvents();
  ASSERT_EQ(events.size(), 3U);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("release " + std::to_string(k));
    EXPECT_EQ(events[k].address, chunks[2 - k]);
    EXPECT_EQ(events[k].count, 2 - k + 3);
  }
}

struct Point {
  double x;
  double y;
};

// A client's manager that takes over GiveBuffer and records what it served.
class RecordingArena : public VyxHLRMemoryManager {
public:
  void* GiveBuffer(std::uint64_t size) override {
    _Sizes.push_back(size);
    return VyxHLRMemoryManager::GiveBuffer(size);
  }

  const std::vector<std::uint64_t>& Sizes() const { return _Sizes; }

private:
  std::vector<std::uint64_t> _Sizes;  // sizes asked of this override, in order
};

TEST_F(VyxHLRMemoryManagerTest, PlacementNewGoesToTheOverride) {
  RecordingArena arena;
  VyxHLRMemoryManager* const base = &arena;
  auto* const point = new (base) Point{1.5, -2.5};
  EXPECT_EQ(arena.Sizes(), std::vector<std::uint64_t>{sizeof(Point)});
  EXPECT_EQ(point->x, 1.5);
  EXPECT_EQ(point->y, -2.5);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(Kernel::GetArrayEvent(0).address),
            ChunkStart(point));
}

template <std::size_t alignment>
struct alignas(alignment) AlignedTo {
  unsigned char bytes[3 * alignment];
};

template <typename T>
void* Place(VyxHLRMemoryManager& arena) {
  return new (&arena) T();
}

// Every buffer is aligned to 16 bytes, and every type up to that alignment is
// placed through the arena where its alignment wants it (a type aligned beyond
// it does not compile, which the configuration checks). Several objects of
// each, so that one lucky chunk proves nothing.
TEST_F(VyxHLRMemoryManagerTest, EveryTypeUpToTheBufferAlignmentIsPlacedAligned) {
  const struct {
    const char* label;
    std::size_t alignment;
    std::size_t size;
    void* (*place)(VyxHLRMemoryManager&);
  } cases[] = {
      {"char", alignof(char), sizeof(char), &Place<char>},
      {"aligned to 2", 2, sizeof(AlignedTo<2>), &Place<AlignedTo<2>>},
      {"aligned to 4", 4, sizeof(AlignedTo<4>), &Place<AlignedTo<4>>},
      {"double", alignof(double), sizeof(double), &Place<double>},
      {"aligned to 8", 8, sizeof(AlignedTo<8>), &Place<AlignedTo<8>>},
      {"long double", alignof(long double), sizeof(long double), &Place<long double>},
      {"std::max_align_t", alignof(std::max_align_t), sizeof(std::max_align_t),
       &Place<std::max_align_t>},
      {"aligned to 16", 16, sizeof(AlignedTo<16>), &Place<AlignedTo<16>>},
  };
  VyxHLRMemoryManager arena("aligned");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_LE(c.alignment, Model::bufferAlignment);
    for (int i = 0; i < 16; ++i) {
      void* const placed = c.place(arena);
      const auto address = reinterpret_cast<std::uintptr_t>(placed);
      EXPECT_EQ(address % c.alignment, 0U);
      EXPECT_EQ(address % Model::bufferAlignment, 0U);
      std::memset(placed, 0xA5, c.size);
    }
  }
  for (std::uint64_t size = 0; size <= 64; ++size) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena.GiveBuffer(size)) % Model::bufferAlignment, 0U)
        << "size " << size;
  }
}

// The placement delete, Dump and DumpStream change nothing: the buffer stays
// with its manager until Reset, also when a constructor in it throws.
TEST_F(VyxHLRMemoryManagerTest, PlacementDeleteAndDumpsChangeNothing) {
  struct Throwing {
    Throwing() { throw std::runtime_error("constructor failed"); }
    double value = 0.0;
  };
  ObservedArena arena("quiet");
  auto* const point = new (&arena) Point{3.0, 4.0};
  const std::uint64_t total = arena.TotalSize();
  operator delete(point, &arena);
  std::ostringstream stream;
  arena.Dump(1, 2);
  arena.DumpStream(stream, 1, 2);
  EXPECT_TRUE(stream.str().empty());
  // Read back through the manager's own list: the object is still there.
  const auto* const kept = reinterpret_cast<const Point*>(Model::BufferStart(arena.FirstChunk()));
  EXPECT_EQ(kept->x, 3.0);
  EXPECT_EQ(arena.TotalSize(), total);
  EXPECT_EQ(Kernel::ArrayReleaseCount(), 0U);

  EXPECT_THROW(new (&arena) Throwing(), std::runtime_error);
  EXPECT_EQ(arena.TotalSize(), total + Model::ChunkBytes(sizeof(Throwing)));
  EXPECT_EQ(Kernel::ArrayReleaseCount(), 0U);
  arena.Reset();
  EXPECT_EQ(Kernel::ArrayReleaseCount(), 2U);
}

// A chunk list has one owner: a copy takes the name only, an assignment the
// name only; every chunk goes back once, by the manager that drew it.
TEST_F(VyxHLRMemoryManagerTest, CopiesTakeTheNameAndNeverShareChunks) {
  const struct {
    const char* label;
    std::uint64_t sourceSize;  // 0: the source holds no chunk
  } cases[] = {{"empty source", 0}, {"holding source", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      ObservedArena source("source");
      void* const buffer = c.sourceSize != 0 ? source.GiveBuffer(c.sourceSize) : nullptr;
      const std::uint64_t sourceTotal = source.TotalSize();

      ObservedArena copy(source);
      EXPECT_STREQ(copy.GiveName(), "source");
      EXPECT_EQ(copy.TotalSize(), Model::arenaOwnBytes);
      EXPECT_EQ(copy.FirstChunk(), nullptr);
      copy.SetName("copy");
      EXPECT_STREQ(source.GiveName(), "source");
      copy.GiveBuffer(8);
      copy.Reset();
      EXPECT_EQ(source.TotalSize(), sourceTotal);
      if (buffer != nullptr) {
        Model::FillPattern(buffer, c.sourceSize, 3);
        EXPECT_TRUE(Model::HoldsPattern(buffer, c.sourceSize, 3));
      }

      ObservedArena target("target");
      void* const own = target.GiveBuffer(16);
      Model::FillPattern(own, 16, 4);
      const std::uint64_t targetTotal = target.TotalSize();
      VyxHLRMemoryManager& assigned = static_cast<VyxHLRMemoryManager&>(target) =
          static_cast<const VyxHLRMemoryManager&>(source);
      EXPECT_EQ(&assigned, &target) << "assignment gives the target";
      EXPECT_STREQ(target.GiveName(), "source");
      EXPECT_EQ(target.TotalSize(), targetTotal);
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(target.FirstChunk()), ChunkStart(own));
      EXPECT_TRUE(Model::HoldsPattern(own, 16, 4));
      EXPECT_EQ(source.TotalSize(), sourceTotal);

      const ObservedArena& itself = target;
      target = itself;
      EXPECT_STREQ(target.GiveName(), "source");
      EXPECT_EQ(target.TotalSize(), targetTotal);
    }
    // Each chunk went back once: the fixture counts bad releases, ASan double frees.
    EXPECT_EQ(Kernel::ArrayReleaseCount(), Kernel::ArrayAllocationCount());
  }
}

}  // namespace
