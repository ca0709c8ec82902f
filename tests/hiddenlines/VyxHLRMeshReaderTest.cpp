// The mesh reader on tiny hand-made inputs: every kind of bad input with the
// one-line message it must give, the three formats read right, files, and
// memory refused at every allocation on the way.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "VyxHLRMeshReader.h"
#include "VyxTestAllocator.h"

#if defined(VYXHLR_HIDDEN_LINES_PROGRAM)
#include <sys/wait.h>
#endif

namespace {

using Corners = std::array<float, 9>;

// A binary STL: `header` padded to 80 bytes, the count (`count`, or the number
// of triangles when negative), then each triangle with a zero normal and no
// attribute; `cut` bytes taken off the end.
std::string BinaryStl(const std::vector<Corners>& triangles, const std::string& header = "",
                      std::int64_t count = -1, std::size_t cut = 0) {
  std::string bytes = header;
  bytes.resize(80, ' ');
  const auto n =
      static_cast<std::uint32_t>(count < 0 ? static_cast<std::int64_t>(triangles.size()) : count);
  for (unsigned shift = 0; shift != 32; shift += 8) {
    bytes += static_cast<char>((n >> shift) & 0xffU);
  }
  for (const Corners& corners : triangles) {
    const std::array<float, 3> normal = {0.0F, 0.0F, 0.0F};
    bytes.append(reinterpret_cast<const char*>(normal.data()), sizeof normal);
    bytes.append(reinterpret_cast<const char*>(corners.data()), sizeof corners);
    bytes.append(2, '\0');
  }
  bytes.resize(bytes.size() - cut);
  return bytes;
}

const Corners unitTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

std::string AsciiFacet(const std::string& a, const std::string& b = "1 0 0",
                       const std::string& c = "0 1 0") {
  return "facet normal 0 0 1\n outer loop\n  vertex " + a + "\n  vertex " + b + "\n  vertex " + c +
         "\n endloop\nendfacet\n";
}

// Three corners of a triangle and one face, with `vertex` as the second
// vertex's line and `face` as the face's.
std::string Off(const std::string& vertex, const std::string& face = "3 0 1 2") {
  return "OFF\n3 1 0\n0 0 0\n" + vertex + "\n0 1 0\n" + face + "\n";
}

struct BadInput {
  const char* what;
  std::string bytes;
  const char* message;  // The whole message, the input being named "in".
  // What follows the path in the message when the bytes come from a file,
  // where it differs.
  const char* fileFault = nullptr;
};

// One case for each fault the reader tells apart; the messages are the
// program's own words to its user.
std::vector<BadInput> BadInputs() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  return {
      {"empty input", "", "in: empty input", ": empty file"},
      {"text of no format", "hello world\n",
       "in: not a mesh: text that opens with neither 'OFF' nor 'solid' but 'hello'"},
      {"bytes too few for a binary STL", std::string("\x01\x02\x03", 3),
       "in: neither OFF nor ASCII STL, and too short for a binary STL (3 bytes, the header alone "
       "takes 84)"},
      {"binary STL cut short", BinaryStl({unitTriangle, unitTriangle}, "", -1, 1),
       "in: truncated binary STL: its header gives 2 triangles, 184 bytes, but the input has 183"},
      // A header that opens with "solid" does not make it ASCII.
      {"binary STL with a solid header, cut short",
       BinaryStl({unitTriangle, unitTriangle}, "solid part", -1, 50),
       "in: truncated binary STL: its header gives 2 triangles, 184 bytes, but the input has 134"},
      {"binary STL promising 2^32 - 1 triangles", BinaryStl({unitTriangle}, "", 0xffffffff),
       "in: truncated binary STL: its header gives 4294967295 triangles, 214748364834 bytes, but "
       "the input has 134"},
      {"binary STL with bytes after its triangles", BinaryStl({unitTriangle}) + "x",
       "in: neither OFF nor ASCII STL, and not a binary STL: its header gives 1 triangles, "
       "134 bytes, but the input has 135"},
      {"binary STL of no triangle", BinaryStl({}), "in: binary STL with no triangles"},
      {"binary STL with a NaN coordinate", BinaryStl({unitTriangle, {0, 0, 0, 1, nan, 0, 0, 1, 0}}),
       "in: binary STL triangle 1, corner 1: coordinate not finite"},
      {"binary STL with an infinite coordinate", BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, -inf}}),
       "in: binary STL triangle 0, corner 2: coordinate not finite"},
      {"ASCII STL with a NaN coordinate", "solid s\n" + AsciiFacet("0 nan 0") + "endsolid s\n",
       "in: line 4: vertex: 'nan' is not finite"},
      {"ASCII STL with an infinite coordinate",
       "solid s\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 -inf") + "endsolid s\n",
       "in: line 6: vertex: '-inf' is not finite"},
      {"ASCII STL with a coordinate beyond a double",
       "solid s\n" + AsciiFacet("1e999 0 0") + "endsolid s\n",
       "in: line 4: vertex: '1e999' is out of the range of a double"},
      {"ASCII STL with garbage for a number", "solid s\n" + AsciiFacet("0 1.5x 0") + "endsolid\n",
       "in: line 4: vertex: expected a number, found '1.5x'"},
      {"ASCII STL with a coordinate missing", "solid s\n" + AsciiFacet("0 0") + "endsolid s\n",
       "in: line 5: vertex: expected a number, found 'vertex'"},
      {"ASCII STL with four vertices in a facet",
       "solid s\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 0\n vertex 1 1 0") + "endsolid s\n",
       "in: line 7: facet (a facet has three vertices): expected 'endloop', found 'vertex'"},
      {"ASCII STL cut short", "solid s\n" + AsciiFacet("0 0 0"),
       "in: line 9: ASCII STL ends before 'endsolid'"},
      {"ASCII STL cut in a facet", "solid s\nfacet normal 0 0 1\n outer loop\n  vertex 0 0",
       "in: line 4: vertex: expected a number, found the end of the input"},
      {"ASCII STL of no facet", "solid s\nendsolid s\n", "in: ASCII STL with no facets"},
      {"ASCII STL with garbage between facets",
       "solid s\n" + AsciiFacet("0 0 0") + "garbage\nendsolid s\n",
       "in: line 9: ASCII STL: expected 'facet', found 'garbage'"},
      {"ASCII STL with text after endsolid",
       "solid s\n" + AsciiFacet("0 0 0") + "endsolid s\ntrailer\n",
       "in: line 10: ASCII STL: expected 'solid', found 'trailer'"},
      {"OFF with no counts", "OFF\n",
       "in: line 2: OFF vertex count: expected a whole number, found the end of the input"},
      {"OFF with a negative count", "OFF\n-3 1 0\n",
       "in: line 2: OFF vertex count: '-3' is negative"},
      {"OFF with a count beyond 32 bits", "OFF\n4294967296 1 0\n",
       "in: line 2: OFF vertex count: '4294967296' is larger than 4294967295"},
      {"OFF with a count beyond 64 bits", "OFF\n3 99999999999999999999 0\n",
       "in: line 2: OFF face count: '99999999999999999999' is larger than 4294967295"},
      {"OFF with counts more than its bytes hold", "OFF\n4000000000 1 0\n0 0 0\n",
       "in: line 2: OFF counts: 4000000000 vertices and 1 faces take at least 20000000007 bytes, "
       "but only 7 follow"},
      {"OFF with a fourth count", "OFF\n3 1 0 7\n",
       "in: line 2: OFF counts: unexpected '7' after the three counts"},
      {"OFF with no face", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "in: line 2: OFF with no faces"},
      {"OFF with a NaN coordinate", Off("1 NaN 0"), "in: line 4: OFF vertex: 'NaN' is not finite"},
      {"OFF with an infinite coordinate", Off("1 0 inf"),
       "in: line 4: OFF vertex: 'inf' is not finite"},
      {"OFF with a fourth coordinate", Off("1 0 0 1"),
       "in: line 4: OFF vertex: unexpected '1' after its three coordinates"},
      {"OFF with garbage for a coordinate", Off("1 zero 0"),
       "in: line 4: OFF vertex: expected a number, found 'zero'"},
      {"OFF with a vertex cut short", Off("1 0"),
       "in: line 4: OFF vertex: expected a number, found the end of the line"},
      {"OFF with an index out of range", Off("1 0 0", "3 0 1 3"),
       "in: line 6: OFF face index 3 is out of range (3 vertices)"},
      {"OFF with a negative index", Off("1 0 0", "3 0 -1 2"),
       "in: line 6: OFF face index: '-1' is negative"},
      {"OFF with a face of two corners", Off("1 0 0", "2 0 1"),
       "in: line 6: OFF face with 2 corners (at least 3)"},
      {"OFF with a face short of its indices", Off("1 0 0", "4 0 1 2"),
       "in: line 6: OFF face index: expected a whole number, found the end of the line"},
      {"OFF with a huge corner count", Off("1 0 0", "4294967296 0 1 2"),
       "in: line 6: OFF face index: expected a whole number, found the end of the line"},
      {"OFF with more faces than its count", Off("1 0 0", "3 0 1 2\n3 2 1 0"),
       "in: line 7: unexpected '3' after the last of 1 faces"},
      {"OFF cut before its faces", "OFF\n3 1 0\n0.000000 0.000000 0.000000\n1 0 0\n0 1 0\n",
       "in: line 6: OFF face's corner count: expected a whole number, found the end of the input"},
      {"OFF variant not read", "NOFF\n3 1 0\n",
       "in: OFF variant 'NOFF' is not read (only OFF and COFF)"},
      // The quote of an offending token stays on one line and short.
      {"binary bytes in a text format",
       Off(std::string("1 \x01\x02\x7f\xff\xfe") + std::string(40, 'x')),
       "in: line 4: OFF vertex: expected a number, found '?????xxxxxxxxxxxxxxxxxxx...'"},
  };
}

