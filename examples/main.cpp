// Example client of VyxTesHLRUtilities.
#include <cstdio>

#include "Showcases.h"

int main() {
  const int verbosity = 1;
  bool ok = RunLinkerShowcase(verbosity);
  ok = RunArenaShowcase(verbosity) && ok;
  ok = RunRuntimeShowcase(verbosity) && ok;
  std::printf("%s\n", ok ? "example client: all checks passed" : "example client: FAILED");
  return ok ? 0 : 1;
}
