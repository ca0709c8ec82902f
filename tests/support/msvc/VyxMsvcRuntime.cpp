// The pieces of the MSVC static runtime that the MSVC-ABI build of this
// project needs and cannot have here (cmake/toolchains/
// x86_64-pc-windows-msvc-clang.cmake), but for operator new and delete
// (VyxMsvcOperatorNew.cpp), the C runtime's formatted output
// (VyxMsvcStdio.cpp) and a program's entry (VyxMsvcProgramEntry.cpp).
// Everything else comes from Wine's ucrtbase, vcruntime140 and kernel32.
//
//  - std::nothrow, _fltused, and the type_info virtual table that every type
//    descriptor names (exception matching compares the descriptors' names);
//  - the stack cookie that /GS checks, chosen when the module starts: a DLL's
//    entry (_DllMainCRTStartup, below) and a program's entry choose it before
//    any other code of the module runs, as the MSVC runtime's entries do.
//
// Nothing here needs the runtime it stands in for: no dynamic initialiser, no
// thread_local, no static with a dynamic initialiser. Code that runs before
// the cookie is chosen is built without stack protection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Functions that run before the cookie is chosen, or that change it: their own
// frames must not check it.
#define VYX_MSVC_BEFORE_COOKIE __attribute__((no_stack_protector))

extern "C" {

// Floating-point code references it so that a runtime with floating-point
// support gets linked; its value is unused.
int _fltused = 0;

// /GS: every function with a buffer on its stack checks this cookie on return.
// The MSVC runtime's default value. The loader replaces it with a random one
// before the module runs, through the load configuration
// (VyxMsvcLoadConfig.cpp); a DLL's entry replaces it where a loader did not
// (__security_init_cookie leaves any other value alone).
std::uintptr_t __security_cookie = 0x00002B992DDFA232ULL;

void __security_check_cookie(std::uintptr_t cookie) {
  if (cookie != __security_cookie) {
    std::abort();
  }
}

// The cookie, from sources that differ between processes, threads and starts
// (clock, process and thread identifiers, performance counter, the stack's
// address), mixed as the MSVC runtime mixes them. Its top 16 bits are zero,
// so that a string overrun of the cookie's bytes cannot rewrite it whole, and
// it is never the default. Called once per module, before any code that
// checks the cookie.
VYX_MSVC_BEFORE_COOKIE void __security_init_cookie() {
  constexpr std::uintptr_t defaultCookie = 0x00002B992DDFA232ULL;
  if (__security_cookie != defaultCookie) {
    return;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::uintptr_t cookie =
      (static_cast<std::uintptr_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  cookie ^= GetCurrentThreadId();
  cookie ^= GetCurrentProcessId();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const auto ticks = static_cast<std::uintptr_t>(counter.QuadPart);
  cookie ^= (ticks << 32) ^ ticks;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an address as a number
  cookie ^= reinterpret_cast<std::uintptr_t>(&cookie);
  cookie &= 0x0000FFFFFFFFFFFFULL;
  if (cookie == defaultCookie || cookie == 0) {
    cookie = defaultCookie + 1;
  }
  __security_cookie = cookie;
}

// The entry of every DLL of this build (/entry:_DllMainCRTStartup, the MSVC
// runtime's name for it): chooses the cookie when the DLL is loaded, and does
// nothing else. A DLL of this build has no DllMain and no initialisers to run.
VYX_MSVC_BEFORE_COOKIE BOOL WINAPI _DllMainCRTStartup(HINSTANCE /*module*/, DWORD reason,
                                                      LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    __security_init_cookie();
  }
  return TRUE;
}

}  // extern "C"

namespace std {
const nothrow_t nothrow{};
}  // namespace std

namespace {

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