TEST(VyxHLRMeshReader, RefusesEachBadInputWithItsMessage) {
  for (const BadInput& bad : BadInputs()) {
    SCOPED_TRACE(bad.what);
    // A mesh left from an earlier read must not survive a failed one.
    VyxHLRTriangleMesh mesh;
    mesh.points.push_back({1, 2, 3});
    mesh.triangles.push_back({0, 0, 0});
    std::string error = "stale";
    EXPECT_FALSE(VyxHLRReadMeshBytes(bad.bytes.data(), bad.bytes.size(), "in", mesh, error));
    EXPECT_EQ(error, bad.message);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(mesh.points.empty());
    EXPECT_TRUE(mesh.triangles.empty());
  }
}

using Triangle = std::array<std::uint32_t, 3>;

void ExpectPoints(const VyxHLRTriangleMesh& mesh, const std::vector<VyxHLRMeshPoint>& points) {
  ASSERT_EQ(mesh.points.size(), points.size());
  for (std::size_t i = 0; i != points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mesh.points[i].x, points[i].x);
    EXPECT_EQ(mesh.points[i].y, points[i].y);
    EXPECT_EQ(mesh.points[i].z, points[i].z);
  }
}

VyxHLRTriangleMesh MustRead(const std::string& bytes) {
  VyxHLRTriangleMesh mesh;
  std::string error;
  EXPECT_TRUE(VyxHLRReadMeshBytes(bytes.data(), bytes.size(), "in", mesh, error)) << error;
  EXPECT_EQ(error, "");
  return mesh;
}

