// A module built with every hardening mark turned off, which the checker must
// find missing (test hardening.unhardened_probe): the negative control of the
// hardening tests. Its one function has what each mark needs to show, were the
// flags on: an array on its stack (a canary) and a copy into it of a length
// known only at run time (a fortified copy).
#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#define VYXHLR_PROBE_EXPORT __declspec(dllexport)
#else
#define VYXHLR_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VYXHLR_PROBE_EXPORT int VyxHLRHardeningProbe(const char* text, std::size_t length) {
  char copy[64] = {};
  std::memcpy(copy, text, length < sizeof copy ? length : sizeof copy);
  return copy[0] + copy[length % sizeof copy];
}
