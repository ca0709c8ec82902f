// The Windows module's own global operator new and delete: compiled into the
// DLL alone, never into the static library that the test programs link.
//
// On Windows every module binds its own global operator new, and the DLL's
// forms are the C++ runtime's unless the DLL defines them. MinGW's libstdc++
// implements the nothrow forms by calling the throwing form and catching its
// std::bad_alloc, and MSVC's runtime does the same; when malloc is exhausted
// that throw is the first thing to fail (libstdc++ then needs its emergency
// exception pool, whose lock and per-thread records it makes from malloc), so
// a refusal never reached the kernel's raise. Here the nothrow forms ask
// malloc and, as the standard wants, call the new-handler while there is one
// (the process's where the C++ runtime is shared; it may free memory and let
// the next try succeed); without one they
// give malloc's null back: a refusal of the table's blocks and bucket arrays
// goes straight to the out-of-memory raise, with no throw and no allocation
// on the way.
//
// The throwing forms keep the standard behaviour, the new-handler loop and
// std::bad_alloc; the module itself calls none. Every delete form frees with
// free. The aligned forms stay the runtime's: the module allocates no type
// aligned beyond the default. On Linux none of this is built: there a
// program's replacement of the global forms reaches the module, as the tests
// that count through it need.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// malloc refuses nothing for a zero size: the standard wants a distinct block.
void* AllocateOrNull(std::size_t size) noexcept {
  return std::malloc(size == 0 ? 1 : size);  // NOLINT(cppcoreguidelines-no-malloc)
}

void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    void* const block = AllocateOrNull(size);
    if (block != nullptr) {
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

// The nothrow forms: without a new-handler, malloc's answer; with one, the
// throwing form's loop, whose std::bad_alloc (the handler's way of saying that
// it has nothing more to free) ends in null.
void* AllocateOrNullAfterHandler(std::size_t size) noexcept {
  void* const block = AllocateOrNull(size);
  if (block != nullptr || std::get_new_handler() == nullptr) {
    return block;
  }
  try {
    return AllocateOrThrow(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* block) noexcept {
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return AllocateOrNullAfterHandler(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return AllocateOrNullAfterHandler(size);
}
void operator delete(void* block) noexcept {
  Release(block);
}
void operator delete[](void* block) noexcept {
  Release(block);
}
void operator delete(void* block, std::size_t /*unused*/) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t /*unused*/) noexcept {
  Release(block);
}
void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept {
  Release(block);
}
