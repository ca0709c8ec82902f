// Solids whose hidden-line drawing is known, made as triangle meshes: boxes,
// spheres and tori, for the tests and the benchmarks of the hidden-line
// example.
//
// Every generator gives shared vertices (as an OFF file does) and triangles
// wound counter-clockwise seen from outside. VyxHLRMakeTriangleSoup turns a
// mesh into three points per triangle, as an STL file gives it, so that the
// welding step has something to do.
#ifndef VYXHLR_MESH_GENERATORS_H
#define VYXHLR_MESH_GENERATORS_H

#include <array>
#include <cmath>
#include <cstdint>

#include "VyxHLRMeshReader.h"

// The axis-aligned box [lo, hi]: 8 corners, 12 triangles (two per face, each
// face split along the diagonal from its first corner).
inline VyxHLRTriangleMesh VyxHLRMakeBox(const VyxHLRMeshPoint& lo, const VyxHLRMeshPoint& hi) {
  VyxHLRTriangleMesh mesh;
  // Corner i has x from bit 0, y from bit 1, z from bit 2.
  for (std::uint32_t i = 0; i < 8; ++i) {
    mesh.points.push_back(
        {(i & 1U) != 0 ? hi.x : lo.x, (i & 2U) != 0 ? hi.y : lo.y, (i & 4U) != 0 ? hi.z : lo.z});
  }
  // Each face's corners counter-clockwise seen from outside.
  const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& face : faces) {
    mesh.triangles.push_back({face[0], face[1], face[2]});
    mesh.triangles.push_back({face[0], face[2], face[3]});
  }
  return mesh;
}

// The unit cube [0, 1]^3.
inline VyxHLRTriangleMesh VyxHLRMakeCube() {
  return VyxHLRMakeBox({0, 0, 0}, {1, 1, 1});
}

// A sphere of `radius` about the origin: `slices` meridians (at least 3) and
// `stacks` bands (at least 2), one vertex at each pole.
inline VyxHLRTriangleMesh VyxHLRMakeSphere(double radius, std::uint32_t slices,
                                           std::uint32_t stacks) {
  const double pi = 3.14159265358979323846;
  VyxHLRTriangleMesh mesh;
  mesh.points.push_back({0, 0, -radius});
  for (std::uint32_t s = 1; s < stacks; ++s) {
    const double polar = pi * static_cast<double>(s) / static_cast<double>(stacks);
    for (std::uint32_t m = 0; m < slices; ++m) {
      const double azimuth = 2 * pi * static_cast<double>(m) / static_cast<double>(slices);
      mesh.points.push_back({radius * std::sin(polar) * std::cos(azimuth),
                             radius * std::sin(polar) * std::sin(azimuth),
                             -radius * std::cos(polar)});
    }
  }
  const auto top = static_cast<std::uint32_t>(mesh.points.size());
  mesh.points.push_back({0, 0, radius});
  const auto ring = [slices](std::uint32_t s, std::uint32_t m) {
    return 1 + (s - 1) * slices + m % slices;
  };
  for (std::uint32_t m = 0; m < slices; ++m) {
    mesh.triangles.push_back({0, ring(1, m + 1), ring(1, m)});
    mesh.triangles.push_back({top, ring(stacks - 1, m), ring(stacks - 1, m + 1)});
    for (std::uint32_t s = 1; s + 1 < stacks; ++s) {
      mesh.triangles.push_back({ring(s, m), ring(s, m + 1), ring(s + 1, m + 1)});
      mesh.triangles.push_back({ring(s, m), ring(s + 1, m + 1), ring(s + 1, m)});
    }
  }
  return mesh;
}

// A torus about the z axis: the tube's centre circle of radius `major`, the
// tube of radius `minor` (below `major`), `around` steps along the centre
// circle and `tube` steps around the tube (each at least 3).
inline VyxHLRTriangleMesh VyxHLRMakeTorus(double major, double minor, std::uint32_t around,
                                          std::uint32_t tube) {
  const double pi = 3.14159265358979323846;
  VyxHLRTriangleMesh mesh;
  for (std::uint32_t a = 0; a < around; ++a) {
    const double u = 2 * pi * static_cast<double>(a) / static_cast<double>(around);
    for (std::uint32_t t = 0; t < tube; ++t) {
      const double v = 2 * pi * static_cast<double>(t) / static_cast<double>(tube);
      const double r = major + minor * std::cos(v);
      mesh.points.push_back({r * std::cos(u), r * std::sin(u), minor * std::sin(v)});
    }
  }
  const auto at = [around, tube](std::uint32_t a, std::uint32_t t) {
    return (a % around) * tube + t % tube;
  };
  for (std::uint32_t a = 0; a < around; ++a) {
    for (std::uint32_t t = 0; t < tube; ++t) {
      mesh.triangles.push_back({at(a, t), at(a + 1, t), at(a + 1, t + 1)});
      mesh.triangles.push_back({at(a, t), at(a + 1, t + 1), at(a, t + 1)});
    }
  }
  return mesh;
}

// Appends `part` to `mesh` as a separate piece (its indices shifted).
inline void VyxHLRAppendMesh(VyxHLRTriangleMesh& mesh, const VyxHLRTriangleMesh& part) {
  const auto offset = static_cast<std::uint32_t>(mesh.points.size());
  mesh.points.insert(mesh.points.end(), part.points.begin(), part.points.end());
  for (const auto& triangle : part.triangles) {
    mesh.triangles.push_back({triangle[0] + offset, triangle[1] + offset, triangle[2] + offset});
  }
}

// The same triangles with three points of their own each, as STL gives them.
inline VyxHLRTriangleMesh VyxHLRMakeTriangleSoup(const VyxHLRTriangleMesh& mesh) {
  VyxHLRTriangleMesh soup;
  for (const auto& triangle : mesh.triangles) {
    const auto first = static_cast<std::uint32_t>(soup.points.size());
    for (const std::uint32_t corner : triangle) {
      soup.points.push_back(mesh.points[corner]);
    }
    soup.triangles.push_back({first, first + 1, first + 2});
  }
  return soup;
}

#endif  // VYXHLR_MESH_GENERATORS_H
