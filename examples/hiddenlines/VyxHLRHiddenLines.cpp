// The hidden-line road: welding, the edge table, classification, visibility
// and the SVG text. VyxHLRHiddenLines.h states the method and its tolerances.
#include "VyxHLRHiddenLines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "VyxHLRObjectLinker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so that a phase shorter than one still shows. The steady clock does not
// jump when the system time is set.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Relative tolerances, times the diagonal of the mesh's bounding box.
constexpr double insideTolerance = 1e-9;  // how near a triangle's projection counts as in it
constexpr double depthTolerance = 1e-9;   // how far behind a triangle's plane counts as behind
// Also the screen length up to which an edge counts as seen end-on, and the widest gap between two
// hidden intervals that closes up.
constexpr double pieceTolerance = 1e-6;   // shortest visible or hidden piece drawn
// A triangle whose projected area is at most this fraction of its area is seen
// edge-on and hides nothing.
constexpr double edgeOnRatio = 1e-9;
// A triangle whose area is at most this fraction of the product of two of its
// sides has its corners on one line.
constexpr double collinearRatio = 1e-12;

VyxHLRMeshPoint Sub(const VyxHLRMeshPoint& a, const VyxHLRMeshPoint& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const VyxHLRMeshPoint& a, const VyxHLRMeshPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Its length is twice the area of the triangle that a and b span, which the edge-on and collinear
// tests rely on.
VyxHLRMeshPoint Cross(const VyxHLRMeshPoint& a, const VyxHLRMeshPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Lengths by hypot, not the root of a sum of squares, which overflows for
// coordinates beyond about 1e154 and underflows below about 1e-154.
double Norm(const VyxHLRMeshPoint& a) {
  return std::hypot(a.x, a.y, a.z);
}
VyxHLRMeshPoint Scale(const VyxHLRMeshPoint& a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}

// The welding key: the coordinates' bit patterns, -0 taken as +0.
struct PointBits {
  std::uint64_t x;
  std::uint64_t y;
  std::uint64_t z;
  // Exact equality of bits: points that differ in the last binary digit stay two vertices, as
  // welding applies no distance tolerance.
  bool operator==(const PointBits& other) const {
    return x == other.x && y == other.y && z == other.z;
  }
};

// 0.0 and -0.0 compare equal but differ in the sign bit. Without the fold, two corners at the same
// place could become two vertices, and the edge between their faces would look like two boundary
// edges.
std::uint64_t Bits(double value) {
  const double folded = value == 0 ? 0.0 : value;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &folded, sizeof bits);
  return bits;
}

// Takes the coordinates in one after the other, with a multiplication between, so that their order
// counts and not just their values. The shifts bring high bits down, since the product alone
// leaves the low bits poorly mixed.
struct PointBitsHash {
  std::size_t operator()(const PointBits& p) const {
    std::uint64_t h = p.x * 0x9E3779B97F4A7C15ULL;
    h = (h ^ (h >> 29U) ^ p.y) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 31U) ^ p.z) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 32U));
  }
};

// The corner opposite the edge: for triangle {4, 7, 9} and edge 4-9 it is 7. The edge must belong
// to the triangle, or the first corner off the edge is returned without notice.
std::uint32_t ThirdCorner(const std::array<std::uint32_t, 3>& triangle, const VyxHLREdge& edge) {
  for (const std::uint32_t corner : triangle) {
    if (corner != edge.v0 && corner != edge.v1) {
      return corner;
    }
  }
  return triangle[0];  // not reached: a welded triangle has three distinct corners
}

// Gives every buffer of the view back when the view ends, also by a raise.
class ViewArena {
public:
  // Keeps a reference, so the arena must outlive this object. The reset at the end covers the
  // whole arena: buffers the caller took from it before the view go back too.
  explicit ViewArena(VyxHLRMemoryManager& arena) : _Arena(arena) {}
  ~ViewArena() { _Arena.Reset(); }
  ViewArena(const ViewArena&) = delete;
  ViewArena& operator=(const ViewArena&) = delete;

  // Raw storage for count objects: no constructor or destructor runs, so T must be a plain type.
  // The contents are not set here, and whoever takes a buffer has to write an element before
  // reading it.
  template <typename T>
  T* Give(std::size_t count) {
    return static_cast<T*>(_Arena.GiveBuffer(static_cast<std::uint64_t>(count) * sizeof(T)));
  }

private:
  VyxHLRMemoryManager& _Arena;  ///< the caller's arena, reset when the view ends
};

// A projected vertex: screen x and y, and the depth towards the eye.
struct Projected {
  double x;
  double y;
  // Larger is nearer to the eye, since it is the dot product with the direction to the eye.
  double z;
};

// Narrows [lo, hi] to where f0 + (f1 - f0) t >= 0.
void Clip(double f0, double f1, double& lo, double& hi) {
  // f0 and f1 are the values of a linear function at t = 0 and t = 1. Both not negative: the whole
  // segment qualifies and the interval stays as it is.
  if (f0 >= 0 && f1 >= 0) {
    return;
  }
  if (f0 < 0 && f1 < 0) {
    // Below any lo, which starts at 0 and only grows, so the interval is empty and later clips
    // cannot reopen it.
    hi = -1;
    return;
  }
  // The signs differ here, so the divisor is not zero. With f0 = -1 and f1 = 3, t = 0.25 and the
  // part from 0.25 on is kept; with f0 = 3 and f1 = -1, t = 0.75 and the part up to 0.75 is kept.
  const double t = f0 / (f0 - f1);
  if (f0 < 0) {
    lo = std::max(lo, t);
  } else {
    hi = std::min(hi, t);
  }
}

