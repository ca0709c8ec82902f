// Starving malloc for real, for the tests that run memory out: the capped
// child processes on Linux (tests/VyxHLRExhaustionTest.cpp), the MinGW child
// under Wine (tests/wine) and the MSVC-ABI program (tests/msvc). Header-only,
// on the C runtime alone: the MSVC-ABI build has no C++ runtime library.
//
// Starve takes every block malloc still gives, largest first: halving from the
// size given down to 1024 bytes, then through every small size class, in steps
// of 8 bytes down to the size of a pointer, so that no free fragment is left
// for a small request either (heaps keep freed small blocks by size, in
// classes 8 or 16 bytes apart). The blocks are chained through their own first
// word: starving allocates nothing else, and Feed gives them all back. Each
// block is kept observable (a volatile pointer), or the compiler could fold a
// malloc whose result only reaches free.
//
// One starver per thread at a time; it takes no lock. A process that is not
// capped would give far more than any cap here allows: a starver stops once it
// has taken TakenLimit bytes, so that it only loads the machine so far, and
// Starved then finds malloc still fed.
#ifndef VYX_MALLOC_STARVER_H
#define VYX_MALLOC_STARVER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class VyxMallocStarver {
public:
  // More than any capped process here can give.
  static constexpr std::uint64_t TakenLimit = std::uint64_t{8} << 30;

  constexpr VyxMallocStarver() = default;
  VyxMallocStarver(const VyxMallocStarver&) = delete;
  VyxMallocStarver& operator=(const VyxMallocStarver&) = delete;
  ~VyxMallocStarver() { Feed(); }

  // Takes every block malloc gives, from `largest` bytes down; the bytes this
  // call took.
  std::uint64_t Starve(std::size_t largest) {
    const std::uint64_t before = _Taken;
    for (std::size_t size = largest; size >= sizeof(void*); size = NextSmaller(size)) {
      TakeAll(size);
    }
    return _Taken - before;
  }

  // True when malloc(16) is refused now.
  static bool Starved() {
    void* volatile probe = std::malloc(16);  // NOLINT(cppcoreguidelines-no-malloc)
    if (probe == nullptr) {
      return true;
    }
    std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
    return false;
  }

  // Gives every block taken back.
  void Feed() {
    while (_Blocks != nullptr) {
      void* const next = *static_cast<void**>(_Blocks);
      std::free(_Blocks);  // NOLINT(cppcoreguidelines-no-malloc): malloc's own blocks
      _Blocks = next;
    }
  }

  // Bytes taken since the starver was made, as asked of malloc.
  std::uint64_t Taken() const { return _Taken; }

private:
  static constexpr std::size_t NextSmaller(std::size_t size) {
    return size > 1024 ? size / 2 : size - 8;
  }

  void TakeAll(std::size_t size) {
    while (_Taken < TakenLimit) {
      void* volatile block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
      if (block == nullptr) {
        return;
      }
      *static_cast<void**>(block) = _Blocks;
      _Blocks = block;
      _Taken += size;
    }
  }

  void* _Blocks = nullptr;   // the newest block taken; each holds the one before
  std::uint64_t _Taken = 0;  // bytes taken, as asked; given back or not
};

#endif
