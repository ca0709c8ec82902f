#include "VyxHLRDebug.h"

#include <climits>

#include "VyxMathDebug.h"

// The library's way into the kernel's debug members (a friend of VyxMathDebug).
// Internal: hidden, not exported.
class VyxHLRDebugSettingsAccess {
public:
  // The flag first; GetDebugOnly only when it is zero.
  static bool InDebugMode() {
    return VyxMathDebug::_OnceForGetEnv != 0 || VyxMathDebug::GetDebugOnly() != nullptr;
  }

  static const char* Lookup(const char* name) { return VyxMathDebug::_stringGetEnv(name); }
};

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading: white space, one optional sign, decimal digits up to the
// first non-digit; no digit gives 0. Beyond the int range the value saturates
// at the nearest limit instead of being undefined.
int ReadInt(const char* text) {
  while (IsAsciiSpace(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // The magnitude stops growing once it passes INT_MAX + 1, the largest that
  // either sign can use.
  constexpr long long magnitudeCap = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (magnitude < magnitudeCap) {
      magnitude = magnitude * 10 + (*text - '0');
    }
  }
  if (negative) {
    return magnitude >= magnitudeCap ? INT_MIN : static_cast<int>(-magnitude);
  }
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

int VyxHLRDebugInit(const char* name, int fallback) {
  if (!VyxHLRDebugSettingsAccess::InDebugMode()) {
    return fallback;
  }
  const char* text = VyxHLRDebugSettingsAccess::Lookup(name);
  return text == nullptr ? fallback : ReadInt(text);
}

const char* VyxHLRDebugGetString(const char* name) {
  if (!VyxHLRDebugSettingsAccess::InDebugMode()) {
    return nullptr;
  }
  return VyxHLRDebugSettingsAccess::Lookup(name);
}