double Cross2(double ax, double ay, double bx, double by) {
  return ax * by - ay * bx;
}

// The parameter interval of the segment p0-p1 that triangle abc hides: its
// points within `inside` of the triangle's projection and more than `depth`
// behind its plane. False when it hides nothing.
bool HiddenInterval(Projected a, Projected b, Projected c, const Projected& p0, const Projected& p1,
                    double inside, double depth, double& lo, double& hi) {
  // Twice the signed area on the screen. Swapping two corners makes the triangle counterclockwise,
  // so that its interior lies on the positive side of all three sides. It must not be zero, as the
  // plane's slopes are divided by it; the caller leaves out edge-on triangles.
  double area2 = Cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  if (area2 < 0) {
    std::swap(b, c);
    area2 = -area2;
  }
  lo = 0;
  hi = 1;
  const Projected corners[3] = {a, b, c};
  // A convex shape cuts a line in one interval, so clipping against the three sides in turn is
  // enough. The loop ends early once nothing is left.
  for (int i = 0; i < 3 && hi > lo; ++i) {
    const Projected& u = corners[i];
    const Projected& w = corners[(i + 1) % 3];
    const double dx = w.x - u.x;
    const double dy = w.y - u.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The cross product over the side's length is the signed distance from the side's line, which
    // puts it in the same unit as the tolerance added to it. Adding it moves each side outwards.
    Clip(Cross2(dx, dy, p0.x - u.x, p0.y - u.y) / length + inside,
         Cross2(dx, dy, p1.x - u.x, p1.y - u.y) / length + inside, lo, hi);
  }
  if (hi <= lo) {
    return false;
  }
  // The triangle's plane as depth over the screen: z = a.z + gx (x - a.x) + gy (y - a.y).
  const double bx = b.x - a.x;
  const double by = b.y - a.y;
  const double cx = c.x - a.x;
  const double cy = c.y - a.y;
  // The slopes solve the plane through the three corners by Cramer's rule. For a = (0, 0, 0), b =
  // (1, 0, 2), c = (0, 1, 3), area2 is 1, gx = 2 and gy = 3, so the plane is z = 2x + 3y.
  const double gx = ((b.z - a.z) * cy - by * (c.z - a.z)) / area2;
  const double gy = (bx * (c.z - a.z) - (b.z - a.z) * cx) / area2;
  // Positive where the plane is nearer to the eye than the point by more than the depth tolerance.
  // Subtracting it keeps a triangle that merely touches the segment, or lies in one plane with it,
  // from hiding it by rounding. The value is linear along the segment, so its two ends suffice for
  // Clip.
  const auto inFront = [&](const Projected& p) {
    return a.z + gx * (p.x - a.x) + gy * (p.y - a.y) - p.z - depth;
  };
  Clip(inFront(p0), inFront(p1), lo, hi);
  return hi > lo;
}

// Part of an edge as parameters, 0 at its first vertex v0 and 1 at v1.
struct Interval {
  double lo;
  double hi;
};

// The screen grid: cell (column, row) holds the triangles whose screen box,
// widened by the inside tolerance, meets it.
struct Grid {
  double minX = 0;
  double minY = 0;
  double cell = 1;
  std::uint32_t columns = 1;
  std::uint32_t rows = 1;
  // Cell k owns items[starts[k]] up to, but without, items[starts[k + 1]]. The extra last offset
  // gives the last cell its end.
  std::uint32_t* starts = nullptr;  // columns * rows + 1 offsets into items
  std::uint32_t* items = nullptr;   // triangle indices, cell after cell

  std::uint32_t Column(double x) const { return Clamp((x - minX) / cell, columns); }
  std::uint32_t Row(double y) const { return Clamp((y - minY) / cell, rows); }
  // Positions off the grid go to the border cells: with 4 columns, -2.5 gives 0, 2.7 gives 2 and 9
  // gives 3. The limits are compared as doubles before the cast, because casting a double out of
  // the integer's range is undefined. The negated test also sends a NaN to 0.
  static std::uint32_t Clamp(double index, std::uint32_t count) {
    if (!(index > 0)) {
      return 0;
    }
    if (index >= static_cast<double>(count - 1)) {
      return count - 1;
    }
    return static_cast<std::uint32_t>(index);
  }
};

// Compares the triangle's area on the screen with its area in space, both doubled, so the factor
// cancels. The projected array must be indexed like mesh.points. A triangle that passes has a
// screen area above zero, hence three distinct corners there, and HiddenInterval can divide by its
// sides and area.
bool EdgeOn(const VyxHLRTriangleMesh& mesh, const Projected* projected, std::uint32_t t) {
  const auto& tri = mesh.triangles[t];
  const Projected& a = projected[tri[0]];
  const Projected& b = projected[tri[1]];
  const Projected& c = projected[tri[2]];
  const double screen = std::fabs(Cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y));
  const VyxHLRMeshPoint& pa = mesh.points[tri[0]];
  const double full = Norm(Cross(Sub(mesh.points[tri[1]], pa), Sub(mesh.points[tri[2]], pa)));
  return screen <= edgeOnRatio * full;
}

