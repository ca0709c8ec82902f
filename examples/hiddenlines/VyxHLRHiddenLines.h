// The hidden-line drawing of a triangle mesh, the typical road of a module of
// the hidden-line-removal framework on this library:
//
//  1. weld: points with bit-for-bit equal coordinates become one vertex (-0
//     and +0 are equal); no tolerance, since a mesh file repeats a shared
//     corner with the same numbers. A triangle with two equal corners after
//     welding, or with its three corners on one line, is an input error;
//  2. edges: the edge-to-face adjacency in a VyxHLRObjectLinker with integer
//     keys (VyxHLREdgeKey of the two vertex indices), each key attached to its
//     edge record; an edge with more than two faces is an input error;
//  3. classify, for the view: boundary (one face), silhouette (the two faces
//     fold over in the projection: their third corners lie on the same side of
//     the projected edge), crease (the faces bend by more than the crease
//     angle); an edge that is several of these counts once, in that order;
//  4. visibility: orthographic projection along the view; a uniform screen
//     grid of the triangles; each feature edge is cut into the exact parameter
//     intervals hidden by each triangle in front of it (VyxHLRDrawing says the
//     tolerances); the view's temporaries all come from one arena, reset when
//     the view is done;
//  5. the SVG text: visible pieces solid, hidden pieces thin and dashed.
//
// Growth: steps 1 to 3 and 5 take time and memory linear in the mesh (the
// welding and the table hash: expected linear). Step 4 takes, per view,
// 24 bytes a vertex, 21 a triangle, 4 a grid cell (about one cell per
// triangle) and 4 per cell that a triangle's screen box covers; its time is the
// sum over feature edges of the triangles met in the cells each one crosses:
// linear for a mesh of even triangles, and up to feature edges times triangles
// for long thin ones spanning the screen.
#ifndef VYXHLR_HIDDEN_LINES_H
#define VYXHLR_HIDDEN_LINES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VyxHLRMemoryManager.h"
#include "VyxHLRMeshReader.h"

// One edge of the welded mesh: its vertices (v0 < v1) and its faces, the
// second NoFace on a boundary.
struct VyxHLREdge {
  // The face index that marks a missing second face (a boundary edge).
  static constexpr std::uint32_t NoFace = 0xFFFFFFFFU;

  std::uint32_t v0;
  std::uint32_t v1;
  std::uint32_t face0;
  std::uint32_t face1;
};

// What a feature edge is for the view.
enum class VyxHLREdgeKind : std::uint8_t { Smooth, Boundary, Silhouette, Crease };

// One drawn piece of a feature edge: the parameter range [t0, t1] along the
// edge from v0 to v1, its screen end points, and whether it is hidden.
struct VyxHLRDrawnSegment {
  std::uint32_t edge;
  VyxHLREdgeKind kind;
  bool hidden;
  double t0;
  double t1;
  double x0;
  double y0;
  double x1;
  double y1;
};

// The view: the direction from the mesh towards the eye (any length but zero)
// and the crease angle in degrees (faces bending more are creases).
struct VyxHLRViewOptions {
  VyxHLRMeshPoint eye{1, 1, 1};
  double creaseDegrees = 30;
};

// Phase times in milliseconds, as the summary line prints them.
struct VyxHLRPhaseTimes {
  double read = 0;
  double weld = 0;
  double adjacency = 0;
  double classify = 0;
  double visibility = 0;
  double svg = 0;
  double write = 0;
};

// Everything one view gives.
//
// Tolerances, from the diagonal D of the mesh's bounding box: a point is in a
// triangle's projection when it lies within 1e-9 D of it (so an edge lying on
// a triangle's projected border is covered by it), and behind the triangle
// when it is more than 1e-9 D farther from the eye than the triangle's plane
// there (so a triangle never hides the points where it touches the edge);
// triangles seen edge-on hide nothing; visible or hidden pieces shorter than
// 1e-6 D on screen join their neighbours. Only an edge's own faces are left
// out of its test: triangles that share one of its vertices can hide it (the
// cube seen from a corner needs them).
struct VyxHLRDrawing {
  VyxHLRTriangleMesh mesh;  // welded
  std::vector<VyxHLREdge> edges;
  std::vector<VyxHLREdgeKind> kinds;  // per edge
  std::vector<VyxHLRDrawnSegment> segments;
  std::size_t boundaryEdges = 0;
  std::size_t creaseEdges = 0;
  std::size_t silhouetteEdges = 0;
  std::size_t visibleSegments = 0;
  std::size_t hiddenSegments = 0;
  // Feature edges whose projection is a point: nothing to draw.
  std::size_t endOnEdges = 0;
  // Screen axes (unit, perpendicular to the eye direction and to each other)
  // and the eye direction, unit.
  VyxHLRMeshPoint screenX{};
  VyxHLRMeshPoint screenY{};
  VyxHLRMeshPoint toEye{};
  // Sizes of the visibility search: grid cells, cell entries, and the
  // candidate triangles met, summed over feature edges.
  std::size_t gridCells = 0;
  std::size_t cellEntries = 0;
  std::uint64_t candidates = 0;
  VyxHLRPhaseTimes times;
};

// The integer key of the edge between vertices a and b (either order): the
// smaller index in the high word; the low word, which is all the table's
// integer hash looks at, mixes both.
std::int64_t VyxHLREdgeKey(std::uint32_t a, std::uint32_t b);

// Step 1: `welded` gets the mesh with equal points merged (in order of first
// use) and the triangles on them. False with `error` set for a degenerate
// triangle.
bool VyxHLRWeldVertices(const VyxHLRTriangleMesh& mesh, VyxHLRTriangleMesh& welded,
                        std::string& error);

// Step 2 on a welded mesh: `edges` in order of first use. False with `error`
// set for an edge of more than two faces. Raises the kernel's VyxError when
// the table cannot allocate.
bool VyxHLRBuildEdges(const VyxHLRTriangleMesh& mesh, std::vector<VyxHLREdge>& edges,
                      std::string& error);

// Steps 1 to 4. False with `error` set for an input error; a view direction
// of zero length or not finite, or a crease angle outside [0, 180], is one
// too. Raises the kernel's VyxError when the table or the arena cannot
// allocate; the arena is reset before the raise leaves, as after every view.
bool VyxHLRDrawHiddenLines(const VyxHLRTriangleMesh& mesh, const VyxHLRViewOptions& view,
                           VyxHLRMemoryManager& arena, VyxHLRDrawing& drawing, std::string& error);

// Step 5: the whole SVG document of the drawing.
std::string VyxHLRMakeSvg(const VyxHLRDrawing& drawing);

// The summary line (no newline): counts, then the phase times unless
// `withTimes` is false.
std::string VyxHLRSummaryLine(const VyxHLRDrawing& drawing, bool withTimes);

#endif  // VYXHLR_HIDDEN_LINES_H
