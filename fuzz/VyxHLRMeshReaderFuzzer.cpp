// Harness for the hidden-line example's mesh reader (VyxHLRReadMeshBytes).
//
// An input is a file as it would come from a user, in any format or none: the
// bytes are read as they are. Whatever they hold, the reader must return, and:
//  - when it refuses them: the mesh empty, and one line of message naming the
//    input ("fuzz: ...");
//  - when it reads them: no message, at least one triangle, every index below
//    the point count, every coordinate finite;
//  - what it read, written back as OFF (each coordinate in the shortest form
//    that gives it back, each triangle a face), reads back the same, bit for
//    bit: the number parser and the OFF reader agree with what they accept.
// Counts beyond the bytes there are caught by libFuzzer's malloc limit too: a
// reserve for them would stop the run as out of memory.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "VyxHLRFuzzSupport.h"
#include "VyxHLRMeshReader.h"

namespace {

std::string WriteOff(const VyxHLRTriangleMesh& mesh) {
  std::string text = "OFF\n" + std::to_string(mesh.points.size()) + " " +
                     std::to_string(mesh.triangles.size()) + " 0\n";
  char number[32];
  for (const VyxHLRMeshPoint& point : mesh.points) {
    for (const double coordinate : {point.x, point.y, point.z}) {
      const std::to_chars_result result = std::to_chars(number, number + sizeof number, coordinate);
      VYX_FUZZ_CHECK(result.ec == std::errc());
      text.append(number, result.ptr);
      text += ' ';
    }
    text += '\n';
  }
  for (const auto& triangle : mesh.triangles) {
    text += "3 " + std::to_string(triangle[0]) + " " + std::to_string(triangle[1]) + " " +
            std::to_string(triangle[2]) + "\n";
  }
  return text;
}

// Bit for bit: -0 is not 0 here (the reader never gives a NaN).
bool SameBits(double a, double b) {
  std::uint64_t bitsA = 0;
  std::uint64_t bitsB = 0;
  static_assert(sizeof a == sizeof bitsA, "64-bit doubles expected");
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  return bitsA == bitsB;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  VyxHLRTriangleMesh mesh;
  std::string error;
  if (!VyxHLRReadMeshBytes(bytes, size, "fuzz", mesh, error)) {
    VYX_FUZZ_CHECK(mesh.points.empty() && mesh.triangles.empty());
    VYX_FUZZ_CHECK(error.compare(0, 6, "fuzz: ") == 0 && error.size() > 6);
    VYX_FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  VYX_FUZZ_CHECK(error.empty());
  VYX_FUZZ_CHECK(!mesh.triangles.empty());
  for (const VyxHLRMeshPoint& point : mesh.points) {
    VYX_FUZZ_CHECK(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
  }
  for (const auto& triangle : mesh.triangles) {
    for (const std::uint32_t index : triangle) {
      VYX_FUZZ_CHECK(index < mesh.points.size());
    }
  }

  const std::string off = WriteOff(mesh);
  VyxHLRTriangleMesh again;
  VYX_FUZZ_CHECK(VyxHLRReadMeshBytes(off.data(), off.size(), "fuzz", again, error));
  VYX_FUZZ_CHECK(again.points.size() == mesh.points.size());
  VYX_FUZZ_CHECK(again.triangles == mesh.triangles);
  for (std::size_t i = 0; i != mesh.points.size(); ++i) {
    VYX_FUZZ_CHECK(SameBits(again.points[i].x, mesh.points[i].x) &&
                   SameBits(again.points[i].y, mesh.points[i].y) &&
                   SameBits(again.points[i].z, mesh.points[i].z));
  }
  return 0;
}
