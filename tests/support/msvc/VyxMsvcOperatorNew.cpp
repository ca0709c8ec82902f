// The global operator new and delete of every module of the MSVC-ABI build
// (the forms the compiler calls without aligned types), over the C runtime's
// malloc and free: what the MSVC static runtime links into each module. The
// throwing forms end the process where a real runtime would throw
// std::bad_alloc, as the code built this way has no such exception.
//
// Compiled twice (tests/support/msvc/CMakeLists.txt): plainly, for the modules
// that install, and with VYX_MSVC_ALLOCATION_HOOKS=1 for the test programs and
// the modules they load. Only the second carries the allocation seam: when the
// program exports VyxMsvcTestAllocation and VyxMsvcTestRelease (extern "C"),
// this operator new asks the first before each allocation (non-zero refuses
// it) and tells the second of each block it hands out (+1) and takes back
// (-1). This is how a test program refuses, and counts, what a DLL allocates,
// which a program's own operator new never reaches on Windows.
#include <cstddef>
#include <cstdlib>
#include <new>

#if VYX_MSVC_ALLOCATION_HOOKS
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

#if VYX_MSVC_ALLOCATION_HOOKS

using VyxMsvcTestAllocationHook = int (*)(std::size_t size);
using VyxMsvcTestReleaseHook = void (*)(void* block, int delta);

// The program's hooks, looked up on every call: no state is kept in a module,
// so that no initialisation order or thread matters.
FARPROC ProgramExport(const char* name) {
  return GetProcAddress(GetModuleHandleW(nullptr), name);
}

// Whether the program refuses an allocation of `size` bytes.
bool Refused(std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's result
  const auto gate = reinterpret_cast<VyxMsvcTestAllocationHook>(
      reinterpret_cast<void*>(ProgramExport("VyxMsvcTestAllocation")));
  return gate != nullptr && gate(size) != 0;
}

// Tells the program of a block handed out (+1) or taken back (-1).
void Count(void* block, int delta) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's result
  const auto count = reinterpret_cast<VyxMsvcTestReleaseHook>(
      reinterpret_cast<void*>(ProgramExport("VyxMsvcTestRelease")));
  if (count != nullptr) {
    count(block, delta);
  }
}

#else

bool Refused(std::size_t /*size*/) {
  return false;
}
void Count(void* /*block*/, int /*delta*/) {}

#endif

void* Allocate(std::size_t size) noexcept {
  if (Refused(size)) {
    return nullptr;
  }
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    Count(block, +1);
  }
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  Count(block, -1);
  std::free(block);
}

void* AllocateOrEnd(std::size_t size) {
  void* const block = Allocate(size);
  if (block == nullptr) {
    std::abort();
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrEnd(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrEnd(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size);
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