// Total cell entries of the grid with `cells` cells along the screen's longer
// side.
std::uint64_t CountEntries(const VyxHLRTriangleMesh& mesh, const Projected* projected,
                           const std::uint8_t* hides, Grid& grid, double minX, double minY,
                           double spanX, double spanY, std::uint32_t cells, double inside) {
  // The grid is laid out here as a side effect, so after several calls it has the layout of the
  // last one. A span of 10 by 4 with 5 cells gives cells of size 2, in 5 columns and 2 rows.
  grid.minX = minX;
  grid.minY = minY;
  grid.cell = std::max(spanX, spanY) / cells;
  // At least one column, even for a very narrow span, and no more than asked for when rounding
  // lifts the quotient just above a whole number.
  grid.columns = std::max<std::uint32_t>(
      1, std::min(cells, static_cast<std::uint32_t>(std::ceil(spanX / grid.cell))));
  grid.rows = std::max<std::uint32_t>(
      1, std::min(cells, static_cast<std::uint32_t>(std::ceil(spanY / grid.cell))));
  std::uint64_t total = 0;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    if (hides[t] == 0) {
      continue;
    }
    const auto& tri = mesh.triangles[t];
    const Projected& a = projected[tri[0]];
    const Projected& b = projected[tri[1]];
    const Projected& c = projected[tri[2]];
    // The same widened box as the one used to fill the cells later. The two must agree exactly, or
    // the items buffer, sized from this total, would be too small or partly unwritten.
    const std::uint64_t columns = grid.Column(std::max({a.x, b.x, c.x}) + inside) -
                                  grid.Column(std::min({a.x, b.x, c.x}) - inside) + 1;
    const std::uint64_t rows = grid.Row(std::max({a.y, b.y, c.y}) + inside) -
                               grid.Row(std::min({a.y, b.y, c.y}) - inside) + 1;
    total += columns * rows;
  }
  return total;
}

// Visits the triangles of the cells that a segment, widened by the margin, passes through, row by
// row. A triangle listed in several of these cells is visited once for each, so the visitor has to
// drop repeats.
template <typename Visit>
void ForEachCell(const Grid& grid, double x0, double y0, double x1, double y1, double margin,
                 Visit visit) {
  const std::uint32_t rowLo = grid.Row(std::min(y0, y1) - margin);
  const std::uint32_t rowHi = grid.Row(std::max(y0, y1) + margin);
  for (std::uint32_t row = rowLo; row <= rowHi; ++row) {
    // The part of the segment within this row's band, widened by the margin;
    // the first and last rows reach beyond the grid, as Row clamps.
    double tLo = 0;
    double tHi = 1;
    const double dy = y1 - y0;
    // A horizontal segment lies in its rows over its whole length and keeps 0 to 1; the division
    // below would fail for it.
    if (dy != 0) {
      const double infinity = std::numeric_limits<double>::infinity();
      const double bandLo = row == 0 ? -infinity : grid.minY + grid.cell * row - margin;
      const double bandHi =
          row + 1 == grid.rows ? infinity : grid.minY + grid.cell * (row + 1) + margin;
      double ta = (bandLo - y0) / dy;
      double tb = (bandHi - y0) / dy;
      // A segment that runs downwards meets the band's upper border first.
      if (ta > tb) {
        std::swap(ta, tb);
      }
      tLo = std::max(tLo, ta);
      tHi = std::min(tHi, tb);
    }
    tLo = std::max(0.0, tLo);
    tHi = std::min(1.0, tHi);
    if (tHi < tLo) {
      continue;
    }
    const double xa = x0 + (x1 - x0) * tLo;
    const double xb = x0 + (x1 - x0) * tHi;
    // The columns are taken from the part of the segment inside this row, so a long diagonal
    // visits a thin strip of cells and not its whole bounding box.
    const std::uint32_t colLo = grid.Column(std::min(xa, xb) - margin);
    const std::uint32_t colHi = grid.Column(std::max(xa, xb) + margin);
    for (std::uint32_t column = colLo; column <= colHi; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row) * grid.columns + column;
      for (std::uint32_t i = grid.starts[cell]; i < grid.starts[cell + 1]; ++i) {
        visit(grid.items[i]);
      }
    }
  }
}

// Fixed notation with two decimals, 12.5 becoming 12.50. to_chars ignores the locale, so the
// decimal separator stays a point, as SVG needs.
void AppendNumber(std::string& text, double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  text.append(buffer, result.ptr);
}

// The largest 64-bit value has 20 digits and fits the buffer.
void AppendCount(std::string& text, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

}  // namespace

// One key for both directions: (7, 3) and (3, 7) give the same, so two faces that run along their
// common edge in opposite ways find one record. Different pairs get different keys, since the pair
// can be recovered. For 0 and 5 the key is 5; for 1 and 2 the high word is 1 and the low word
// 0x9E3779B3.
std::int64_t VyxHLREdgeKey(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t lo = std::min(a, b);
  const std::uint32_t hi = std::max(a, b);
  // Invertible: the high word gives lo, and then the low word gives hi.
  const std::uint32_t low = hi ^ (lo * 0x9E3779B1U);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(lo) << 32U) | low);
}

