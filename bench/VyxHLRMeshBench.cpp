// The library at its job, on real meshes: the hidden-line example's road
// (examples/hiddenlines) timed per mesh, against what a user would pick
// instead.
//
//  - mesh/adjacency/<table>/<mesh>: the edge-to-face adjacency of the welded
//    mesh built in VyxHLRObjectLinker (the example's road: look the edge's key
//    up, attach a new edge record when absent), std::unordered_map and
//    absl::flat_hash_map (try_emplace, their own road), each sized for the
//    edges expected (1.5 a triangle): the peers by reserve, the table as the
//    example sizes it (a quarter of that many buckets, about four records a
//    bucket) and, as VyxHLRObjectLinker-sized, with a bucket an edge;
//  - mesh/twin/<table>/<mesh>: for every triangle, each of its three edges
//    looked up and the face across it read;
//  - mesh/arena/<allocator>/<mesh>: one view's temporaries, taken and given
//    back: the buffers the example's view really asks of its arena (recorded
//    from one view of that mesh), then a candidate list and an interval list
//    per feature edge, as a module that keeps those per edge would take them;
//    VyxHLRMemoryManager (GiveBuffer, one Reset) against malloc and free;
//  - mesh/read/<mesh>: the reader on the file's bytes in memory;
//  - mesh/view/<mesh>: the whole view, VyxHLRDrawHiddenLines and the SVG
//    text, from the mesh as read (welding included), view (1, 1, 1), crease
//    30 degrees; its counters give the phases and the visibility search's size.
//
// Every figure is per triangle (counter "ops" = the welded triangle count).
// The meshes come from --meshes=<folder>, where bench/VyxHLRFetchMeshes.cmake
// puts Debian's libcgal-demo meshes (data/meshes); where it could not, its
// reason is in <folder>/unavailable.txt, and the program runs one benchmark,
// mesh/unavailable, whose label says why.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "VyxBenchRun.h"
#include "VyxHLRHiddenLines.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRMeshReader.h"
#include "VyxHLRObjectLinker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int repetitions = 3;

// The five largest meshes that draw, and the ones nearest these triangle
// counts among the rest: sizes spread over two decades, for the growth.
constexpr std::size_t spreadTargets[] = {1000, 4000, 16000};
constexpr std::size_t largestKept = 5;

struct Mesh {
  std::string name;
  std::string format;                      // "OFF", "binary STL" or "ASCII STL"
  std::string bytes;                       // the file
  VyxHLRTriangleMesh read;                 // as the file gives it
  VyxHLRTriangleMesh welded;               // the view's first step
  std::vector<std::uint64_t> viewBuffers;  // what one view asks of its arena, in order
  std::size_t featureEdges = 0;
  std::uint64_t candidates = 0;
};

// Records the sizes a view asks for, then gives them as the arena does.
class RecordingArena : public VyxHLRMemoryManager {
public:
  void* GiveBuffer(std::uint64_t size) override {
    sizes.push_back(size);
    return VyxHLRMemoryManager::GiveBuffer(size);
  }
  std::vector<std::uint64_t> sizes;
};

// Bytes the system allocator holds for the process; -1 where it does not say.
double HeldBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 counts = mallinfo2();
  return static_cast<double>(counts.uordblks + counts.hblkhd);
#else
  return -1;
#endif
}

// The edges the example's table is sized for: 1.5 a triangle in a closed mesh.
std::size_t ExpectedEdges(const VyxHLRTriangleMesh& mesh) {
  return 3 * mesh.triangles.size() / 2;
}

// ------------------------------------------------------------ the adjacency