// Two solids, keywords in capitals, CRLF line ends, signs and exponents; the
// normal is not used, so a NaN there is no fault.
TEST(VyxHLRMeshReader, ReadsAsciiStl) {
  const VyxHLRTriangleMesh mesh = MustRead(
      "solid first part\r\n"
      "  FACET NORMAL nan 0 1\r\n    OUTER LOOP\r\n"
      "      VERTEX +1.5 -2 3e2\r\n      VERTEX 0 0 0\r\n      VERTEX 1E-1 .25 -0\r\n"
      "    ENDLOOP\r\n  ENDFACET\r\n"
      "endsolid first part\r\n"
      "solid second\n" +
      AsciiFacet("4 5 6", "7 8 9", "10 11 12") + "endsolid");
  ExpectPoints(mesh,
               {{1.5, -2, 300}, {0, 0, 0}, {0.1, 0.25, -0.0}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
  EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
}

// Three points per triangle, as the file has them (the reader does not weld);
// a header opening with "solid", as some writers make it, is still binary.
TEST(VyxHLRMeshReader, ReadsBinaryStl) {
  const VyxHLRTriangleMesh mesh =
      MustRead(BinaryStl({unitTriangle, {1, 0, 0, 1, 1, 0, 0.5F, -0.25F, 1e30F}}, "solid facet"));
  ExpectPoints(mesh, {{0, 0, 0},
                      {1, 0, 0},
                      {0, 1, 0},
                      {1, 0, 0},
                      {1, 1, 0},
                      {0.5, -0.25, static_cast<double>(1e30F)}});
  EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
}

// Comments before the header and between the parts, counts on the header's
// line, a quad and a pentagon fanned from their first corner, a colour after a
// face's indices, and no newline at the end.
TEST(VyxHLRMeshReader, ReadsOffAndFansPolygons) {
  const VyxHLRTriangleMesh mesh = MustRead(
      "# written by hand\n"
      "OFF 6 3 0 # counts\n"
      "0 0 0\n1 0 0\n\n1 1 0   # a comment\n0 1 0\n0.5 2 0\n-1 0.5 1e-3\n"
      "# faces\n"
      "3 0 1 2 255 0 0\n"
      "4 0 1 3 4\n"
      "\t5 1 3 4 5 2");
  ExpectPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 2, 0}, {-1, 0.5, 1e-3}});
  EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{
                                {0, 1, 2}, {0, 1, 3}, {0, 3, 4}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2}}));
}