// Triangles keep their order and number, so a face index means the same in both meshes. Vertices
// are numbered by first use, and points that no triangle names drop out. On failure welded is left
// empty and error is set. The two meshes must be different objects, as welded is cleared before
// mesh is read.
bool VyxHLRWeldVertices(const VyxHLRTriangleMesh& mesh, VyxHLRTriangleMesh& welded,
                        std::string& error) {
  welded.points.clear();
  welded.triangles.clear();
  // Face indices, edge counts and the view's stamps (edges + 1) fit 32 bits,
  // and the table's records in use an int.
  if (mesh.triangles.size() > (std::size_t{1} << 29U)) {
    error = "too many triangles: " + std::to_string(mesh.triangles.size());
    return false;
  }
  // The vertex each input point became, with NoFace for one not met yet, so that a point shared by
  // many triangles is hashed once.
  std::vector<std::uint32_t> merged(mesh.points.size(), VyxHLREdge::NoFace);
  std::unordered_map<PointBits, std::uint32_t, PointBitsHash> index;
  index.reserve(std::min(mesh.points.size(), 3 * mesh.triangles.size()));
  welded.triangles.reserve(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    std::array<std::uint32_t, 3> triangle{};
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const std::uint32_t point = mesh.triangles[t][corner];
      // Checked before the number is used as an index into merged or the points.
      if (point >= mesh.points.size()) {
        error = "triangle " + std::to_string(t) + " names point " + std::to_string(point) + " of " +
                std::to_string(mesh.points.size());
        welded = VyxHLRTriangleMesh();
        return false;
      }
      if (merged[point] == VyxHLREdge::NoFace) {
        const VyxHLRMeshPoint& p = mesh.points[point];
        // Offers the next free vertex number. If the same coordinates are known already, emplace
        // changes nothing and hands back the earlier entry, whose number is then used. The number
        // is right only while the point has not been appended yet.
        const auto inserted = index.emplace(PointBits{Bits(p.x), Bits(p.y), Bits(p.z)},
                                            static_cast<std::uint32_t>(welded.points.size()));
        if (inserted.second) {
          welded.points.push_back(p);
        }
        merged[point] = inserted.first->second;
      }
      triangle[corner] = merged[point];
    }
    // A reference into the vector, taken after all three corners are in place, because appending a
    // point may move the storage.
    const VyxHLRMeshPoint& a = welded.points[triangle[0]];
    const VyxHLRMeshPoint ab = Sub(welded.points[triangle[1]], a);
    const VyxHLRMeshPoint ac = Sub(welded.points[triangle[2]], a);
    // The test is written as not greater, so that NaN coordinates are turned away as well. Corners
    // at 0, 1 and 2 on the x axis give a cross product of 0, which is not above 2e-12. Later steps
    // divide by edge lengths and by a corner's distance from an edge, and rely on this rejection.
    if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2] ||
        !(Norm(Cross(ab, ac)) > collinearRatio * Norm(ab) * Norm(ac))) {
      error = "triangle " + std::to_string(t) + " is degenerate: its corners (vertices " +
              std::to_string(triangle[0]) + ", " + std::to_string(triangle[1]) + ", " +
              std::to_string(triangle[2]) + " after welding) lie on one line";
      welded = VyxHLRTriangleMesh();
      return false;
    }
    welded.triangles.push_back(triangle);
  }
  return true;
}

// Faces are matched by vertex number, so the mesh must be welded first. Triangles {0, 1, 2} and
// {2, 1, 3} give five records: 2-1 finds the record of 1-2 and enters face 1 as its second face,
// while the other four keep NoFace there. A third face on an edge is an error and leaves edges
// empty.
bool VyxHLRBuildEdges(const VyxHLRTriangleMesh& mesh, std::vector<VyxHLREdge>& edges,
                      std::string& error) {
  edges.clear();
  // The table holds the records' addresses: reserved whole, they never move.
  edges.reserve(3 * mesh.triangles.size());
  // About 1.5 edges a triangle in a closed mesh; five records a bucket before
  // the table grows.
  const std::size_t expected = 3 * mesh.triangles.size() / 2;
  // A million triangles give 1500000 expected edges and 375000 buckets; ten triangles give 3,
  // raised to 97. The upper limit keeps the value within an int.
  const int size = static_cast<int>(std::clamp<std::size_t>(expected / 4, 97, 100000000));
  VyxHLRObjectLinker table(size, 0);  // integer keys
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& triangle = mesh.triangles[t];
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const std::uint32_t a = triangle[corner];
      // The remainder closes the loop: corners 0-1, 1-2 and 2-0.
      const std::uint32_t b = triangle[(corner + 1) % 3];
      const std::int64_t key = VyxHLREdgeKey(a, b);
      auto* edge = static_cast<VyxHLREdge*>(table.RetrieveObject(key));
      if (edge == nullptr) {
        edges.push_back(
            {std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(t), VyxHLREdge::NoFace});
        table.Associate(key, &edges.back());
      } else if (edge->face1 == VyxHLREdge::NoFace) {
        edge->face1 = static_cast<std::uint32_t>(t);
      } else {
        error = "the edge between vertices " + std::to_string(edge->v0) + " and " +
                std::to_string(edge->v1) + " is shared by more than two faces (" +
                std::to_string(edge->face0) + ", " + std::to_string(edge->face1) + ", " +
                std::to_string(t) + ")";
        edges.clear();
        return false;
      }
    }
  }
  return true;
}