// The example's road on VyxHLRObjectLinker (as VyxHLRBuildEdges takes it).
struct LinkerAdjacency {
  static constexpr const char* Name = "VyxHLRObjectLinker";
  explicit LinkerAdjacency(std::size_t expected)
      : table(static_cast<int>(std::clamp<std::size_t>(expected / 4, 97, 100000000)), 0) {}
  VyxHLREdge* Find(std::int64_t key) { return static_cast<VyxHLREdge*>(table.RetrieveObject(key)); }
  // The edge of `key`, made by `make` when it has none yet.
  template <typename Make>
  VyxHLREdge* FindOrAdd(std::int64_t key, Make make, bool& added) {
    VyxHLREdge* edge = Find(key);
    added = edge == nullptr;
    if (added) {
      edge = make();
      table.Associate(key, edge);
    }
    return edge;
  }
  VyxHLRObjectLinker table;
};

// The same road on a table sized for one record a bucket: what a module that
// knows its edge count can ask for.
struct SizedLinkerAdjacency : LinkerAdjacency {
  static constexpr const char* Name = "VyxHLRObjectLinker-sized";
  explicit SizedLinkerAdjacency(std::size_t expected) : LinkerAdjacency(4 * expected) {}
};

template <typename Map>
struct MapAdjacency {
  explicit MapAdjacency(std::size_t expected) { table.reserve(expected); }
  VyxHLREdge* Find(std::int64_t key) {
    const auto found = table.find(key);
    return found == table.end() ? nullptr : found->second;
  }
  template <typename Make>
  VyxHLREdge* FindOrAdd(std::int64_t key, Make make, bool& added) {
    const auto place = table.try_emplace(key, nullptr);
    added = place.second;
    if (added) {
      place.first->second = make();
    }
    return place.first->second;
  }
  Map table;
};

struct StdAdjacency : MapAdjacency<std::unordered_map<std::int64_t, VyxHLREdge*>> {
  static constexpr const char* Name = "std::unordered_map";
  using MapAdjacency::MapAdjacency;
};

struct AbslAdjacency : MapAdjacency<absl::flat_hash_map<std::int64_t, VyxHLREdge*>> {
  static constexpr const char* Name = "absl::flat_hash_map";
  using MapAdjacency::MapAdjacency;
};

template <typename Table>
void Fill(Table& table, const VyxHLRTriangleMesh& mesh, std::vector<VyxHLREdge>& edges) {
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& triangle = mesh.triangles[t];
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const std::uint32_t a = triangle[corner];
      const std::uint32_t b = triangle[(corner + 1) % 3];
      bool added = false;
      VyxHLREdge* edge = table.FindOrAdd(
          VyxHLREdgeKey(a, b),
          [&] {
            edges.push_back({std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(t),
                             VyxHLREdge::NoFace});
            return &edges.back();
          },
          added);
      if (!added) {
        edge->face1 = static_cast<std::uint32_t>(t);
      }
    }
  }
}

// Construction and filling are timed, the destruction is not; one untimed
// build first. "table_bytes_per_edge" is what the allocator holds for the
// filled table (the edge records, the same for all, are not counted).
template <typename Table>
void Adjacency(benchmark::State& state, const Mesh& mesh) {
  const VyxHLRTriangleMesh& welded = mesh.welded;
  std::vector<VyxHLREdge> edges;
  edges.reserve(3 * welded.triangles.size());
  {
    Table warm(ExpectedEdges(welded));
    Fill(warm, welded, edges);
  }
  double held = 0;
  for ([[maybe_unused]] auto _ : state) {
    edges.clear();
    const double before = HeldBytes();
    const auto start = Clock::now();
    auto table = std::make_unique<Table>(ExpectedEdges(welded));
    Fill(*table, welded, edges);
    const auto stop = Clock::now();
    held = HeldBytes() - before;
    benchmark::DoNotOptimize(edges.data());
    table.reset();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.counters["edges"] = static_cast<double>(edges.size());
  state.counters["table_bytes_per_edge"] = held < 0 ? -1 : held / static_cast<double>(edges.size());
}

// Each triangle's three edges looked up, and the face across each read.
template <typename Table>
void Twins(benchmark::State& state, const Mesh& mesh) {
  const VyxHLRTriangleMesh& welded = mesh.welded;
  std::vector<VyxHLREdge> edges;
  edges.reserve(3 * welded.triangles.size());
  Table table(ExpectedEdges(welded));
  Fill(table, welded, edges);
  for ([[maybe_unused]] auto _ : state) {
    std::uint64_t across = 0;
    for (std::size_t t = 0; t < welded.triangles.size(); ++t) {
      const auto& triangle = welded.triangles[t];
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const VyxHLREdge* edge =
            table.Find(VyxHLREdgeKey(triangle[corner], triangle[(corner + 1) % 3]));
        if (edge == nullptr) {
          state.SkipWithError("an edge of the mesh is missing from the table");
          return;
        }
        across += edge->face0 == t ? edge->face1 : edge->face0;
      }
    }
    benchmark::DoNotOptimize(across);
  }
}

