// The buffer arena as a client module uses it: scratch memory for a batch of
// work, objects built straight into it, everything given back between batches.
#include <cstdint>
#include <cstdio>

#include "Showcases.h"
#include "VyxHLRMemoryManager.h"

namespace {

struct Edge {
  int from;
  int to;
  double length;
};

// A client's own arena: deriving gives it the byte total to report.
class ScratchArena : public VyxHLRMemoryManager {
public:
  using VyxHLRMemoryManager::VyxHLRMemoryManager;
  std::uint64_t BytesHeld() const { return _TotalSize; }
};

}  // namespace

bool RunArenaShowcase(int verbosity) {
  constexpr int batches = 3;
  constexpr int edgesPerBatch = 1000;
  ScratchArena scratch("edge scratch");
  bool ok = true;
  std::uint64_t peak = 0;

  for (int batch = 0; batch < batches; ++batch) {
    // A scratch array of lengths and one edge object per entry, all in the arena.
    auto* const lengths = static_cast<double*>(scratch.GiveBuffer(sizeof(double) * edgesPerBatch));
    Edge* edges[edgesPerBatch];
    for (int i = 0; i < edgesPerBatch; ++i) {
      lengths[i] = 0.5 * (i + batch);
      edges[i] = new (&scratch) Edge{i, i + 1, lengths[i]};
    }
    double sum = 0.0;
    for (const Edge* edge : edges) {
      sum += edge->length;
      ok = ok && edge->to == edge->from + 1;
    }
    ok = ok && sum == 0.5 * (edgesPerBatch * (edgesPerBatch - 1) / 2 + edgesPerBatch * batch);
    peak = scratch.BytesHeld();
    scratch.Reset();  // the batch's buffers and edges go back together
    ok = ok && scratch.BytesHeld() == sizeof(VyxHLRMemoryManager);
  }

  if (verbosity > 0) {
    std::printf(
        "buffer arena \"%s\": %d batches of %d edges, %llu bytes held per batch, "
        "%llu after each Reset; %s\n",
        scratch.GiveName(), batches, edgesPerBatch, static_cast<unsigned long long>(peak),
        static_cast<unsigned long long>(scratch.BytesHeld()), ok ? "all correct" : "WRONG");
  }
  return ok;
}
