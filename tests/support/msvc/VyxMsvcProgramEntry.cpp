// The entry of every program of the MSVC-ABI build (/entry:VyxMsvcRuntimeEntry),
// in place of the missing static runtime's: the program's stack cookie
// (VyxMsvcRuntime.cpp), the C runtime's argument and environment set-up
// (ucrtbase), the program's own dynamic initialisers (.CRT$XC*), then
// exit(main(argc, argv)). Kept apart from VyxMsvcRuntime.cpp
// in an archive, so that only programs, which name the entry, pull it in.
#include <cstdlib>

// A program's dynamic initialisers: the compiler puts a pointer to each in
// .CRT$XCU; the linker sorts the .CRT$XC* sections by name, so that these two
// bracket them.
using VyxMsvcInitialiser = void (*)();
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) const VyxMsvcInitialiser vyxMsvcFirstInitialiser = nullptr;
__declspec(allocate(".CRT$XCZ")) const VyxMsvcInitialiser vyxMsvcLastInitialiser = nullptr;

extern "C" {

// The C runtime's start-up entries (ucrtbase), which the missing static
// runtime's own entry would call.
enum VyxMsvcArgvMode { vyxMsvcUnexpandedArguments = 1 };
int _configure_narrow_argv(VyxMsvcArgvMode mode);
int _initialize_narrow_environment();
int* __p___argc();
char*** __p___argv();
void _initterm(const VyxMsvcInitialiser* first, const VyxMsvcInitialiser* last);
void __security_init_cookie();

int main(int argc, char** argv);

// The entry of every program of this build (/entry:VyxMsvcRuntimeEntry). It
// never returns, and runs before the cookie is chosen: no stack protection.
__attribute__((no_stack_protector)) int VyxMsvcRuntimeEntry() {
  __security_init_cookie();
  if (_configure_narrow_argv(vyxMsvcUnexpandedArguments) != 0 ||
      _initialize_narrow_environment() != 0) {
    std::abort();
  }
  _initterm(&vyxMsvcFirstInitialiser + 1, &vyxMsvcLastInitialiser);
  std::exit(main(*__p___argc(), *__p___argv()));
}

}  // extern "C"