// ------------------------------------------------------------ the temporaries

// One view's temporaries: the buffers the example's view asked for, then per
// feature edge a candidate list (4 bytes a candidate triangle, the view's
// mean count spread from half to one and a half times it) and an interval
// list (16 bytes for every other candidate, and one).
std::vector<std::uint64_t> ViewTemporaries(const Mesh& mesh) {
  std::vector<std::uint64_t> sizes = mesh.viewBuffers;
  const std::uint64_t mean =
      mesh.featureEdges == 0 ? 1 : std::max<std::uint64_t>(1, mesh.candidates / mesh.featureEdges);
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): fixed, so that each run times the same sizes
  std::mt19937_64 random(30);
  std::uniform_int_distribution<std::uint64_t> spread(mean - mean / 2, mean + mean / 2);
  for (std::size_t e = 0; e < mesh.featureEdges; ++e) {
    const std::uint64_t candidates = spread(random);
    sizes.push_back(4 * candidates);
    sizes.push_back(16 * (candidates / 2 + 1));
  }
  return sizes;
}

void Touch(void* buffer) {
  const std::uint64_t word = 1;
  std::memcpy(buffer, &word, sizeof word);
}

void ArenaTemporaries(benchmark::State& state, const Mesh& mesh) {
  const std::vector<std::uint64_t> sizes = ViewTemporaries(mesh);
  VyxHLRMemoryManager arena("view");
  for ([[maybe_unused]] auto _ : state) {
    for (const std::uint64_t size : sizes) {
      Touch(arena.GiveBuffer(size));
    }
    arena.Reset();
  }
  state.counters["buffers"] = static_cast<double>(sizes.size());
}

void MallocTemporaries(benchmark::State& state, const Mesh& mesh) {
  const std::vector<std::uint64_t> sizes = ViewTemporaries(mesh);
  std::vector<void*> buffers(sizes.size());
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): malloc itself is what is measured
      buffers[i] = std::malloc(sizes[i]);
      Touch(buffers[i]);
    }
    for (std::size_t i = buffers.size(); i-- > 0;) {
      std::free(buffers[i]);  // NOLINT(cppcoreguidelines-no-malloc): as above
    }
  }
  state.counters["buffers"] = static_cast<double>(sizes.size());
}

// ------------------------------------------------------------ the reader

