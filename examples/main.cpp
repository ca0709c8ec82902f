// Example client of VyxTesHLRUtilities.
#include <iostream>

#include "Showcases.h"

// Runs every showcase in turn and exits with 0 only if all passed.
int main() {
  const int verbosity = 1;
  bool ok = RunLinkerShowcase(verbosity);
  // The call comes before ok, so an earlier failure cannot skip it.
  ok = RunArenaShowcase(verbosity) && ok;
  ok = RunRuntimeShowcase(verbosity) && ok;
  ok = RunReadmeSnippets(verbosity) && ok;
  std::cout << (ok ? "example client: all checks passed" : "example client: FAILED") << '\n';
  return ok ? 0 : 1;
}
