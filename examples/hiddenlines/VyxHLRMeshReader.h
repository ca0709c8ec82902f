// Triangle meshes as files give them: binary and ASCII STL, and OFF.
//
// The reader only parses. It never welds: an STL file gives three points per
// triangle, an OFF file its own shared vertices; welding, degenerate
// triangles and edges shared by more than two faces are the caller's
// concern. Every input is untrusted: counts are checked against the bytes
// that are really there before anything is reserved, and every coordinate
// must be finite.
#ifndef VYXHLR_MESH_READER_H
#define VYXHLR_MESH_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VyxHLRMeshPoint {
  double x;
  double y;
  double z;
};

// Points as read, and triangles as indices into them (each below the point
// count). A polygon of an OFF file with more than three corners is split into
// a fan of triangles.
struct VyxHLRTriangleMesh {
  std::vector<VyxHLRMeshPoint> points;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Parses `size` bytes as one mesh; `name` names the input in messages. The
// format is told by the content: "OFF" (or "COFF", whose vertex colours are
// not used) opening the text after any '#' comments; a binary STL when its
// 80-byte header's 32-bit count gives exactly the size (such a header may
// open with "solid" too); "solid" opening an ASCII STL when the header bytes
// are text or the input holds "facet"; otherwise a binary STL, whose size is
// then wrong. A mesh with no triangle is a fault. On failure it returns false,
// leaves `mesh` empty and sets `error` to one line that names the input and
// the fault (and the line, in a text format); memory running out on the way
// is such a fault too, and raises nothing.
bool VyxHLRReadMeshBytes(const char* data, std::size_t size, const std::string& name,
                         VyxHLRTriangleMesh& mesh, std::string& error);

// Reads the file at `path` whole and parses it as above; a file that cannot
// be opened or read, or that is empty, is an error too.
bool VyxHLRReadMeshFile(const std::string& path, VyxHLRTriangleMesh& mesh, std::string& error);

#endif  // VYXHLR_MESH_READER_H