// The file's bytes, already in memory, parsed into a mesh kept from run to
// run (as a program that reads one file after another keeps its vectors).
void Read(benchmark::State& state, const Mesh& mesh) {
  VyxHLRTriangleMesh read;
  std::string error;
  for ([[maybe_unused]] auto _ : state) {
    if (!VyxHLRReadMeshBytes(mesh.bytes.data(), mesh.bytes.size(), mesh.name, read, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(read.points.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mesh.bytes.size()));
  state.SetLabel(mesh.format);
  state.counters["file_bytes"] = static_cast<double>(mesh.bytes.size());
}

// ------------------------------------------------------------ the whole view

void View(benchmark::State& state, const Mesh& mesh) {
  VyxHLRMemoryManager arena("view");
  const VyxHLRViewOptions options;
  VyxHLRDrawing drawing;
  std::string error;
  std::size_t svgBytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    drawing.times = VyxHLRPhaseTimes();
    if (!VyxHLRDrawHiddenLines(mesh.read, options, arena, drawing, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    svgBytes = VyxHLRMakeSvg(drawing).size();
    benchmark::DoNotOptimize(svgBytes);
  }
  const auto triangles = static_cast<double>(drawing.mesh.triangles.size());
  const auto perTriangle = [&](double milliseconds) { return milliseconds * 1e6 / triangles; };
  state.counters["weld_ns"] = perTriangle(drawing.times.weld);
  state.counters["adjacency_ns"] = perTriangle(drawing.times.adjacency);
  state.counters["classify_ns"] = perTriangle(drawing.times.classify);
  state.counters["visibility_ns"] = perTriangle(drawing.times.visibility);
  const auto featureEdges =
      static_cast<double>(drawing.boundaryEdges + drawing.creaseEdges + drawing.silhouetteEdges);
  state.counters["feature_edges"] = featureEdges;
  state.counters["candidates_per_feature_edge"] =
      static_cast<double>(drawing.candidates) / std::max(1.0, featureEdges);
  state.counters["cell_entries_per_triangle"] =
      static_cast<double>(drawing.cellEntries) / triangles;
  state.counters["segments"] =
      static_cast<double>(drawing.visibleSegments + drawing.hiddenSegments);
  std::uint64_t arenaBytes = 0;
  for (const std::uint64_t size : mesh.viewBuffers) {
    arenaBytes += size;
  }
  state.counters["arena_bytes_per_triangle"] = static_cast<double>(arenaBytes) / triangles;
  state.counters["svg_bytes"] = static_cast<double>(svgBytes);
}

// ------------------------------------------------------------ the meshes

// A mesh that reads, welds and draws, with one view's arena sizes recorded;
// null for any other (the reason printed).
std::unique_ptr<Mesh> Load(const std::filesystem::path& path) {
  auto mesh = std::make_unique<Mesh>();
  mesh->name = path.stem().string();
  std::string error;
  if (!VyxHLRReadMeshFile(path.string(), mesh->read, error)) {
    std::cerr << "mesh bench: left out: " << error << '\n';
    return nullptr;
  }
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    mesh->bytes = bytes.str();
  }
  if (path.extension() == ".off") {
    mesh->format = "OFF";
  } else {
    mesh->format =
        mesh->bytes.size() == 84 + 50 * mesh->read.triangles.size() ? "binary STL" : "ASCII STL";
  }
  if (!VyxHLRWeldVertices(mesh->read, mesh->welded, error)) {
    std::cerr << "mesh bench: left out: " << path.string() << ": " << error << '\n';
    return nullptr;
  }
  RecordingArena arena;
  VyxHLRDrawing drawing;
  if (!VyxHLRDrawHiddenLines(mesh->read, VyxHLRViewOptions(), arena, drawing, error)) {
    std::cerr << "mesh bench: left out: " << path.string() << ": " << error << '\n';
    return nullptr;
  }
  mesh->viewBuffers = arena.sizes;
  mesh->featureEdges = drawing.boundaryEdges + drawing.creaseEdges + drawing.silhouetteEdges;
  mesh->candidates = drawing.candidates;
  return mesh;
}

std::vector<std::unique_ptr<Mesh>> Choose(std::vector<std::unique_ptr<Mesh>> meshes) {
  std::sort(meshes.begin(), meshes.end(), [](const auto& a, const auto& b) {
    return a->welded.triangles.size() > b->welded.triangles.size();
  });
  std::vector<std::unique_ptr<Mesh>> chosen;
  for (std::size_t i = 0; i < meshes.size() && chosen.size() < largestKept; ++i) {
    chosen.push_back(std::move(meshes[i]));
  }
  for (const std::size_t target : spreadTargets) {
    std::unique_ptr<Mesh>* best = nullptr;
    const auto distance = [target](const Mesh& mesh) {
      const auto count = static_cast<double>(mesh.welded.triangles.size());
      return std::abs(std::log(count / static_cast<double>(target)));
    };
    for (auto& mesh : meshes) {
      if (mesh && (best == nullptr || distance(*mesh) < distance(**best))) {
        best = &mesh;
      }
    }
    if (best != nullptr) {
      chosen.push_back(std::move(*best));
    }
  }
  std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    return a->welded.triangles.size() < b->welded.triangles.size();
  });
  return chosen;
}

