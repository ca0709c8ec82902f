// Buffers at the kernel's 1 TiB limit under AddressSanitizer. The chunk of
// GiveBuffer(2^40 - 16) is exactly 2^40 bytes: the stand-in kernel passes it
// on to malloc, which ASan refuses by its size. With allocator_may_return_null=1
// (the asan test preset) that refusal is null, as in a release build, and so
// the arena's raise; without it ASan stops the process. One word more and the
// kernel refuses the array itself without asking malloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VyxHLRMemoryManager.h"
#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"

namespace {

class VyxHLRHugeBufferTest : public VyxKernelTest {};

TEST_F(VyxHLRHugeBufferTest, RequestsAtTheLimitComeBackAsTheArenasRaise) {
  constexpr std::uint64_t tebibyte = std::uint64_t{1} << 40;
  const struct {
    const char* label;
    std::uint64_t size;
    std::uint64_t words;
  } cases[] = {
      {"chunk of exactly 1 TiB: malloc refuses", tebibyte - VyxHLRModel::chunkHeaderBytes,
       tebibyte / 8},
      {"one word more: the kernel refuses", tebibyte - VyxHLRModel::chunkHeaderBytes + 8,
       tebibyte / 8 + 1},
  };
  VyxHLRModel::ObservedArena arena("huge");
  arena.GiveBuffer(8);
  const std::uint64_t total = arena.TotalSize();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(VyxHLRModel::ChunkWords(c.size), c.words) << "the model's";
    EXPECT_TRUE(RaisesOutOfMemory([&] { arena.GiveBuffer(c.size); }, VyxHLRModel::Chunk(c.size)));
    EXPECT_EQ(arena.TotalSize(), total);
    EXPECT_NE(arena.GiveBuffer(64), nullptr) << "the arena goes on serving";
    arena.Reset();
    arena.GiveBuffer(8);
  }
}

}  // namespace
