// The association table as a client module uses it: attach a number and an
// object to each of many objects, then find them again.
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "Showcases.h"
#include "VyxHLRObjectLinker.h"

namespace {

struct Face {
  int id;
};

// A client's own table: deriving gives it the table's bookkeeping to report.
class FaceLinker : public VyxHLRObjectLinker {
public:
  using VyxHLRObjectLinker::VyxHLRObjectLinker;
  int Blocks() const { return _BlockCount; }
  int Buckets() const { return _BucketCount; }
};

}  // namespace

bool RunLinkerShowcase(int verbosity) {
  constexpr int faceCount = 300000;
  std::vector<std::unique_ptr<Face>> faces;
  faces.reserve(faceCount);
  for (int id = 0; id < faceCount; ++id) {
    faces.push_back(std::make_unique<Face>(Face{id}));
  }

  // Each face gets its number, and its neighbour as an attached object.
  FaceLinker numbers;
  FaceLinker neighbours(faceCount);  // sized for the load: no growth needed
  for (int id = 0; id < faceCount; ++id) {
    numbers.Associate(faces[static_cast<std::size_t>(id)].get(), std::int64_t{id});
    neighbours.Associate(faces[static_cast<std::size_t>(id)].get(),
                         faces[static_cast<std::size_t>((id + 1) % faceCount)].get());
  }
  // A later association of the same key shadows the first.
  numbers.Associate(faces[0].get(), std::int64_t{-7});

  bool ok = numbers.RetrieveNumber(faces[0].get()) == -7;
  for (int id = 1; id < faceCount && ok; ++id) {
    Face* const face = faces[static_cast<std::size_t>(id)].get();
    ok = numbers.RetrieveNumber(face) == id &&
         static_cast<Face*>(neighbours.RetrieveObject(face))->id == (id + 1) % faceCount;
  }
  Face stranger{-1};
  ok =
      ok && numbers.RetrieveObject(&stranger) == nullptr && numbers.RetrieveNumber(&stranger) == -1;

  if (verbosity > 0) {
    std::cout << "association table: " << faceCount << " faces, " << 2 * faceCount + 1
              << " associations; default table " << numbers.Blocks() << " blocks, "
              << numbers.Buckets() << " buckets; sized table " << neighbours.Blocks() << " blocks, "
              << neighbours.Buckets() << " buckets; lookups " << (ok ? "all correct" : "WRONG")
              << '\n';
  }
  return ok;
}
