// A client module's source: every public header, and each family used the way
// a client uses it. Compiled, never linked, by each compiler that the build can
// reach, at each language standard that a client may compile at, with the
// project's strict warning set as errors (tests/compile/CMakeLists.txt). It
// must compile warning-free everywhere: only C++14 may be assumed here.
//
// With VYXHLR_PLACE_OVER_ALIGNED, it also places a type aligned to
// VYXHLR_OVER_ALIGNMENT bytes (beyond the 16 that a buffer promises) in an
// arena: refused where aligned new is on and its threshold is 16, compiled
// where it is not (see Alignment in VyxHLRMemoryManager.h).
#include <cstddef>
#include <cstdint>

#include "VyxTesHLRUtilities.h"

namespace {

template <std::size_t Alignment>
struct alignas(Alignment) Placed {
  unsigned char bytes[Alignment];
};

// Every alignment up to what a buffer promises.
void* PlaceUpToSixteen(VyxHLRMemoryManager& arena) {
  void* last = new (&arena) Placed<1>;
  last = new (&arena) Placed<2>;
  last = new (&arena) Placed<4>;
  last = new (&arena) Placed<8>;
  last = new (&arena) Placed<16>;
  return last;
}

#ifdef VYXHLR_PLACE_OVER_ALIGNED
void* PlaceOverAligned(VyxHLRMemoryManager& arena) {
  return new (&arena) Placed<VYXHLR_OVER_ALIGNMENT>;
}
#endif

int RunThread(void* argument) {
  return argument == nullptr ? 0 : 1;
}

}  // namespace

int VyxHLRClientOfEveryHeader(int face) {
  VyxHLRObjectLinker numbers;
  numbers.Associate(&face, std::int64_t{12});
  const std::int64_t number = numbers.RetrieveNumber(&face);
  VyxHLRObjectLinker byIndex(97, 0);
  byIndex.Associate(std::int64_t{42}, &face);
  const bool found = byIndex.RetrieveObject(std::int64_t{42}) != nullptr;

  VyxHLRMemoryManager scratch = {};
  VyxHLRMemoryManager* heap = new VyxHLRMemoryManager("edge scratch");
  const bool placed = PlaceUpToSixteen(scratch) != nullptr && heap->GiveBuffer(8) != nullptr;
#ifdef VYXHLR_PLACE_OVER_ALIGNED
  const bool wide = PlaceOverAligned(*heap) != nullptr;
#else
  const bool wide = false;
#endif
  delete heap;
  scratch.Reset();

  const int level = VyxHLRDebugInit("HLR_TRACE_LEVEL", 0);
  const char* const path = VyxHLRDebugGetString("HLR_DUMP_TO");

  VyxHLRLockableThread worker("mesh worker");
  worker.SetFunction(&RunThread);
  worker.Begin(nullptr);
  worker.Join();
  VyxHLRLockableThread::Lock();
  VyxHLRLockableThread::Unlock();

  VyxTimer timer;
  timer.Start();
  timer.Stop();
  const int elapsed = timer.GetElapsed();
  const double cpu = timer.GetCPU();

  return static_cast<int>(number) + (found ? 1 : 0) + (placed ? 1 : 0) + (wide ? 1 : 0) + level +
         (path != nullptr ? 1 : 0) + worker.GetThreadReturnCode() + elapsed + (cpu > 0.0 ? 1 : 0) +
         TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities() + VYXHLR_VERSION_MAJOR;
}
