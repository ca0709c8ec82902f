/// \file
/// VyxHLRMemoryManager: a named arena of temporary buffers.
#ifndef VYXHLR_MEMORY_MANAGER_H
#define VYXHLR_MEMORY_MANAGER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>

#include "VyxHLRExport.h"

struct VyxQelNewMetaBloc;

/// The buffer arena: temporary buffers of any size for a batch of work, all
/// given back at once.
///
/// Hands out buffers of any byte size, each in a chunk of its own, and gives
/// them all back at once (Reset or destruction); a single buffer is never given
/// back on its own.
///
/// A chunk is one kernel temporary array of n = ceil(size / 8) + 2 doubles used
/// as n 8-byte words:
///
/// ```
///   word 0        word 1     words 2 .. n-1
///   +-------------+----------+--------------------------------+
///   | older chunk | n        | buffer, 8 * (n - 2) bytes      |
///   +-------------+----------+--------------------------------+
///   ^ chunk                  ^ what GiveBuffer returns (chunk + 16 bytes)
/// ```
///
/// Chunks form a list, newest first, from _FirstChunk. Invariants:
///  - every chunk on the list was obtained by this manager and is given back
///    exactly once, with the word count in its word 1;
///  - _TotalSize == 48 + 8 * (sum of n over the list), kept by additions and
///    subtractions only;
///  - a buffer stays valid and in place until Reset or destruction, never longer.
///
/// Failure: GiveBuffer (and the placement operator new) makes the out-of-memory
/// raise with the word count n when the kernel refuses the chunk. A size above
/// 2^64 - 8 bytes, where the rounding (size + 7) would overflow, is refused the
/// same way without asking the kernel, with the exact n = 2^61 + 2. Either way
/// the list and _TotalSize stay as they were, and earlier buffers stay valid.
///
/// Alignment: a buffer lies 16 bytes past the start of its chunk, so it is
/// aligned as the kernel's temporary arrays are: to 16 bytes, since those
/// arrays are blocks of the C runtime's allocation, which 64-bit Windows and
/// Linux align to 16 (at least alignof(std::max_align_t)); to 8 (a double's)
/// whatever the kernel. `new (&arena) T` suits every type aligned to 16 or
/// less. For a type aligned beyond 16 it does not compile, where the compiler
/// has aligned new (`__cpp_aligned_new`: C++17 and later, on by default in
/// g++, clang, clang-cl and cl.exe) and its threshold
/// __STDCPP_DEFAULT_NEW_ALIGNMENT__ is 16, the default on those platforms:
/// see the deleted aligned placement form below. Elsewhere nothing refuses it
/// and the object gets a buffer aligned to 16 only:
///  - C++14 (cl.exe's default, /std:c++14), /Zc:alignedNew- or
///    -fno-aligned-new: there is no aligned form for the use to find;
///  - a raised threshold (g++ -faligned-new=N or clang -fnew-alignment=N, N
///    above 16): a type aligned beyond 16 but to N or less takes the plain form
///    below, which is told the size and not the alignment. Beyond N the use is
///    refused again.
///
/// Copying: a copy takes the source's name and holds no chunks (byte total 48);
/// assignment takes the source's name and the target keeps its own chunks and
/// byte total. Chunks are never shared.
///
/// Heap managers come from the kernel's pooled allocation through the class-wide
/// _Pool. An array of managers uses the general-purpose array forms.
///
/// Threads: no locks; one thread at a time per manager.
class VYXHLR_EXPORT VyxHLRMemoryManager {
public:
  /// \name Construction, copying and destruction
  ///@{
  /// An arena named `name` (see SetName), holding no chunks. Not explicit, as
  /// clients declare it: `VyxHLRMemoryManager scratch = {};`.
  VyxHLRMemoryManager(const char* name = "Unknown");
  /// Takes the name of `other` and none of its chunks.
  VyxHLRMemoryManager(const VyxHLRMemoryManager& other);
  /// Takes the name of `other`; keeps its own chunks and byte total.
  VyxHLRMemoryManager& operator=(const VyxHLRMemoryManager& other);
  /// Gives every chunk back, as Reset does.
  virtual ~VyxHLRMemoryManager();
  ///@}

  /// A new buffer of at least `size` bytes, 16-byte aligned (see Alignment),
  /// in a chunk of its own; it lives until Reset or destruction. Raises (line
  /// 184, the word count) when the chunk is refused, with the manager unchanged.
  virtual void* GiveBuffer(std::uint64_t size);

  /// The address of the name field itself: the same for the manager's life.
  const char* GiveName() const;
  /// Keeps the first 23 characters of `name` at most, and reads no further:
  /// `name` need not be terminated within them. Null gives the empty name.
  /// `name` may point into this manager's own name (GiveName() or past it).
  void SetName(const char* name);

  /// Gives every chunk back, newest first: every buffer handed out so far is
  /// gone. The name stays, and buffers can be asked for again.
  void Reset();

  /// Kept for the framework's callers; they do nothing and write nothing.
  ///@{
  void Dump(int level, int flags);
  void DumpStream(std::ostream& stream, int level, int flags);
  ///@}

  /// A heap manager's storage, from the kernel's pooled allocation.
  static void* operator new(std::size_t size);
  /// Gives a heap manager's storage back to the kernel's pool.
  static void operator delete(void* memory);

protected:
  std::uint64_t* _FirstChunk;  ///< newest chunk, or null; word 0 of each links to the older one
  std::uint64_t _TotalSize;    ///< 48 + 8 bytes per word of every chunk on the list
  char _Name[24];              ///< at most 23 characters, zero-filled to the end

private:
  // Reads _Pool in the tests; defined there only.
  friend class VyxHLRMemoryManagerTestAccess;

  // The kernel's pool handle for heap managers, null at load; passed to the
  // kernel by reference, which sets it. The manager never reads or sets it.
  static VyxQelNewMetaBloc* _Pool;
};

/// Constructs in a buffer of `manager` (through its virtual GiveBuffer).
/// `manager` must not be null.
VYXHLR_EXPORT void* operator new(std::size_t size, VyxHLRMemoryManager* manager);
/// Does nothing: the buffer stays with its manager until Reset or destruction.
VYXHLR_EXPORT void operator delete(void* memory, VyxHLRMemoryManager* manager);
#ifdef __cpp_aligned_new
/// Refuses `new (&arena) T` at compile time for a type aligned beyond
/// __STDCPP_DEFAULT_NEW_ALIGNMENT__: a new-expression for such a type looks for
/// this aligned form first, and would otherwise fall back to the form above and
/// get a buffer aligned to 16 only. Deleted, so nothing is defined or exported.
/// Declared only where std::align_val_t exists, that is where aligned new is on
/// (see Alignment in the class comment for where it is not, and what then).
void* operator new(std::size_t size, std::align_val_t alignment,
                   VyxHLRMemoryManager* manager) = delete;
#endif

#endif