TEST(VyxHLRMeshReader, ReadsCoffWithoutItsColours) {
  const VyxHLRTriangleMesh mesh =
      MustRead("COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 2 1 0\n");
  ExpectPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{{2, 1, 0}}));
}

// Files: each read whole, the path naming it in messages.
class VyxHLRMeshReaderFiles : public ::testing::Test {
protected:
  void SetUp() override {
    _Folder = std::filesystem::temp_directory_path() /
              ("VyxHLRMeshReaderTest-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(_Folder);
    std::filesystem::create_directories(_Folder);
  }
  void TearDown() override { std::filesystem::remove_all(_Folder); }

  std::string Write(const std::string& file, const std::string& bytes) const {
    std::string path = (_Folder / file).string();
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path _Folder;  // Made for the test and removed after it.
};

TEST_F(VyxHLRMeshReaderFiles, ReadsAFileAsItsBytes) {
  // More than the reader's read chunk of 1 MiB, so that it reads several.
  std::vector<Corners> triangles(30000, unitTriangle);
  triangles.back() = {0, 0, 1, 2, 0, 1, 0, 2, 1};
  const std::string path = Write("big.stl", BinaryStl(triangles));
  VyxHLRTriangleMesh mesh;
  std::string error;
  ASSERT_TRUE(VyxHLRReadMeshFile(path, mesh, error)) << error;
  EXPECT_EQ(mesh.triangles.size(), 30000U);
  ASSERT_EQ(mesh.points.size(), 90000U);
  EXPECT_EQ(mesh.points[89998].x, 2.0);
  EXPECT_EQ(mesh.points[89999].z, 1.0);
}

TEST_F(VyxHLRMeshReaderFiles, RefusesWhatIsNoMeshFile) {
  const std::string missing = (_Folder / "missing.off").string();
  const std::string empty = Write("empty.stl", "");
  const std::string folder = _Folder.string();
  const std::string bad = Write("bad.off", Off("1 0 0", "3 0 1 9"));
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, missing + ": no such file"},
      {empty, empty + ": empty file"},
      {folder, folder + ": a directory, not a mesh file"},
      {bad, bad + ": line 6: OFF face index 9 is out of range (3 vertices)"},
  };
  for (const auto& badFile : cases) {
    SCOPED_TRACE(badFile.path);
    VyxHLRTriangleMesh mesh;
    std::string error;
    EXPECT_FALSE(VyxHLRReadMeshFile(badFile.path, mesh, error));
    EXPECT_EQ(error, badFile.message);
    EXPECT_TRUE(mesh.points.empty());
    EXPECT_TRUE(mesh.triangles.empty());
  }
}

