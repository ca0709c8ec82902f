// Prints the /GS stack cookie of this program and of a DLL loaded with it
// (VyxHLRMsvcCookieModule.cpp), both chosen by the runtime stand-in's entries
// when each module starts (tests/support/msvc):
//
//   program 0x<hex> module 0x<hex>
//
// VyxHLRMsvcCookie.cmake runs it twice and checks that neither is the fixed
// default, that their top 16 bits are clear, and that they differ between runs.
#include <cstdint>
#include <cstdio>

extern "C" std::uintptr_t __security_cookie;
extern "C" __declspec(dllimport) std::uintptr_t VyxHLRMsvcModuleCookie();

namespace {

// The C runtime here has fputs, not printf's formatting of 64-bit numbers in
// every module: the digits by hand.
void PutHex(std::uintptr_t value) {
  char digits[19] = "0x";
  for (int at = 0; at < 16; ++at) {
    digits[2 + at] = "0123456789abcdef"[(value >> (60 - 4 * at)) & 0xF];
  }
  digits[18] = '\0';
  std::fputs(digits, stdout);
}

}  // namespace

int main() {
  std::fputs("program ", stdout);
  PutHex(__security_cookie);
  std::fputs(" module ", stdout);
  PutHex(VyxHLRMsvcModuleCookie());
  std::fputs("\n", stdout);
  return 0;
}
