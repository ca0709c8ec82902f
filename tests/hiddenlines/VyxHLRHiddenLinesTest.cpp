// The hidden-line road on solids whose drawing is known: counts and pieces for
// cubes, boxes, a sphere and a torus, every piece checked against a ray cast
// over all triangles, the input errors, and the arena's temporaries given back
// after every view, also when the kernel refuses one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "VyxError.h"
#include "VyxHLRHiddenLines.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRMeshGenerators.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"
#include "VyxTestAllocator.h"

namespace {

double Dot(const VyxHLRMeshPoint& a, const VyxHLRMeshPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

VyxHLRDrawing Draw(const VyxHLRTriangleMesh& mesh, const VyxHLRMeshPoint& eye, double crease = 30) {
  VyxHLRMemoryManager arena("test view");
  VyxHLRDrawing drawing;
  std::string error;
  EXPECT_TRUE(VyxHLRDrawHiddenLines(mesh, {eye, crease}, arena, drawing, error)) << error;
  return drawing;
}

// The point at parameter t along edge e.
VyxHLRMeshPoint PointOf(const VyxHLRDrawing& drawing, std::uint32_t e, double t) {
  const VyxHLREdge& edge = drawing.edges[e];
  const VyxHLRMeshPoint& a = drawing.mesh.points[edge.v0];
  const VyxHLRMeshPoint& b = drawing.mesh.points[edge.v1];
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Independent of the grid and the intervals: whether a ray from `p` towards
// the eye meets a triangle other than the edge's own (on its border counts:
// a ray may pass between two triangles of a face) well in front of p.
bool RayHits(const VyxHLRDrawing& drawing, std::uint32_t e, const VyxHLRMeshPoint& p) {
  const double margin = 1e-7;
  for (std::size_t t = 0; t < drawing.mesh.triangles.size(); ++t) {
    if (t == drawing.edges[e].face0 || t == drawing.edges[e].face1) {
      continue;
    }
    const auto& tri = drawing.mesh.triangles[t];
    const VyxHLRMeshPoint& a = drawing.mesh.points[tri[0]];
    const VyxHLRMeshPoint& b = drawing.mesh.points[tri[1]];
    const VyxHLRMeshPoint& c = drawing.mesh.points[tri[2]];
    const VyxHLRMeshPoint ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const VyxHLRMeshPoint ac{c.x - a.x, c.y - a.y, c.z - a.z};
    const VyxHLRMeshPoint ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const VyxHLRMeshPoint& d = drawing.toEye;
    const auto cross = [](const VyxHLRMeshPoint& x, const VyxHLRMeshPoint& y) {
      return VyxHLRMeshPoint{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    };
    // p + s d = a + u ab + v ac (Moller and Trumbore).
    const VyxHLRMeshPoint pv = cross(d, ac);
    const double det = Dot(ab, pv);
    if (std::fabs(det) < 1e-12 * std::sqrt(Dot(ab, ab) * Dot(ac, ac))) {
      continue;  // seen edge-on
    }
    const VyxHLRMeshPoint qv = cross(ap, ab);
    const double u = Dot(ap, pv) / det;
    const double v = Dot(d, qv) / det;
    const double s = Dot(ac, qv) / det;
    if (s > margin && u > -margin && v > -margin && u + v < 1 + margin) {
      return true;
    }
  }
  return false;
}

// Every piece longer than a thousandth of the picture agrees with the ray
// cast at a quarter, half and three quarters of its length.
void ExpectPiecesMatchRays(const VyxHLRDrawing& drawing) {
  std::size_t checked = 0;
  for (const VyxHLRDrawnSegment& s : drawing.segments) {
    if (std::hypot(s.x1 - s.x0, s.y1 - s.y0) < 1e-3) {
      continue;
    }
    for (const double f : {0.25, 0.5, 0.75}) {
      const double t = s.t0 + (s.t1 - s.t0) * f;
      ASSERT_EQ(RayHits(drawing, s.edge, PointOf(drawing, s.edge, t)), s.hidden)
          << "edge " << s.edge << " at t " << t << " of piece [" << s.t0 << ", " << s.t1 << "]";
      ++checked;
    }
  }
  EXPECT_GT(checked, 0U);
}

// Pieces of one edge tile [0, 1] in order, alternating.
void ExpectPiecesTileEdges(const VyxHLRDrawing& drawing) {
  std::map<std::uint32_t, std::vector<VyxHLRDrawnSegment>> byEdge;
  for (const VyxHLRDrawnSegment& s : drawing.segments) {
    byEdge[s.edge].push_back(s);
  }
  for (const auto& entry : byEdge) {
    const auto& pieces = entry.second;
    EXPECT_EQ(pieces.front().t0, 0.0);
    EXPECT_EQ(pieces.back().t1, 1.0);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].t0, pieces[i - 1].t1);
      EXPECT_NE(pieces[i].hidden, pieces[i - 1].hidden);
    }
  }
}

struct KnownDrawing {
  const char* name = nullptr;
  VyxHLRTriangleMesh mesh;
  VyxHLRMeshPoint eye{};
  std::size_t crease = 0;
  std::size_t silhouette = 0;
  std::size_t visible = 0;
  std::size_t hidden = 0;
  std::size_t endOn = 0;
};

TEST(VyxHLRHiddenLines, KnownDrawings) {
  VyxHLRTriangleMesh twoBoxes = VyxHLRMakeBox({0, 0, 2}, {2, 2, 3});
  VyxHLRAppendMesh(twoBoxes, VyxHLRMakeBox({1, 1, 0}, {3, 3, 1}));
  const KnownDrawing cases[] = {
      // From a corner: the six outline edges and the three at the near
      // corner visible, the three at the far corner hidden (whose projection
      // meets the near corner's).
      {"cube from (1,1,1)", VyxHLRMakeCube(), {1, 1, 1}, 6, 6, 9, 3, 0},
      {"cube from (-1,1,-1)", VyxHLRMakeCube(), {-1, 1, -1}, 6, 6, 9, 3, 0},
      {"cube from (1,1.3,0.8)", VyxHLRMakeCube(), {1, 1.3, 0.8}, 6, 6, 9, 3, 0},
      {"cube, three points per triangle",
       VyxHLRMakeTriangleSoup(VyxHLRMakeCube()),
       {1, 1, 1},
       6,
       6,
       9,
       3,
       0},
      // Along an axis: the front face's four edges visible; the back face's
      // lie under them, hidden; the four along the view are points (creases:
      // both their faces are seen edge-on, so no fold).
      {"cube along +z", VyxHLRMakeCube(), {0, 0, 1}, 4, 8, 4, 4, 4},
      {"cube along -z", VyxHLRMakeCube(), {0, 0, -2}, 4, 8, 4, 4, 4},
      {"cube along +x", VyxHLRMakeCube(), {3, 0, 0}, 4, 8, 4, 4, 4},
      {"cube along -y", VyxHLRMakeCube(), {0, -1, 0}, 4, 8, 4, 4, 4},
      // The upper box hides the lower one's near quarter: two of the lower
      // box's top edges split in half, its bottom edges and the upper box's
      // bottom edges hidden.
      {"two boxes along +z", twoBoxes, {0, 0, 1}, 8, 16, 8, 10, 8},
      // Lengths whose squares overflow or underflow a double: the same
      // drawing at any scale, and for any length of the view direction.
      {"cube of side 1e100 from a corner",
       VyxHLRMakeBox({0, 0, 0}, {1e100, 1e100, 1e100}),
       {1, 1, 1},
       6,
       6,
       9,
       3,
       0},
      {"cube of side 1e-100 from a corner",
       VyxHLRMakeBox({0, 0, 0}, {1e-100, 1e-100, 1e-100}),
       {1, 1, 1},
       6,
       6,
       9,
       3,
       0},
      {"cube from (1e200,1e200,1e200)", VyxHLRMakeCube(), {1e200, 1e200, 1e200}, 6, 6, 9, 3, 0},
      {"cube from (1e-200,1e-200,1e-200)",
       VyxHLRMakeCube(),
       {1e-200, 1e-200, 1e-200},
       6,
       6,
       9,
       3,
       0},
  };
  for (const KnownDrawing& known : cases) {
    SCOPED_TRACE(known.name);
    const VyxHLRDrawing drawing = Draw(known.mesh, known.eye);
    EXPECT_EQ(drawing.boundaryEdges, 0U);
    EXPECT_EQ(drawing.creaseEdges, known.crease);
    EXPECT_EQ(drawing.silhouetteEdges, known.silhouette);
    EXPECT_EQ(drawing.visibleSegments, known.visible);
    EXPECT_EQ(drawing.hiddenSegments, known.hidden);
    EXPECT_EQ(drawing.endOnEdges, known.endOn);
    ExpectPiecesTileEdges(drawing);
  }
}

// Along +z, the visible pieces are exactly the top face's four edges, whole.
TEST(VyxHLRHiddenLines, CubeAlongAnAxisShowsOnlyItsFrontFace) {
  const VyxHLRDrawing drawing = Draw(VyxHLRMakeCube(), {0, 0, 1});
  for (const VyxHLRDrawnSegment& s : drawing.segments) {
    const VyxHLREdge& edge = drawing.edges[s.edge];
    const bool front = drawing.mesh.points[edge.v0].z == 1 && drawing.mesh.points[edge.v1].z == 1;
    EXPECT_EQ(s.hidden, !front) << "edge " << edge.v0 << "-" << edge.v1;
    EXPECT_EQ(s.t0, 0.0);
    EXPECT_EQ(s.t1, 1.0);
  }
}

// The lower box's top edges at x = 1 and y = 1 change at their middles, under
// the upper box's edges at y = 2 and x = 2.
TEST(VyxHLRHiddenLines, BoxBehindABoxIsSplitWhereItDisappears) {
  VyxHLRTriangleMesh mesh = VyxHLRMakeBox({0, 0, 2}, {2, 2, 3});
  VyxHLRAppendMesh(mesh, VyxHLRMakeBox({1, 1, 0}, {3, 3, 1}));
  const VyxHLRDrawing drawing = Draw(mesh, {0, 0, 1});
  std::size_t split = 0;
  for (const VyxHLRDrawnSegment& s : drawing.segments) {
    if (s.t0 > 0 || s.t1 < 1) {
      ++split;
      // Off by the inside tolerance at most: 1e-9 of the diagonal, along an edge
      // of a fifth of it.
      EXPECT_NEAR(s.t0 == 0 ? s.t1 : s.t0, 0.5, 5e-9);
      const VyxHLRMeshPoint middle = PointOf(drawing, s.edge, (s.t0 + s.t1) / 2);
      EXPECT_EQ(s.hidden, middle.x < 2 && middle.y < 2);
      EXPECT_EQ(middle.z, 1);
    }
  }
  EXPECT_EQ(split, 4U);
}

// Generic views of every solid: each piece agrees with a ray cast, pieces tile
// their edges.
TEST(VyxHLRHiddenLines, PiecesAgreeWithRayCasts) {
  VyxHLRTriangleMesh boxes = VyxHLRMakeBox({0, 0, 0}, {1, 1, 1});
  VyxHLRAppendMesh(boxes, VyxHLRMakeBox({0.4, 0.3, -2}, {1.8, 1.5, -0.5}));
  const struct {
    const char* name = nullptr;
    VyxHLRTriangleMesh mesh;
    VyxHLRMeshPoint eye{};
  } cases[] = {
      {"cube", VyxHLRMakeCube(), {0.3, -0.8, 0.5}},
      {"two boxes", boxes, {0.2, 0.3, 1}},
      {"two boxes, other side", boxes, {-0.3, -0.2, -1}},
      {"sphere", VyxHLRMakeSphere(1, 24, 12), {0.3, -0.5, 0.8}},
      {"torus, low", VyxHLRMakeTorus(2, 0.7, 48, 24), {0, -1, 0.35}},
      {"torus, steep", VyxHLRMakeTorus(2, 0.7, 40, 20), {0.4, -0.3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VyxHLRDrawing drawing = Draw(c.mesh, c.eye, 40);
    ExpectPiecesTileEdges(drawing);
    ExpectPiecesMatchRays(drawing);
  }
}

// The sphere's outline: every silhouette edge visible and whole, together one
// closed loop through distinct vertices, near the sphere's radius on screen.
TEST(VyxHLRHiddenLines, SphereSilhouetteIsOneVisibleLoop) {
  const std::uint32_t slices = 48;
  const std::uint32_t stacks = 24;
  const VyxHLRDrawing drawing = Draw(VyxHLRMakeSphere(2, slices, stacks), {0.3, -0.5, 0.8});
  EXPECT_EQ(drawing.creaseEdges, 0U);
  EXPECT_EQ(drawing.hiddenSegments, 0U);
  EXPECT_EQ(drawing.visibleSegments, drawing.silhouetteEdges);
  std::map<std::uint32_t, std::vector<std::uint32_t>> neighbours;
  for (const VyxHLRDrawnSegment& s : drawing.segments) {
    const VyxHLREdge& edge = drawing.edges[s.edge];
    neighbours[edge.v0].push_back(edge.v1);
    neighbours[edge.v1].push_back(edge.v0);
  }
  const double pi = 3.14159265358979323846;
  // A vertex lies on the sphere; a silhouette edge's ends within one step's
  // sag of the outline circle.
  const double inner = 2 * std::cos(pi / stacks) * std::cos(pi / slices);
  for (const auto& entry : neighbours) {
    EXPECT_EQ(entry.second.size(), 2U) << "vertex " << entry.first;
    const VyxHLRMeshPoint& p = drawing.mesh.points[entry.first];
    const double radius = std::hypot(Dot(p, drawing.screenX), Dot(p, drawing.screenY));
    EXPECT_LE(radius, 2 + 1e-12);
    EXPECT_GE(radius, inner);
  }
  // Walk the loop from one vertex: it returns having met every vertex.
  const std::uint32_t first = neighbours.begin()->first;
  std::uint32_t previous = first;
  std::uint32_t at = neighbours[first][0];
  std::size_t steps = 1;
  while (at != first && steps <= neighbours.size()) {
    const auto& next = neighbours[at];
    const std::uint32_t ahead = next[0] == previous ? next[1] : next[0];
    previous = at;
    at = ahead;
    ++steps;
  }
  EXPECT_EQ(at, first);
  EXPECT_EQ(steps, neighbours.size());
}

// A torus about z seen from -y: in the middle of the picture (|x| small) the
// hole shows the far tube's inner outline from high up, and from low down
// the near tube hides it; the outer outline and the near tube's inner one
// stay visible either way.
TEST(VyxHLRHiddenLines, TorusHoleShowsOrHidesItsFarSide) {
  const struct {
    double elevation;
    bool farInnerHidden;
  } cases[] = {{0.35, true}, {0.8, false}, {1.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elevation);
    const VyxHLRDrawing drawing = Draw(VyxHLRMakeTorus(2, 0.7, 64, 32), {0, -1, c.elevation});
    EXPECT_EQ(drawing.creaseEdges, 0U);
    std::size_t farInner = 0;
    std::size_t nearInner = 0;
    std::size_t outer = 0;
    for (const VyxHLRDrawnSegment& s : drawing.segments) {
      const VyxHLRMeshPoint middle = PointOf(drawing, s.edge, (s.t0 + s.t1) / 2);
      const double radius = std::hypot(middle.x, middle.y);
      if (radius > 2) {
        if (middle.z > 0) {  // the outer outline's upper half
          EXPECT_FALSE(s.hidden);
          ++outer;
        }
      } else if (std::fabs(middle.x) < 0.3) {
        EXPECT_EQ(s.hidden, middle.y > 0 && c.farInnerHidden) << "y " << middle.y;
        ++(middle.y > 0 ? farInner : nearInner);
      }
    }
    EXPECT_GT(outer, 0U);
    EXPECT_GT(farInner, 0U);
    EXPECT_GT(nearInner, 0U);
    ExpectPiecesMatchRays(drawing);
  }
}

TEST(VyxHLRHiddenLines, BoundaryAndCreaseFollowTheFaces) {
  // A box without its top face: the four top edges are boundaries.
  VyxHLRTriangleMesh open = VyxHLRMakeCube();
  open.triangles.erase(open.triangles.begin() + 2, open.triangles.begin() + 4);
  VyxHLRDrawing drawing = Draw(open, {0.2, 0.3, 1});
  EXPECT_EQ(drawing.boundaryEdges, 4U);
  // A crease angle above 90 degrees makes the cube's edges smooth; only its
  // outline remains.
  drawing = Draw(VyxHLRMakeCube(), {1, 1, 1}, 91);
  EXPECT_EQ(drawing.creaseEdges, 0U);
  EXPECT_EQ(drawing.silhouetteEdges, 6U);
  EXPECT_EQ(drawing.visibleSegments, 6U);
  EXPECT_EQ(drawing.hiddenSegments, 0U);
}

TEST(VyxHLRHiddenLines, WeldingMergesEqualPointsOnly) {
  VyxHLRTriangleMesh soup = VyxHLRMakeTriangleSoup(VyxHLRMakeCube());
  soup.points[0].x = -0.0;  // equal to +0
  VyxHLRTriangleMesh welded;
  std::string error;
  ASSERT_TRUE(VyxHLRWeldVertices(soup, welded, error)) << error;
  EXPECT_EQ(welded.points.size(), 8U);
  EXPECT_EQ(welded.triangles.size(), 12U);
  // Moved by the least amount, a point is a vertex of its own: the cube then
  // has a crack, two boundary loops' worth of edges around that corner.
  soup.points[0].y = std::nextafter(0.0, 1.0);
  ASSERT_TRUE(VyxHLRWeldVertices(soup, welded, error)) << error;
  EXPECT_EQ(welded.points.size(), 9U);
}

TEST(VyxHLRHiddenLines, EdgeKeysAreDistinctAndSymmetric) {
  std::set<std::int64_t> keys;
  const std::uint32_t indices[] = {0, 1, 2, 3, 97, 0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFEU};
  for (const std::uint32_t a : indices) {
    for (const std::uint32_t b : indices) {
      EXPECT_EQ(VyxHLREdgeKey(a, b), VyxHLREdgeKey(b, a));
      if (a < b) {
        EXPECT_TRUE(keys.insert(VyxHLREdgeKey(a, b)).second) << a << " " << b;
      }
    }
  }
  // The table's integer hash sees the low word only: edges from one vertex
  // must not all share it.
  std::set<std::uint32_t> low;
  for (std::uint32_t b = 1; b <= 64; ++b) {
    low.insert(static_cast<std::uint32_t>(VyxHLREdgeKey(0, b) & 0xFFFFFFFF));
    low.insert(static_cast<std::uint32_t>(VyxHLREdgeKey(b, 1000) & 0xFFFFFFFF));
  }
  EXPECT_EQ(low.size(), 128U);
}

TEST(VyxHLRHiddenLines, InputErrorsAreNamed) {
  VyxHLRTriangleMesh repeated = VyxHLRMakeCube();
  repeated.triangles[5] = {1, 2, 1};
  VyxHLRTriangleMesh collinear = VyxHLRMakeCube();
  collinear.points.push_back({0.5, 0, 0});
  collinear.triangles.push_back({0, 1, 8});
  VyxHLRTriangleMesh welded = VyxHLRMakeTriangleSoup(VyxHLRMakeCube());
  welded.points[1] = welded.points[0];  // two corners of triangle 0 weld into one
  VyxHLRTriangleMesh fin = VyxHLRMakeCube();
  fin.points.push_back({0.5, 0.5, 2});
  fin.triangles.push_back({4, 5, 8});  // a third face on the top edge 4-5
  VyxHLRTriangleMesh empty;
  const struct {
    const char* name;
    const VyxHLRTriangleMesh& mesh;
    VyxHLRMeshPoint eye;
    double crease;
    const char* message;
  } cases[] = {
      {"two equal corners", repeated, {1, 1, 1}, 30, "triangle 5 is degenerate"},
      {"corners on a line", collinear, {1, 1, 1}, 30, "triangle 12 is degenerate"},
      {"corners equal after welding", welded, {1, 1, 1}, 30, "triangle 0 is degenerate"},
      {"three faces on an edge",
       fin,
       {1, 1, 1},
       30,
       "the edge between vertices 4 and 5 is shared by more than two faces (2, 5, 12)"},
      {"no triangles", empty, {1, 1, 1}, 30, "the mesh has no triangles"},
      {"zero view", VyxHLRMakeCube(), {0, 0, 0}, 30, "the view direction"},
      {"view not finite", VyxHLRMakeCube(), {std::nan(""), 0, 1}, 30, "the view direction"},
      {"crease out of range", VyxHLRMakeCube(), {1, 1, 1}, 181, "the crease angle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VyxHLRMemoryManager arena;
    VyxHLRDrawing drawing;
    std::string error;
    EXPECT_FALSE(VyxHLRDrawHiddenLines(c.mesh, {c.eye, c.crease}, arena, drawing, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(drawing.segments.empty());
  }
}

// The committed bracket (examples/hiddenlines/data) still draws as recorded:
// the summary line without its times.
TEST(VyxHLRHiddenLines, BracketDrawsAsRecorded) {
  VyxHLRTriangleMesh mesh;
  std::string error;
  ASSERT_TRUE(VyxHLRReadMeshFile(VYXHLR_BRACKET_MESH, mesh, error)) << error;
  std::ifstream recorded(VYXHLR_BRACKET_SUMMARY);
  std::string expected;
  ASSERT_TRUE(std::getline(recorded, expected)) << VYXHLR_BRACKET_SUMMARY;
  EXPECT_EQ(VyxHLRSummaryLine(Draw(mesh, {1, 1, 1}), false), expected);
}

TEST(VyxHLRHiddenLines, SvgHoldsEveryPieceOnce) {
  const VyxHLRDrawing drawing = Draw(VyxHLRMakeCube(), {1, 1, 1});
  const std::string svg = VyxHLRMakeSvg(drawing);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  const std::size_t dashed = svg.find("stroke-dasharray");
  ASSERT_NE(dashed, std::string::npos);
  const std::size_t solid = svg.find("<path", dashed);
  ASSERT_NE(solid, std::string::npos);
  EXPECT_EQ(std::count(svg.begin() + static_cast<std::ptrdiff_t>(dashed),
                       svg.begin() + static_cast<std::ptrdiff_t>(solid), 'M'),
            3);
  EXPECT_EQ(std::count(svg.begin() + static_cast<std::ptrdiff_t>(solid), svg.end(), 'M'), 9);
}

class VyxHLRHiddenLinesArena : public VyxKernelTest {};

// Every temporary of a view comes from the arena, and all of them are given
// back when the view is done.
TEST_F(VyxHLRHiddenLinesArena, ViewTemporariesAreGivenBackAfterTheView) {
  VyxHLRMemoryManager arena("view");
  VyxHLRDrawing drawing;
  std::string error;
  const std::uint64_t before = VyxMathTestSupport::ArrayAllocationCount();
  ASSERT_TRUE(VyxHLRDrawHiddenLines(VyxHLRMakeTorus(2, 0.7, 24, 12), {{0, -1, 0.35}}, arena,
                                    drawing, error))
      << error;
  EXPECT_GT(VyxMathTestSupport::ArrayAllocationCount(), before);
  EXPECT_EQ(VyxMathTestSupport::LiveArrayCount(), 0U);
}

// The kernel refuses each of the view's buffers in turn: the raise leaves the
// call, nothing stays live, and the same arena then draws the same picture.
TEST_F(VyxHLRHiddenLinesArena, RefusedBufferLeavesNothingAndTheArenaWorksOn) {
  const VyxHLRTriangleMesh mesh = VyxHLRMakeTorus(2, 0.7, 24, 12);
  VyxHLRMemoryManager arena("view");
  VyxHLRDrawing reference;
  std::string error;
  const std::uint64_t before = VyxMathTestSupport::ArrayAllocationCount();
  ASSERT_TRUE(VyxHLRDrawHiddenLines(mesh, {{0, -1, 0.35}}, arena, reference, error));
  const std::uint64_t buffers = VyxMathTestSupport::ArrayAllocationCount() - before;
  ASSERT_GE(buffers, 5U);
  for (std::uint64_t refused = 1; refused <= buffers; ++refused) {
    SCOPED_TRACE(refused);
    VyxHLRDrawing drawing;
    VyxMathTestSupport::FailNthArrayAllocation(refused);
    try {
      VyxHLRDrawHiddenLines(mesh, {{0, -1, 0.35}}, arena, drawing, error);
      ADD_FAILURE() << "no raise";
    } catch (const VyxError& raised) {
      EXPECT_EQ(raised.GetLine(), 184);
    }
    VyxMathTestSupport::FailNthArrayAllocation(0);
    EXPECT_EQ(VyxMathTestSupport::LiveArrayCount(), 0U);
    ASSERT_TRUE(VyxHLRDrawHiddenLines(mesh, {{0, -1, 0.35}}, arena, drawing, error));
    EXPECT_EQ(VyxHLRSummaryLine(drawing, false), VyxHLRSummaryLine(reference, false));
  }
}

// Each allocation of the edge step refused in turn (the table's own through
// the replaced operator new, where it reaches the module): the step leaves by
// the kernel's raise or std::bad_alloc with nothing left allocated, and then
// builds the same edges.
TEST_F(VyxHLRHiddenLinesArena, EdgeStepUnderRefusedAllocationsLeavesNothing) {
  const VyxHLRTriangleMesh mesh = VyxHLRMakeTorus(2, 0.7, 16, 8);
  std::string error;
  std::size_t edgeCount = 0;
  std::uint64_t allocations = 0;
  {
    const VyxTestAllocator::Scope scope;
    std::vector<VyxHLREdge> edges;
    ASSERT_TRUE(VyxHLRBuildEdges(mesh, edges, error)) << error;
    edgeCount = edges.size();
    allocations = scope.Delta().singleAllocations + scope.Delta().arrayAllocations;
  }
  ASSERT_EQ(edgeCount, 384U);
  ASSERT_GE(allocations, 1U);  // the edge records; on Windows the table's are unseen
  std::uint64_t kernelRaises = 0;
  for (std::uint64_t refused = 1; refused <= allocations; ++refused) {
    SCOPED_TRACE(refused);
    const VyxTestAllocator::Scope scope;
    bool raised = false;
    try {
      std::vector<VyxHLREdge> edges;
      VyxTestAllocator::FailNth(refused);
      VyxHLRBuildEdges(mesh, edges, error);
    } catch (const VyxError&) {
      raised = true;
      ++kernelRaises;
    } catch (const std::bad_alloc&) {
      raised = true;
    }
    VyxTestAllocator::CancelFaults();
    EXPECT_TRUE(raised);
    EXPECT_EQ(scope.Delta().liveAllocations, 0);
    std::vector<VyxHLREdge> edges;
    ASSERT_TRUE(VyxHLRBuildEdges(mesh, edges, error));
    EXPECT_EQ(edges.size(), edgeCount);
  }
#if !defined(_WIN32)
  // Natively the table's allocations are refused too: its blocks and bucket
  // arrays raise the kernel's error.
  EXPECT_GE(kernelRaises, 2U);
#endif
}

}  // namespace