// The first line of the fetch step's note.
std::string ReadNote(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string note;
  std::getline(in, note);
  return note;
}

template <typename Run>
void Register(const std::string& name, const Mesh& mesh, Run run, bool manualTime) {
  auto* benchmark =
      benchmark::RegisterBenchmark(name.c_str(), [run, &mesh](benchmark::State& state) {
        run(state, mesh);
        state.counters["ops"] = static_cast<double>(mesh.welded.triangles.size());
        state.counters["triangles"] = static_cast<double>(mesh.welded.triangles.size());
        state.counters["vertices"] = static_cast<double>(mesh.welded.points.size());
      });
  benchmark->Unit(benchmark::kNanosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
  if (manualTime) {
    benchmark->UseManualTime();
  }
}

template <typename Table>
void RegisterTable(const Mesh& mesh) {
  Register(std::string("mesh/adjacency/") + Table::Name + "/" + mesh.name, mesh, Adjacency<Table>,
           true);
  Register(std::string("mesh/twin/") + Table::Name + "/" + mesh.name, mesh, Twins<Table>, false);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--meshes=", 0) == 0) {
      folder = argument.substr(9);
    } else {
      rest.push_back(argv[i]);
    }
  }

  static std::vector<std::unique_ptr<Mesh>> meshes;
  std::string unavailable;
  const std::filesystem::path meshFolder = folder / "data" / "meshes";
  std::error_code code;
  if (folder.empty()) {
    unavailable = "no --meshes=<folder> given";
  } else if (std::filesystem::exists(folder / "unavailable.txt")) {
    unavailable = ReadNote(folder / "unavailable.txt");
  } else if (!std::filesystem::is_directory(meshFolder, code)) {
    unavailable = "no folder " + meshFolder.string();
  } else {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(meshFolder)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".off" || extension == ".stl") {
        paths.push_back(entry.path());
      }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::unique_ptr<Mesh>> loaded;
    for (const auto& path : paths) {
      if (auto mesh = Load(path)) {
        loaded.push_back(std::move(mesh));
      }
    }
    meshes = Choose(std::move(loaded));
    if (meshes.empty()) {
      unavailable = "no mesh of " + meshFolder.string() + " draws";
    }
  }

  if (!unavailable.empty()) {
    std::cerr << "mesh bench: no real meshes: " << unavailable << '\n';
    benchmark::RegisterBenchmark("mesh/unavailable", [unavailable](benchmark::State& state) {
      for ([[maybe_unused]] auto _ : state) {
      }
      state.SetLabel(unavailable);
    })->Iterations(1);
  }
  for (const auto& mesh : meshes) {
    RegisterTable<LinkerAdjacency>(*mesh);
    RegisterTable<SizedLinkerAdjacency>(*mesh);
    RegisterTable<StdAdjacency>(*mesh);
    RegisterTable<AbslAdjacency>(*mesh);
    Register("mesh/arena/VyxHLRMemoryManager/" + mesh->name, *mesh, ArenaTemporaries, false);
    Register("mesh/arena/malloc_free/" + mesh->name, *mesh, MallocTemporaries, false);
    Register("mesh/read/" + mesh->name, *mesh, Read, false);
    Register("mesh/view/" + mesh->name, *mesh, View, false);
  }
  int count = static_cast<int>(rest.size());
  return VyxBench::RunRegistered(count, rest.data());
}
