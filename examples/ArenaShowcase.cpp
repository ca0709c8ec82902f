// The buffer arena as a client module uses it: scratch memory for a batch of
// work, objects built straight into it, everything given back between batches.
#include <cstdint>
#include <iostream>

#include "Showcases.h"
#include "VyxError.h"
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

// Asks for a buffer no kernel can give (2^62 bytes): the arena raises the
// kernel's out-of-memory VyxError, which is not a std::exception, with the
// word count it asked for, and stays as it was.
bool ShowRefusedBuffer(ScratchArena& scratch, int verbosity) {
  constexpr std::uint64_t hugeSize = std::uint64_t{1} << 62;
  const std::uint64_t heldBefore = scratch.BytesHeld();
  try {
    scratch.GiveBuffer(hugeSize);
  } catch (const VyxError& error) {
    const bool ok = error.GetLine() == 184 && error.GetAmount() == hugeSize / 8 + 2 &&
                    scratch.BytesHeld() == heldBefore;
    if (verbosity > 0) {
      std::cout << "refused buffer of " << hugeSize << " bytes: VyxError at " << error.GetFile()
                << " line " << error.GetLine() << ", amount " << error.GetAmount()
                << " words; arena " << (ok ? "unchanged" : "CHANGED") << '\n';
    }
    return ok;
  }
  return false;  // a buffer of 4 EiB was handed out: no kernel has one
}

}  // namespace

bool RunArenaShowcase(int verbosity) {
  constexpr int batches = 3;
  constexpr int edgesPerBatch = 1000;
  ScratchArena scratch("edge scratch");
  bool ok = true;
  std::uint64_t peak = 0;

  for (int batch = 0; batch < batches; ++batch) {
    // Scratch arrays of lengths and of edges, and one edge object per entry,
    // all in the arena.
    auto* const lengths = static_cast<double*>(scratch.GiveBuffer(sizeof(double) * edgesPerBatch));
    auto* const edges = static_cast<Edge**>(scratch.GiveBuffer(sizeof(Edge*) * edgesPerBatch));
    for (int i = 0; i < edgesPerBatch; ++i) {
      lengths[i] = 0.5 * (i + batch);
      edges[i] = new (&scratch) Edge{i, i + 1, lengths[i]};
    }
    double sum = 0.0;
    for (int i = 0; i < edgesPerBatch; ++i) {
      sum += edges[i]->length;
      ok = ok && edges[i]->to == edges[i]->from + 1;
    }
    // 0.5 * (0 + 1 + ... + (n - 1)) + 0.5 * n * batch, exact in a double.
    ok = ok && sum == 0.25 * edgesPerBatch * (edgesPerBatch - 1) + 0.5 * edgesPerBatch * batch;
    peak = scratch.BytesHeld();
    scratch.Reset();  // the batch's buffers and edges go back together
    ok = ok && scratch.BytesHeld() == sizeof(VyxHLRMemoryManager);
  }

  if (verbosity > 0) {
    std::cout << "buffer arena \"" << scratch.GiveName() << "\": " << batches << " batches of "
              << edgesPerBatch << " edges, " << peak << " bytes held per batch, "
              << scratch.BytesHeld() << " after each Reset; " << (ok ? "all correct" : "WRONG")
              << '\n';
  }
  return ShowRefusedBuffer(scratch, verbosity) && ok;
}