// Memory refused at the n-th allocation, for n = 1, 2, ... until the read
// succeeds: each refusal is a fault reported like the others, the mesh is left
// empty, and nothing leaks. The inputs grow their vectors several times.
TEST_F(VyxHLRMeshReaderFiles, ReportsMemoryRefusedAtEachAllocation) {
  std::string off = "OFF\n40 40 0\n";
  for (int v = 0; v != 40; ++v) {
    off += std::to_string(v) + " 0 0\n";
  }
  for (int f = 0; f != 40; ++f) {
    off += "5 0 1 2 3 4\n";
  }
  std::string stl = "solid s\n";
  for (int f = 0; f != 40; ++f) {
    stl += AsciiFacet("0 0 0");
  }
  stl += "endsolid s\n";
  const std::string file = Write("mesh.off", off);
  const struct {
    const char* what;
    std::function<bool(VyxHLRTriangleMesh&, std::string&)> read;
    std::string name;
    std::size_t triangles;
  } reads[] = {
      {"OFF bytes",
       [&](VyxHLRTriangleMesh& mesh, std::string& error) {
         return VyxHLRReadMeshBytes(off.data(), off.size(), "in", mesh, error);
       },
       "in", 120},
      {"ASCII STL bytes",
       [&](VyxHLRTriangleMesh& mesh, std::string& error) {
         return VyxHLRReadMeshBytes(stl.data(), stl.size(), "in", mesh, error);
       },
       "in", 40},
      {"OFF file",
       [&](VyxHLRTriangleMesh& mesh, std::string& error) {
         return VyxHLRReadMeshFile(file, mesh, error);
       },
       file, 120},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.what);
    std::uint64_t refusals = 0;
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      const VyxTestAllocator::FaultPlanGuard guard;
      const VyxTestAllocator::Scope scope;
      bool done = false;
      {
        VyxHLRTriangleMesh mesh;
        std::string error;
        VyxTestAllocator::FailNth(n);
        const bool readOk = read.read(mesh, error);
        const bool refused = VyxTestAllocator::SeenSinceFaultPlan() >= n;
        VyxTestAllocator::CancelFaults();
        if (readOk) {
          EXPECT_FALSE(refused);
          EXPECT_EQ(mesh.triangles.size(), read.triangles);
          done = true;
        } else {
          EXPECT_TRUE(refused);
          EXPECT_EQ(error, read.name + ": out of memory while reading the mesh");
          EXPECT_TRUE(mesh.points.empty() && mesh.points.capacity() == 0);
          EXPECT_TRUE(mesh.triangles.empty() && mesh.triangles.capacity() == 0);
          ++refusals;
        }
      }
      EXPECT_EQ(scope.Delta().liveAllocations, 0);
      EXPECT_EQ(scope.Delta().liveBytes, 0);
      if (done || n == 1000) {
        ASSERT_TRUE(done);
        break;
      }
    }
    // The vectors grow, so there is more than one allocation to refuse.
    EXPECT_GT(refusals, 2U);
  }
}

#if defined(VYXHLR_HIDDEN_LINES_PROGRAM)
// The same table through the example program, end to end: each bad input as
// a file is refused with exit code 2 and the reader's one line on stderr, and
// no drawing (nor a temporary) is left.
TEST_F(VyxHLRMeshReaderFiles, TheProgramRefusesEachBadInput) {
  const std::string svg = (_Folder / "out.svg").string();
  const std::string messages = (_Folder / "stderr.txt").string();
  for (const BadInput& bad : BadInputs()) {
    SCOPED_TRACE(bad.what);
    const std::string mesh = Write("in.mesh", bad.bytes);
    std::string command = "\"";
    for (const std::string& part : {std::string(VYXHLR_HIDDEN_LINES_PROGRAM), mesh, svg}) {
      command += part;
      command += "\" \"";
    }
    command.resize(command.size() - 2);
    command += ">/dev/null 2>\"";
    command += messages;
    command += '"';
    // NOLINTNEXTLINE(cert-env33-c): the program run as a user runs it, by the shell
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream in(messages);
    std::string said;
    std::getline(in, said);
    std::string expected = "VyxHLRHiddenLines: ";
    expected += mesh;
    expected += bad.fileFault != nullptr ? bad.fileFault : bad.message + 2;
    EXPECT_EQ(said, expected);
    std::string more;
    EXPECT_FALSE(std::getline(in, more)) << more;
    for (const auto& entry : std::filesystem::directory_iterator(_Folder)) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file == "in.mesh" || file == "stderr.txt") << file;
    }
  }
}
#endif

}  // namespace
