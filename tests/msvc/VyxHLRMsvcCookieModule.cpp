// A DLL linked as every DLL of the MSVC-ABI build is (the runtime stand-in's
// objects, its entry), which tells its stack cookie: the cookie probe
// (VyxHLRMsvcCookieProbe.cpp) checks that the DLL's entry chose one.
#include <cstdint>

extern "C" std::uintptr_t __security_cookie;

extern "C" __declspec(dllexport) std::uintptr_t VyxHLRMsvcModuleCookie() {
  return __security_cookie;
}