// Runs weld, edge table, classification and visibility in this order, each on the result of the
// one before. On failure it returns false with error set, and drawing may hold the results of the
// phases already done. The mesh passed in must not be drawing's own, which is emptied at the
// start.
bool VyxHLRDrawHiddenLines(const VyxHLRTriangleMesh& mesh, const VyxHLRViewOptions& view,
                           VyxHLRMemoryManager& arena, VyxHLRDrawing& drawing, std::string& error) {
  // Reading is timed by the caller before this call, so that one time survives the reset of the
  // drawing.
  const VyxHLRPhaseTimes outside = drawing.times;
  drawing = VyxHLRDrawing();
  drawing.times.read = outside.read;
  // Just the direction of the eye counts; its length is divided out below.
  const double eyeLength = Norm(view.eye);
  if (!std::isfinite(eyeLength) || !(eyeLength > 0)) {
    error = "the view direction must be finite and not zero";
    return false;
  }
  // Written as a negated range so that a NaN is refused too.
  if (!(view.creaseDegrees >= 0 && view.creaseDegrees <= 180)) {
    error = "the crease angle must lie between 0 and 180 degrees";
    return false;
  }

  auto start = Clock::now();
  if (!VyxHLRWeldVertices(mesh, drawing.mesh, error)) {
    return false;
  }
  drawing.times.weld = MillisecondsSince(start);
  const VyxHLRTriangleMesh& welded = drawing.mesh;
  // Must come before the visibility phase, which starts its bounding box from the first vertex.
  if (welded.triangles.empty()) {
    error = "the mesh has no triangles";
    return false;
  }

  start = Clock::now();
  if (!VyxHLRBuildEdges(welded, drawing.edges, error)) {
    return false;
  }
  drawing.times.adjacency = MillisecondsSince(start);

  // Screen axes: x across, y up, the eye along x cross y.
  start = Clock::now();
  const VyxHLRMeshPoint toEye = Scale(view.eye, 1 / eyeLength);
  // The up vector must not be nearly parallel to the view, or the cross product below shrinks
  // towards zero and cannot be normalised. Seen from (0, 0, 5) y is taken as up, and the screen
  // axes become x = (1, 0, 0) and y = (0, 1, 0).
  const VyxHLRMeshPoint up =
      std::fabs(toEye.z) < 0.9 ? VyxHLRMeshPoint{0, 0, 1} : VyxHLRMeshPoint{0, 1, 0};
  VyxHLRMeshPoint screenX = Cross(up, toEye);
  screenX = Scale(screenX, 1 / Norm(screenX));
  // Already of unit length, as both factors are unit vectors at right angles.
  const VyxHLRMeshPoint screenY = Cross(toEye, screenX);
  // Kept in the drawing because the SVG text projects the vertices again for its extent.
  drawing.screenX = screenX;
  drawing.screenY = screenY;
  drawing.toEye = toEye;

  const double cosCrease = std::cos(view.creaseDegrees * 3.14159265358979323846 / 180);
  drawing.kinds.assign(drawing.edges.size(), VyxHLREdgeKind::Smooth);
  for (std::size_t e = 0; e < drawing.edges.size(); ++e) {
    const VyxHLREdge& edge = drawing.edges[e];
    // Handled first: with no second face there is no third corner to look up, and NoFace is no
    // valid index. A silhouette is tested next, so an edge that is also sharp counts as a
    // silhouette and not as a crease.
    if (edge.face1 == VyxHLREdge::NoFace) {
      drawing.kinds[e] = VyxHLREdgeKind::Boundary;
      ++drawing.boundaryEdges;
      continue;
    }
    const VyxHLRMeshPoint& a = welded.points[edge.v0];
    const VyxHLRMeshPoint ab = Sub(welded.points[edge.v1], a);
    const VyxHLRMeshPoint ac0 =
        Sub(welded.points[ThirdCorner(welded.triangles[edge.face0], edge)], a);
    const VyxHLRMeshPoint ac1 =
        Sub(welded.points[ThirdCorner(welded.triangles[edge.face1], edge)], a);
    // Silhouette: the third corners on the same side of the projected edge;
    // one face seen edge-on (its corner on the line) counts, both do not.
    const double ex = Dot(ab, screenX);
    const double ey = Dot(ab, screenY);
    const auto side = [&](const VyxHLRMeshPoint& ac) {
      const double cx = Dot(ac, screenX);
      const double cy = Dot(ac, screenY);
      const double s = Cross2(ex, ey, cx, cy);
      const double scale = std::hypot(ex, ey) * std::hypot(cx, cy);
      // The limit is relative to both lengths, so it bounds the sine of the angle and does not
      // depend on the mesh's size. For an edge seen end-on ex and ey are 0, and both faces give 0.
      return std::fabs(s) <= collinearRatio * scale ? 0 : (s > 0 ? 1 : -1);
    };
    const int s0 = side(ac0);
    const int s1 = side(ac1);
    // Sides 1 and 1 make a silhouette, as do 0 and 1; 1 and -1, or 0 and 0, do not.
    if (s0 * s1 > 0 || (s0 == 0) != (s1 == 0)) {
      drawing.kinds[e] = VyxHLREdgeKind::Silhouette;
      ++drawing.silhouetteEdges;
      continue;
    }
    // Crease: the angle between the two half-planes at the edge, from the
    // third corners' offsets across the edge (no face orientation needed);
    // 180 degrees is flat.
    const VyxHLRMeshPoint d = Scale(ab, 1 / Norm(ab));
    // Taking away the part along the edge leaves the offset at right angles to it. It is not zero,
    // because welding refused triangles with their corners on one line.
    const VyxHLRMeshPoint p0 = Sub(ac0, Scale(d, Dot(ac0, d)));
    const VyxHLRMeshPoint p1 = Sub(ac1, Scale(d, Dot(ac1, d)));
    const double cosOpening = Dot(p0, p1) / (Norm(p0) * Norm(p1));
    // True when the opening is less than 180 degrees minus the crease angle. At 30 degrees the
    // limit is -0.866: a cube's edge, opening 90 degrees with cosine 0, is a crease, while an
    // opening of 170 degrees, cosine -0.985, stays smooth.
    if (cosOpening > -cosCrease) {
      drawing.kinds[e] = VyxHLREdgeKind::Crease;
      ++drawing.creaseEdges;
    }
  }
  drawing.times.classify = MillisecondsSince(start);

  start = Clock::now();
  {
    // Owns all the buffers below, including the two the grid points to. They end with this block,
    // so whatever the drawing keeps is copied into its own vectors.
    ViewArena scratch(arena);
    const std::size_t vertexCount = welded.points.size();
    const std::size_t triangleCount = welded.triangles.size();
    auto* projected = scratch.Give<Projected>(vertexCount);
    VyxHLRMeshPoint lo = welded.points[0];
    VyxHLRMeshPoint hi = lo;
    double minX = std::numeric_limits<double>::max();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (std::size_t v = 0; v < vertexCount; ++v) {
      const VyxHLRMeshPoint& p = welded.points[v];
      projected[v] = {Dot(p, screenX), Dot(p, screenY), Dot(p, toEye)};
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      minX = std::min(minX, projected[v].x);
      minY = std::min(minY, projected[v].y);
      maxX = std::max(maxX, projected[v].x);
      maxY = std::max(maxY, projected[v].y);
    }
    // Above zero, since there is at least one triangle that is not degenerate. It scales the three
    // tolerances, so the result does not depend on the unit of the coordinates.
    const double diagonal = Norm(Sub(hi, lo));
    const double inside = insideTolerance * diagonal;
    const double depth = depthTolerance * diagonal;
    const double piece = pieceTolerance * diagonal;

    // Which triangles can hide anything: those not seen edge-on.
    auto* hides = scratch.Give<std::uint8_t>(triangleCount);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
      hides[t] = EdgeOn(welded, projected, t) ? 0 : 1;
    }

    // About one cell a triangle; coarser while the triangles' boxes would
    // cover more than 32 cells each on average.
    Grid grid;
    // A flat mesh seen along its plane has no extent in one direction; the small floor keeps the
    // span above zero.
    const double spanX = std::max(maxX - minX, diagonal * 1e-12);
    const double spanY = std::max(maxY - minY, diagonal * 1e-12);
    // 10000 triangles give 100 cells along the longer side. The limit of 2048 is reached at
    // 4194304 triangles.
    auto cells = static_cast<std::uint32_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(triangleCount))), 1.0, 2048.0));
    std::uint64_t entries =
        CountEntries(welded, projected, hides, grid, minX, minY, spanX, spanY, cells, inside);
    // The second condition keeps the offsets within 32 bits. With a single cell there is at most
    // one entry a triangle, so halving comes to an end, and each recount lays the grid out anew to
    // match cells and entries.
    while ((entries > 32 * static_cast<std::uint64_t>(triangleCount) ||
            entries > std::numeric_limits<std::uint32_t>::max()) &&
           cells > 1) {
      cells /= 2;
      entries =
          CountEntries(welded, projected, hides, grid, minX, minY, spanX, spanY, cells, inside);
    }
    const std::size_t cellCount = static_cast<std::size_t>(grid.columns) * grid.rows;
    grid.starts = scratch.Give<std::uint32_t>(cellCount + 1);
    grid.items = scratch.Give<std::uint32_t>(static_cast<std::size_t>(entries));
    std::fill(grid.starts, grid.starts + cellCount + 1, 0U);
    // Passes the index of each cell the triangle's widened box meets; the counting and the filling
    // pass both use it, so they see the same cells.
    const auto forEachCellOf = [&](std::uint32_t t, auto visit) {
      const auto& tri = welded.triangles[t];
      const Projected& a = projected[tri[0]];
      const Projected& b = projected[tri[1]];
      const Projected& c = projected[tri[2]];
      const std::uint32_t c0 = grid.Column(std::min({a.x, b.x, c.x}) - inside);
      const std::uint32_t c1 = grid.Column(std::max({a.x, b.x, c.x}) + inside);
      const std::uint32_t r0 = grid.Row(std::min({a.y, b.y, c.y}) - inside);
      const std::uint32_t r1 = grid.Row(std::max({a.y, b.y, c.y}) + inside);
      for (std::uint32_t row = r0; row <= r1; ++row) {
        for (std::uint32_t column = c0; column <= c1; ++column) {
          visit(static_cast<std::size_t>(row) * grid.columns + column);
        }
      }
    };
    // Counts, then their running sums (each cell's end), then each triangle
    // put at its cell's end minus one: every cell then starts at its entry.
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
      if (hides[t] != 0) {
        forEachCellOf(t, [&](std::size_t cell) { ++grid.starts[cell]; });
      }
    }
    // Counts of 2, 0 and 1 become the ends 2, 2 and 3, and the extra last offset becomes the
    // total, 3. Filling then steps the ends back to the starts 0, 2 and 2, while the last offset
    // stays 3.
    for (std::size_t cell = 1; cell <= cellCount; ++cell) {
      grid.starts[cell] += grid.starts[cell - 1];
    }
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
      if (hides[t] != 0) {
        forEachCellOf(t, [&](std::size_t cell) { grid.items[--grid.starts[cell]] = t; });
      }
    }
    drawing.gridCells = cellCount;
    drawing.cellEntries = static_cast<std::size_t>(entries);

    // Per feature edge: the distinct triangles of the cells it crosses (a
    // stamp per triangle), the interval each hides, merged.
    auto* stamps = scratch.Give<std::uint32_t>(triangleCount);
    // Zero is no edge's stamp, as stamps are the edge index plus one. A new stamp for each edge
    // saves clearing the array between edges.
    std::fill(stamps, stamps + triangleCount, 0U);
    // Room for one interval a triangle is enough: the stamp lets a triangle add at most one for an
    // edge.
    auto* hidden = scratch.Give<Interval>(triangleCount);
    for (std::size_t e = 0; e < drawing.edges.size(); ++e) {
      const VyxHLREdgeKind kind = drawing.kinds[e];
      if (kind == VyxHLREdgeKind::Smooth) {
        continue;
      }
      const VyxHLREdge& edge = drawing.edges[e];
      const Projected p0 = projected[edge.v0];
      const Projected p1 = projected[edge.v1];
      const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
      // Too short on the screen to draw. Leaving it out here also keeps the division by length
      // below well defined, and the tolerance it gives under 1.
      if (length <= piece) {
        ++drawing.endOnEdges;
        continue;
      }
      const auto stamp = static_cast<std::uint32_t>(e + 1);
      const double segMinZ = std::min(p0.z, p1.z);
      const double segMinX = std::min(p0.x, p1.x) - inside;
      const double segMaxX = std::max(p0.x, p1.x) + inside;
      const double segMinY = std::min(p0.y, p1.y) - inside;
      const double segMaxY = std::max(p0.y, p1.y) + inside;
      std::size_t count = 0;
      ForEachCell(grid, p0.x, p0.y, p1.x, p1.y, inside, [&](std::uint32_t t) {
        // The edge lies in its own two faces, so rounding alone would decide whether they hide it.
        if (stamps[t] == stamp || t == edge.face0 || t == edge.face1) {
          return;
        }
        stamps[t] = stamp;
        ++drawing.candidates;
        const auto& tri = welded.triangles[t];
        const Projected& a = projected[tri[0]];
        const Projected& b = projected[tri[1]];
        const Projected& c = projected[tri[2]];
        // Cheap tests before the clipping: a triangle whose nearest corner is not in front of the
        // edge's farthest point, or whose box misses the edge's box, is passed over. It has been
        // counted as a candidate by then.
        if (std::max({a.z, b.z, c.z}) - depth <= segMinZ || std::max({a.x, b.x, c.x}) < segMinX ||
            std::min({a.x, b.x, c.x}) > segMaxX || std::max({a.y, b.y, c.y}) < segMinY ||
            std::min({a.y, b.y, c.y}) > segMaxY) {
          return;
        }
        double tLo = 0;
        double tHi = 0;
        if (HiddenInterval(a, b, c, p0, p1, inside, depth, tLo, tHi)) {
          hidden[count++] = {tLo, tHi};
        }
      });

      // Merge: gaps and pieces shorter than the piece tolerance close up.
      const double tolerance = piece / length;
      std::sort(hidden, hidden + count,
                [](const Interval& x, const Interval& y) { return x.lo < y.lo; });
      // Works in place, as merged never overtakes i. Sorted by their start, [0.1, 0.3], [0.2, 0.5]
      // and [0.7, 0.8] become [0.1, 0.5] and [0.7, 0.8]. The maximum matters when an interval lies
      // wholly inside the one before.
      std::size_t merged = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (merged > 0 && hidden[i].lo <= hidden[merged - 1].hi + tolerance) {
          hidden[merged - 1].hi = std::max(hidden[merged - 1].hi, hidden[i].hi);
        } else {
          hidden[merged++] = hidden[i];
        }
      }
      // Short pieces are dropped after merging and not before, because several short intervals
      // side by side can add up to one long enough to draw.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < merged; ++i) {
        if (hidden[i].hi - hidden[i].lo >= tolerance) {
          hidden[kept++] = hidden[i];
        }
      }
      // Hidden pieces that nearly reach an end of the edge are stretched to it, so no visible
      // sliver is left there.
      if (kept > 0 && hidden[0].lo < tolerance) {
        hidden[0].lo = 0;
      }
      if (kept > 0 && hidden[kept - 1].hi > 1 - tolerance) {
        hidden[kept - 1].hi = 1;
      }
      // Empty parts are skipped, such as the visible one before a hidden piece that starts at 0.
      // The ends are interpolated on the screen, which is exact for a parallel projection.
      const auto emit = [&](double t0, double t1, bool isHidden) {
        if (t1 <= t0) {
          return;
        }
        drawing.segments.push_back({static_cast<std::uint32_t>(e), kind, isHidden, t0, t1,
                                    p0.x + (p1.x - p0.x) * t0, p0.y + (p1.y - p0.y) * t0,
                                    p0.x + (p1.x - p0.x) * t1, p0.y + (p1.y - p0.y) * t1});
        ++(isHidden ? drawing.hiddenSegments : drawing.visibleSegments);
      };
      // Walks the edge from 0 to 1, alternating. Hidden pieces [0.2, 0.5] and [0.8, 1] give
      // visible 0 to 0.2, hidden to 0.5, visible to 0.8 and hidden to 1; the last call then gets 1
      // to 1 and adds nothing.
      double at = 0;
      for (std::size_t i = 0; i < kept; ++i) {
        emit(at, hidden[i].lo, false);
        emit(hidden[i].lo, hidden[i].hi, true);
        at = hidden[i].hi;
      }
      emit(at, 1, false);
    }
  }
  drawing.times.visibility = MillisecondsSince(start);
  return true;
}

