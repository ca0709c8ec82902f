// One use of a C runtime function that cl.exe deprecates (warning C4996),
// chosen by VYXHLR_CRT_USE, or none: compiled by the MSVC-ABI build with its
// own options (the forced marks of msvc-crt/VyxMsvcCrtDeprecated.h among
// them) and /WX, each use must be refused as cl.exe refuses it, and the source
// without one must compile.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define VYXHLR_CRT_NONE 0
#define VYXHLR_CRT_STD_GETENV 1
#define VYXHLR_CRT_GLOBAL_GETENV 2
#define VYXHLR_CRT_STRNCAT 3
#define VYXHLR_CRT_SPRINTF 4
#define VYXHLR_CRT_LOCALTIME 5
#define VYXHLR_CRT_STRDUP 6

int VyxHLRCrtUse(char* text, std::size_t size, const std::time_t* time) {
  // What the module and the stand-ins use, and cl.exe accepts.
  std::memcpy(text, "ab", 3);
  int result = std::snprintf(text, size, "%d", static_cast<int>(std::strlen(text)));
#if VYXHLR_CRT_USE == VYXHLR_CRT_STD_GETENV
  result += std::getenv("PATH") != nullptr ? 1 : 0;
#elif VYXHLR_CRT_USE == VYXHLR_CRT_GLOBAL_GETENV
  result += ::getenv("PATH") != nullptr ? 1 : 0;
#elif VYXHLR_CRT_USE == VYXHLR_CRT_STRNCAT
  std::strncat(text, "c", size - std::strlen(text) - 1);
#elif VYXHLR_CRT_USE == VYXHLR_CRT_SPRINTF
  result += std::sprintf(text, "%d", result);
#elif VYXHLR_CRT_USE == VYXHLR_CRT_LOCALTIME
  result += std::localtime(time) != nullptr ? 1 : 0;
#elif VYXHLR_CRT_USE == VYXHLR_CRT_STRDUP
  std::free(strdup(text));
#endif
  return result + (time != nullptr ? 1 : 0);
}
