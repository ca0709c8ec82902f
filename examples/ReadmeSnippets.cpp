// The code that the README and docs/errors.md show, exactly as they show it,
// each snippet in a function of its own with the names it assumes, and checked
// afterwards. docs/check_snippets.py fails the tests when a document shows code
// that is not here.
#include <cstdint>
#include <iostream>

#include "Showcases.h"
#include "VyxError.h"
#include "VyxHLRDebug.h"
#include "VyxHLRLockableThread.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRObjectLinker.h"
#include "VyxTimer.h"

namespace {

struct Face {
  int id;
};

struct Edge {
  int from;
  int to;
  double length;
};

struct Job {
  int faces;
};

int TessellateFaces(void* argument) {
  return static_cast<Job*>(argument)->faces;
}

bool LinkerSnippet(Face* face) {
  // clang-format off
VyxHLRObjectLinker numbers;                     // 97 buckets, keys hashed as pointers
numbers.Associate(face, std::int64_t{12});
numbers.Associate(face, std::int64_t{13});      // the newest association wins
std::int64_t number = numbers.RetrieveNumber(face);  // 13; -1 for an absent key

VyxHLRObjectLinker byIndex(97, 0);              // integer keys: pass 0 for the flag
byIndex.Associate(std::int64_t{42}, face);
auto* found = static_cast<Face*>(byIndex.RetrieveObject(std::int64_t{42}));  // null when absent
  // clang-format on
  return number == 13 && found == face && numbers.RetrieveNumber(&face[1]) == -1 &&
         byIndex.RetrieveObject(std::int64_t{43}) == nullptr;
}

bool ArenaSnippet() {
  // clang-format off
VyxHLRMemoryManager scratch("edge scratch");    // the name defaults to "Unknown"
auto* lengths = static_cast<double*>(scratch.GiveBuffer(1000 * sizeof(double)));
Edge* edge = new (&scratch) Edge{1, 2, 0.5};    // built in a buffer of the arena
scratch.Reset();                                // every buffer goes back at once
  // clang-format on
  return lengths != nullptr && edge != nullptr;
}

bool DebugSnippet() {
  // clang-format off
int level = VyxHLRDebugInit("HLR_TRACE_LEVEL", 0);       // 0 unless set, in debug mode
const char* path = VyxHLRDebugGetString("HLR_DUMP_TO");  // null unless set, in debug mode
  // clang-format on
  // Outside debug mode, or with neither setting given, the fallback and null.
  return (level == 0 && path == nullptr) || VyxHLRDebugGetString("HLR_TRACE_LEVEL") != nullptr ||
         path != nullptr;
}

bool ThreadSnippet() {
  Job job{7};
  // clang-format off
VyxHLRLockableThread worker("mesh worker");
worker.SetFunction(&TessellateFaces);           // int TessellateFaces(void* argument)
worker.Begin(&job);
worker.Join();
int code = worker.GetThreadReturnCode();
  // clang-format on
  return code == 7;
}

bool TimerSnippet() {
  // clang-format off
VyxTimer timer;
timer.Start();
timer.Stop();
int elapsed = timer.GetElapsed();               // the tools timer's units, fraction dropped
double cpu = timer.GetCPU();
  // clang-format on
  return elapsed >= 0 && cpu >= 0.0;
}

bool ErrorSnippet() {
  VyxHLRMemoryManager scratch;
  const std::uint64_t size = std::uint64_t{1} << 62;  // more than any kernel gives
  try {
    // clang-format off
try {
  void* buffer = scratch.GiveBuffer(size);
  static_cast<void>(buffer);
} catch (const VyxError& error) {
  std::cerr << "out of memory at " << error.GetFile() << " line " << error.GetLine()
            << ", amount " << error.GetAmount() << '\n';
}
    // clang-format on
  } catch (...) {
    return false;  // the snippet's handler let the error through
  }
  return true;
}

}  // namespace

bool RunReadmeSnippets(int verbosity) {
  Face faces[2] = {{1}, {2}};
  const bool ok = LinkerSnippet(faces) && ArenaSnippet() && DebugSnippet() && ThreadSnippet() &&
                  TimerSnippet() && ErrorSnippet();
  if (verbosity > 0) {
    std::cout << "README snippets: " << (ok ? "all ran as shown" : "WRONG") << '\n';
  }
  return ok;
}
