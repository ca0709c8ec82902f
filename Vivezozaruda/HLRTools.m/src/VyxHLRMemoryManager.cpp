#include "VyxHLRMemoryManager.h"

#include <cstring>
#include <limits>

#include "VyxHLRKernelCalls.h"
#include "VyxQelMemory.h"

static_assert(sizeof(void*) != 8 || sizeof(VyxHLRMemoryManager) == 48,
              "a manager is its vptr, _FirstChunk, _TotalSize and a 24-byte name: 48 bytes");

VyxQelNewMetaBloc* VyxHLRMemoryManager::_Pool = nullptr;

namespace {

const char* const managerSourceFile = "Vivezozaruda\\HLRTools.m\\src\\VyxHLRMemoryManager";
// The line that the raise reports, fixed for the module's callers; not a line
// of this file.
constexpr int chunkRaiseLine = 184;
const char* const managerClassName = "VyxHLRMemoryManager";
constexpr int pooledKind = 10;

constexpr std::uint64_t wordBytes = 8;
constexpr std::uint64_t headerWords = 2;
// What a manager accounts for before it holds a chunk.
constexpr std::uint64_t managerBytes = 48;
// Sizes above this overflow 64 bits in the rounding (size + 7).
constexpr std::uint64_t largestRoundableSize = std::numeric_limits<std::uint64_t>::max() - 7;

static_assert(sizeof(double) == wordBytes, "a chunk word is one double of the kernel's array");

// Chunk header words are read and written bytewise: the chunk is the kernel's
// array of doubles, not an array of integers.
std::uint64_t ReadWord(const std::uint64_t* chunk, std::uint64_t index) {
  std::uint64_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(chunk) + index * wordBytes, wordBytes);
  return word;
}

void WriteWord(std::uint64_t* chunk, std::uint64_t index, std::uint64_t word) {
  std::memcpy(reinterpret_cast<unsigned char*>(chunk) + index * wordBytes, &word, wordBytes);
}

std::uint64_t WordOf(const std::uint64_t* chunk) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(chunk));
}

std::uint64_t* ChunkOf(std::uint64_t word) {
  return reinterpret_cast<std::uint64_t*>(static_cast<std::uintptr_t>(word));
}

// ceil(size / 8) + 2, exact for every size: (size + 7) / 8 where that does not
// overflow, and the same value beyond it.
std::uint64_t WordCount(std::uint64_t size) {
  return size / wordBytes + (size % wordBytes != 0 ? 1 : 0) + headerWords;
}

// Keeps the first characters of `name`, at most the field's capacity less one,
// and zero-fills the rest. The text is read byte by byte and no further than
// the characters kept: a text need not be terminated within reach, only the
// kept part must be readable. It is read whole before the field is written,
// so the name may come from the field itself (GiveName, or a part of it).
template <std::size_t capacity>
void StoreName(char (&field)[capacity], const char* name) {
  char kept[capacity] = {};
  if (name != nullptr) {
    for (std::size_t index = 0; index < capacity - 1 && name[index] != '\0'; ++index) {
      kept[index] = name[index];
    }
  }
  std::memcpy(field, kept, capacity);
}

// Gives the chunks back newest first, each unlinked before it goes, each with
// the word count in its word 1.
void GiveChunksBack(std::uint64_t*& firstChunk, std::uint64_t& totalSize) {
  while (firstChunk != nullptr) {
    std::uint64_t* const chunk = firstChunk;
    const std::uint64_t words = ReadWord(chunk, 1);
    firstChunk = ChunkOf(ReadWord(chunk, 0));
    VyxQelTemporaryArrayDoubleDel(reinterpret_cast<double*>(chunk), words, nullptr);
    totalSize -= wordBytes * words;
  }
}

}  // namespace

VyxHLRMemoryManager::VyxHLRMemoryManager(const char* name)
    : _FirstChunk(nullptr), _TotalSize(managerBytes), _Name() {
  StoreName(_Name, name);
}

// The copy holds no chunks: a chunk list has one owner.
VyxHLRMemoryManager::VyxHLRMemoryManager(const VyxHLRMemoryManager& other)
    : _FirstChunk(nullptr), _TotalSize(managerBytes), _Name() {
  std::memcpy(_Name, other._Name, sizeof _Name);
}

// Only the name is taken: the target's chunks and byte total stay its own.
VyxHLRMemoryManager& VyxHLRMemoryManager::operator=(const VyxHLRMemoryManager& other) {
  if (this != &other) {
    std::memcpy(_Name, other._Name, sizeof _Name);
  }
  return *this;
}

VyxHLRMemoryManager::~VyxHLRMemoryManager() {
  GiveChunksBack(_FirstChunk, _TotalSize);
}

void* VyxHLRMemoryManager::GiveBuffer(std::uint64_t size) {
  const std::uint64_t words = WordCount(size);
  if (size > largestRoundableSize) {
    // No kernel could hand out such an array; never ask for a shorter one.
    VyxHLRRaiseOutOfMemory(words, managerSourceFile, chunkRaiseLine);
  }
  double* const array = VyxQelTemporaryArrayDoubleNew(words, nullptr);
  if (array == nullptr) {
    VyxHLRRaiseOutOfMemory(words, managerSourceFile, chunkRaiseLine);
  }
  auto* const chunk = reinterpret_cast<std::uint64_t*>(array);
  WriteWord(chunk, 1, words);
  WriteWord(chunk, 0, WordOf(_FirstChunk));
  _FirstChunk = chunk;
  _TotalSize += wordBytes * words;
  return reinterpret_cast<unsigned char*>(chunk) + headerWords * wordBytes;
}

const char* VyxHLRMemoryManager::GiveName() const {
  return _Name;
}

void VyxHLRMemoryManager::SetName(const char* name) {
  StoreName(_Name, name);
}

void VyxHLRMemoryManager::Reset() {
  GiveChunksBack(_FirstChunk, _TotalSize);
}

void VyxHLRMemoryManager::Dump(int /*level*/, int /*flags*/) {}

void VyxHLRMemoryManager::DumpStream(std::ostream& /*stream*/, int /*level*/, int /*flags*/) {}

void* VyxHLRMemoryManager::operator new(std::size_t size) {
  return vyxqelnew(_Pool, size, pooledKind, managerClassName, vyxqelPoolTEMP, nullptr);
}

void VyxHLRMemoryManager::operator delete(void* memory) {
  vyxqeldel(_Pool, memory);
}

void* operator new(std::size_t size, VyxHLRMemoryManager* manager) {
  return manager->GiveBuffer(size);
}

void operator delete(void* /*memory*/, VyxHLRMemoryManager* /*manager*/) {}