// The extent comes from the mesh's vertices and not from the segments, so the frame does not
// depend on which edges are drawn. The drawing must hold the screen axes that its segments were
// computed with.
std::string VyxHLRMakeSvg(const VyxHLRDrawing& drawing) {
  double minX = std::numeric_limits<double>::max();
  double minY = minX;
  double maxX = -minX;
  double maxY = -minX;
  for (const VyxHLRMeshPoint& p : drawing.mesh.points) {
    const double x = Dot(p, drawing.screenX);
    const double y = Dot(p, drawing.screenY);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  if (drawing.mesh.points.empty()) {
    minX = minY = 0;
    maxX = maxY = 1;
  }
  // The longer side 800 units, a margin of 10 around.
  const double span = std::max({maxX - minX, maxY - minY, 1e-300});
  // A drawing 4 wide and 2 high gets a scale of 200, a width of 820 and a height of 420. The tiny
  // lower limit on the span avoids a division by zero when all points coincide on the screen.
  const double scale = 800 / span;
  const double margin = 10;
  const double width = std::ceil((maxX - minX) * scale + 2 * margin);
  const double height = std::ceil((maxY - minY) * scale + 2 * margin);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  AppendNumber(svg, width);
  svg += "\" height=\"";
  AppendNumber(svg, height);
  svg += "\" viewBox=\"0 0 ";
  AppendNumber(svg, width);
  svg += ' ';
  AppendNumber(svg, height);
  svg += "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Writes all segments of one kind into a single path element, each as a move and a line. SVG's y
  // axis points down, hence maxY minus y: in the 4 by 2 drawing, the diagonal from lower left to
  // upper right is M10.00 410.00L810.00 10.00.
  const auto path = [&](bool hidden, const char* style) {
    svg += "<path fill=\"none\" ";
    svg += style;
    svg += " d=\"";
    for (const VyxHLRDrawnSegment& s : drawing.segments) {
      if (s.hidden != hidden) {
        continue;
      }
      svg += 'M';
      AppendNumber(svg, margin + (s.x0 - minX) * scale);
      svg += ' ';
      AppendNumber(svg, margin + (maxY - s.y0) * scale);
      svg += 'L';
      AppendNumber(svg, margin + (s.x1 - minX) * scale);
      svg += ' ';
      AppendNumber(svg, margin + (maxY - s.y1) * scale);
    }
    svg += "\"/>\n";
  };
  // Hidden lines first, so that visible ones lie on top.
  path(true, "stroke=\"#8c8c8c\" stroke-width=\"0.5\" stroke-dasharray=\"3 2\"");
  path(false, "stroke=\"black\" stroke-width=\"1\" stroke-linecap=\"round\"");
  svg += "</svg>\n";
  return svg;
}

// Without the times the line depends on the drawing's counts alone, so equal drawings give equal
// text; the times vary from run to run.
std::string VyxHLRSummaryLine(const VyxHLRDrawing& drawing, bool withTimes) {
  std::string line;
  AppendCount(line, drawing.mesh.triangles.size());
  line += " triangles, ";
  AppendCount(line, drawing.edges.size());
  line += " edges; feature edges: ";
  AppendCount(line, drawing.boundaryEdges);
  line += " boundary, ";
  AppendCount(line, drawing.creaseEdges);
  line += " crease, ";
  AppendCount(line, drawing.silhouetteEdges);
  line += " silhouette; segments: ";
  AppendCount(line, drawing.visibleSegments);
  line += " visible, ";
  AppendCount(line, drawing.hiddenSegments);
  line += " hidden";
  if (withTimes) {
    const VyxHLRPhaseTimes& t = drawing.times;
    // The times for read, svg and write are not measured in VyxHLRDrawHiddenLines; they show what
    // the caller has put into the drawing.
    const std::pair<const char*, double> phases[] = {{"read", t.read},
                                                     {"weld", t.weld},
                                                     {"adjacency", t.adjacency},
                                                     {"classify", t.classify},
                                                     {"visibility", t.visibility},
                                                     {"svg", t.svg},
                                                     {"write", t.write}};
    line += "; ms:";
    for (const auto& phase : phases) {
      line += ' ';
      line += phase.first;
      line += ' ';
      AppendNumber(line, phase.second);
    }
  }
  return line;
}
