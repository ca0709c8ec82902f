// A client module of VyxTesHLRUtilities: one short use of each family, through
// the headers and libraries a consumer gets. Exits non-zero when an answer is
// not the one the library promises.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "VyxTesHLRUtilities.h"

// A build by hand (docs/windows.md) has no package to ask: its headers' own
// version is the one there is.
#ifndef VYXHLR_CLIENT_PACKAGE_VERSION
#define VYXHLR_CLIENT_PACKAGE_VERSION VYXHLR_VERSION_STRING
#endif

namespace {

int failures = 0;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "client: %s: wrong answer\n", what);
    ++failures;
  }
}

int Twice(void* argument) {
  return 2 * *static_cast<int*>(argument);
}

struct Edge {
  int from;
  int to;
};

}  // namespace

int main() {
  Check(TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities() == 1, "module marker");

  // Version: the headers' numbers spell their text, and the text is the version
  // of the package the build found (VYXHLR_CLIENT_PACKAGE_VERSION).
  char spelled[40];
  std::snprintf(spelled, sizeof spelled, "%d.%d.%d", VYXHLR_VERSION_MAJOR, VYXHLR_VERSION_MINOR,
                VYXHLR_VERSION_PATCH);
  Check(std::strcmp(spelled, VYXHLR_VERSION_STRING) == 0, "version numbers and text");
  Check(std::strcmp(VYXHLR_VERSION_STRING, VYXHLR_CLIENT_PACKAGE_VERSION) == 0,
        "headers' version against the package's");

  // Association table: enough keys for several blocks and a bucket growth;
  // the newest association of a key wins.
  static int faces[1000];
  VyxHLRObjectLinker numbers;
  for (int i = 0; i < 1000; ++i) {
    numbers.Associate(&faces[i], std::int64_t{i});
  }
  numbers.Associate(&faces[0], std::int64_t{-7});
  Check(numbers.RetrieveNumber(&faces[0]) == -7, "newest association");
  Check(numbers.RetrieveNumber(&faces[999]) == 999, "association after growth");
  int stranger = 0;
  Check(numbers.RetrieveObject(&stranger) == nullptr && numbers.RetrieveNumber(&stranger) == -1,
        "absent key");

  // Buffer arena: a scratch array and an object built in it, given back together.
  VyxHLRMemoryManager scratch("client scratch");
  auto* const lengths = static_cast<double*>(scratch.GiveBuffer(100 * sizeof(double)));
  for (int i = 0; i < 100; ++i) {
    lengths[i] = 0.5 * i;
  }
  Edge* const edge = new (&scratch) Edge{1, 2};
  Check(lengths[99] == 49.5 && edge->to == 2, "arena buffers");
  Check(std::strcmp(scratch.GiveName(), "client scratch") == 0, "arena name");
  scratch.Reset();

  // Debug readers: a setting nobody set gives the fallback, in debug mode or not.
  Check(VyxHLRDebugInit("VYXHLR_CLIENT_UNSET_SETTING", 5) == 5, "debug int fallback");
  Check(VyxHLRDebugGetString("VYXHLR_CLIENT_UNSET_SETTING") == nullptr, "debug text fallback");

  // Lockable thread: a VyxThreads with inert class-wide locking hooks.
  VyxHLRLockableThread worker("client worker");
  int input = 21;
  worker.SetFunction(&Twice);
  worker.Begin(&input);
  worker.Join();
  Check(worker.GetThreadReturnCode() == 42, "thread result");
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Unlock();
  Check(VyxHLRLockableThread::IsThreadLockable(&worker) == 0, "thread lockable");

  // Timer: elapsed time as a whole number.
  VyxTimer timer;
  timer.Start();
  timer.Stop();
  Check(timer.GetElapsed() >= 0 && timer.GetCPU() >= 0.0, "timer");

  std::printf("client: VyxTesHLRUtilities %s: %s\n", VYXHLR_VERSION_STRING,
              failures == 0 ? "every family answered as documented" : "FAILED");
  return failures == 0 ? 0 : 1;
}
