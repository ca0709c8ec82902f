// The pieces of the MSVC static runtime that the MSVC-ABI build of this
// project needs and cannot have here (cmake/toolchains/
// x86_64-pc-windows-msvc-clang.cmake): every DLL and program of that build
// links this file, and nothing installs it. Everything else comes from Wine's
// ucrtbase, vcruntime140 and kernel32.
//
//  - the global operator new and delete (the forms the compiler calls without
//    aligned types), over the C runtime's malloc and free; the throwing forms
//    end the process where a real runtime would throw std::bad_alloc, as the
//    code built this way has no such exception;
//  - std::nothrow, _fltused, and the type_info virtual table that every type
//    descriptor names (exception matching compares the descriptors' names);
//  - the stack cookie that /GS checks (a fixed value: no start-up code of a
//    DLL runs to choose one);
//  - a program's entry, in VyxMsvcProgramEntry.cpp (an archive member that only
//    programs pull in). A DLL has no entry, so nothing of a DLL runs when it
//    loads.
//
// Allocation seam for the test programs: when the program exports
// VyxMsvcTestAllocation and VyxMsvcTestRelease (extern "C"), every module's
// operator new asks the first before each allocation (non-zero refuses it) and
// tells the second of each block it hands out (+1) and takes back (-1). This is
// how a test program refuses, and counts, what a DLL allocates, which a
// program's own operator new never reaches on Windows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" {

// Floating-point code references it so that a runtime with floating-point
// support gets linked; its value is unused.
int _fltused = 0;

// /GS: every function with a buffer on its stack checks this cookie on return.
std::uintptr_t __security_cookie = 0x00002B992DDFA232ULL;

void __security_check_cookie(std::uintptr_t cookie) {
  if (cookie != __security_cookie) {
    std::abort();
  }
}

using VyxMsvcTestAllocationHook = int (*)(std::size_t size);
using VyxMsvcTestReleaseHook = void (*)(void* block, int delta);

}  // extern "C"

namespace std {
const nothrow_t nothrow{};
}  // namespace std

namespace {

// The program's hooks, looked up on every call: no state is kept in a module,
// so that no initialisation order or thread matters.
FARPROC ProgramExport(const char* name) {
  return GetProcAddress(GetModuleHandleW(nullptr), name);
}

void* Allocate(std::size_t size) noexcept {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's result
  const auto gate = reinterpret_cast<VyxMsvcTestAllocationHook>(
      reinterpret_cast<void*>(ProgramExport("VyxMsvcTestAllocation")));
  if (gate != nullptr && gate(size) != 0) {
    return nullptr;
  }
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's result
    const auto count = reinterpret_cast<VyxMsvcTestReleaseHook>(
        reinterpret_cast<void*>(ProgramExport("VyxMsvcTestRelease")));
    if (count != nullptr) {
      count(block, +1);
    }
  }
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's result
  const auto count = reinterpret_cast<VyxMsvcTestReleaseHook>(
      reinterpret_cast<void*>(ProgramExport("VyxMsvcTestRelease")));
  if (count != nullptr) {
    count(block, -1);
  }
  std::free(block);
}

void* AllocateOrEnd(std::size_t size) {
  void* const block = Allocate(size);
  if (block == nullptr) {
    std::abort();
  }
  return block;
}

// Called through the type_info virtual table only when a type_info object is
// deleted, which nothing built this way does.
extern "C" void VyxMsvcTypeInfoDestructor() {
  std::abort();
}

}  // namespace

// The virtual table of std::type_info (its one slot, the deleting destructor).
extern "C" const void* const vyxMsvcTypeInfoVftable[1] __asm__("??_7type_info@@6B@");
extern "C" const void* const vyxMsvcTypeInfoVftable[1] = {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): a table of code addresses
    reinterpret_cast<const void*>(&VyxMsvcTypeInfoDestructor)};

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
