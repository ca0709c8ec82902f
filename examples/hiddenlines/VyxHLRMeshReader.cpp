// Triangle meshes as files give them: binary and ASCII STL, and OFF.
//
// One pass over bytes already in memory, with a cursor that never reads past
// the end: numbers by std::from_chars on the token itself, no stream, no copy.
// Text formats report faults with their line number, counted only when a fault
// is reported.
#include "VyxHLRMeshReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

namespace {

// Point indices are 32-bit: no mesh may have more points than that.
constexpr std::uint64_t maxPoints = std::numeric_limits<std::uint32_t>::max();

// Binary STL: an 80-byte header, a 32-bit little-endian triangle count, then
// per triangle a normal and three corners (12 floats) and a 16-bit attribute.
constexpr std::size_t stlHeaderBytes = 84;
constexpr std::size_t stlTriangleBytes = 50;

// The fewest bytes an OFF vertex ("0 0 0" and a separator) and an OFF face
// ("3 0 1 2" and a separator) can take but for the last one: what a header's
// counts are checked against before anything is reserved.
constexpr std::uint64_t offVertexMinBytes = 5;
constexpr std::uint64_t offFaceMinBytes = 7;

// About the fewest bytes of one ASCII STL facet (keywords, one-digit numbers,
// single separators take 86): the triangles reserved for a text of n bytes
// are at most n / 96, and more are added as they come.
constexpr std::size_t stlFacetMinBytes = 96;

// Longest piece of an offending token quoted in a message.
constexpr std::size_t quoteMax = 24;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool IsSpace(char c) {
  return IsBlank(c) || c == '\n';
}

// The token at `p` (up to the next white space) in quotes, cut and with bytes
// that are not printable shown as '?', so that a message stays one line.
std::string Quote(const char* p, const char* end) {
  std::string text = "'";
  std::size_t n = 0;
  for (; p != end && !IsSpace(*p) && n != quoteMax; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    text += (c >= 0x20 && c < 0x7f) ? *p : '?';
  }
  if (p != end && !IsSpace(*p)) {
    text += "...";
  }
  return text + "'";
}

// A cursor over text: white space, '#' comments (OFF only), tokens, numbers.
// Each reader returns false at a fault, after writing the fault (without the
// input's name and line, which Fail adds) to `_Fault`.
class TextCursor {
public:
  TextCursor(const char* begin, const char* end, bool comments)
      : _Begin(begin), _End(end), _Pos(begin), _Comments(comments) {}

  // Skips white space and comments across lines.
  void SkipSpace() {
    while (_Pos != _End) {
      if (IsSpace(*_Pos)) {
        ++_Pos;
      } else if (_Comments && *_Pos == '#') {
        SkipLine();
      } else {
        break;
      }
    }
  }

  // Skips white space within the line; stops at the end of the line or at a
  // comment.
  void SkipBlank() {
    while (_Pos != _End && IsBlank(*_Pos)) {
      ++_Pos;
    }
  }

  // True when nothing but white space or a comment is left on the line.
  bool AtLineEnd() {
    SkipBlank();
    return _Pos == _End || *_Pos == '\n' || (_Comments && *_Pos == '#');
  }

  // Moves past the end of the line.
  void SkipLine() {
    const void* newline = std::memchr(_Pos, '\n', static_cast<std::size_t>(_End - _Pos));
    _Pos = newline != nullptr ? static_cast<const char*>(newline) + 1 : _End;
  }

  bool AtEnd() const { return _Pos == _End; }

  // The token at the cursor, which stays where it is.
  const char* TokenEnd() const {
    const char* p = _Pos;
    while (p != _End && !IsSpace(*p) && !(_Comments && *p == '#')) {
      ++p;
    }
    return p;
  }

  // Takes the token at the cursor if it is `word`, without regard to case.
  bool TakeWord(const char* word) {
    const char* end = TokenEnd();
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(end - _Pos) != length) {
      return false;
    }
    for (std::size_t i = 0; i != length; ++i) {
      const char c = _Pos[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != word[i]) {
        return false;
      }
    }
    _Pos = end;
    return true;
  }

  // Takes a keyword that must come next (after white space); `what` says
  // where, for the fault.
  bool ExpectWord(const char* word, const char* what) {
    SkipSpace();
    if (TakeWord(word)) {
      return true;
    }
    _Fault = std::string(what) + ": expected '" + word + "', found " + Found();
    return false;
  }

  // Whether `p` ends a token: white space, a comment (OFF) or the end.
  bool EndsToken(const char* p) const {
    return p == _End || IsSpace(*p) || (_Comments && *p == '#');
  }

  // Takes a number that must fill its token; `what` names it for the fault.
  // A coordinate must be finite. The number is parsed first and its token's
  // end checked after: one pass over the digits.
  bool TakeDouble(double& value, const char* what, bool finite) {
    const char* first = _Pos;
    // from_chars takes no leading '+', which some writers put.
    if (first != _End && *first == '+') {
      ++first;
      if (first != _End && *first == '-') {
        _Fault = std::string(what) + ": expected a number, found " + Found();
        return false;
      }
    }
    const std::from_chars_result result = std::from_chars(first, _End, value);
    if (result.ec == std::errc::result_out_of_range && EndsToken(result.ptr)) {
      _Fault = std::string(what) + ": " + Quote(_Pos, _End) + " is out of the range of a double";
      return false;
    }
    if (result.ec != std::errc() || !EndsToken(result.ptr)) {
      _Fault = std::string(what) + ": expected a number, found " + Found();
      return false;
    }
    if (finite && !std::isfinite(value)) {
      _Fault = std::string(what) + ": " + Quote(_Pos, _End) + " is not finite";
      return false;
    }
    _Pos = result.ptr;
    return true;
  }

  // Takes a count or an index: decimal digits, at most `limit`.
  bool TakeUnsigned(std::uint64_t& value, std::uint64_t limit, const char* what) {
    if (_Pos != _End && *_Pos == '-') {
      _Fault = std::string(what) + ": " + Quote(_Pos, _End) + " is negative";
      return false;
    }
    const std::from_chars_result result = std::from_chars(_Pos, _End, value);
    const bool whole = EndsToken(result.ptr);
    if ((result.ec == std::errc::result_out_of_range && whole) ||
        (result.ec == std::errc() && whole && value > limit)) {
      _Fault =
          std::string(what) + ": " + Quote(_Pos, _End) + " is larger than " + std::to_string(limit);
      return false;
    }
    if (result.ec != std::errc() || !whole) {
      _Fault = std::string(what) + ": expected a whole number, found " + Found();
      return false;
    }
    _Pos = result.ptr;
    return true;
  }

  // What is at the cursor, for a message.
  std::string Found() const {
    if (_Pos == _End) {
      return "the end of the input";
    }
    if (*_Pos == '\n' || (_Comments && *_Pos == '#')) {
      return "the end of the line";
    }
    return Quote(_Pos, _End);
  }

  // The fault as a message: the input's name, the line at the cursor.
  std::string Fail(const std::string& name) const {
    const auto line = 1 + std::count(_Begin, _Pos, '\n');
    return name + ": line " + std::to_string(line) + ": " + _Fault;
  }

  void SetFault(std::string fault) { _Fault = std::move(fault); }

  std::size_t Left() const { return static_cast<std::size_t>(_End - _Pos); }
  const char* Pos() const { return _Pos; }

private:
  const char* _Begin;  // First byte of the text, for line numbers.
  const char* _End;    // One past the last byte.
  const char* _Pos;    // Next byte to read; never past _End.
  bool _Comments;      // Whether '#' opens a comment to the end of the line.
  std::string _Fault;  // The last fault, without name and line.
};

// Skips a UTF-8 byte order mark, which some editors put first.
const char* SkipBom(const char* p, const char* end) {
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
    return p + 3;
  }
  return p;
}

std::uint32_t ReadLittle32(const char* p) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[2]) << 16U) |
         (static_cast<std::uint32_t>(bytes[3]) << 24U);
}

float ReadFloat(const char* p) {
  const std::uint32_t bits = ReadLittle32(p);
  float value = 0.0F;
  static_assert(sizeof value == sizeof bits, "IEEE single precision expected");
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Whether the size is exactly what a binary STL's header count gives.
bool BinaryStlSizeMatches(const char* data, std::size_t size) {
  if (size < stlHeaderBytes) {
    return false;
  }
  const std::uint64_t count = ReadLittle32(data + 80);
  return static_cast<std::uint64_t>(size - stlHeaderBytes) == count * stlTriangleBytes;
}

bool ReadBinaryStl(const char* data, std::size_t size, const std::string& name,
                   VyxHLRTriangleMesh& mesh, std::string& error) {
  if (size < stlHeaderBytes) {
    error = name + ": neither OFF nor ASCII STL, and too short for a binary STL (" +
            std::to_string(size) + " bytes, the header alone takes 84)";
    return false;
  }
  const std::uint64_t count = ReadLittle32(data + 80);
  const std::uint64_t expected = stlHeaderBytes + count * stlTriangleBytes;
  if (expected > size) {
    error = name + ": truncated binary STL: its header gives " + std::to_string(count) +
            " triangles, " + std::to_string(expected) + " bytes, but the input has " +
            std::to_string(size);
    return false;
  }
  if (expected != size) {
    error = name + ": neither OFF nor ASCII STL, and not a binary STL: its header gives " +
            std::to_string(count) + " triangles, " + std::to_string(expected) +
            " bytes, but the input has " + std::to_string(size);
    return false;
  }
  if (count == 0) {
    error = name + ": binary STL with no triangles";
    return false;
  }
  if (count * 3 > maxPoints) {
    error = name + ": binary STL of " + std::to_string(count) + " triangles: more corners than " +
            std::to_string(maxPoints);
    return false;
  }
  mesh.points.resize(count * 3);
  mesh.triangles.resize(count);
  const char* p = data + stlHeaderBytes;
  for (std::uint32_t t = 0; t != count; ++t, p += stlTriangleBytes) {
    // The normal (the first three floats) is not used, and may be anything.
    for (std::uint32_t corner = 0; corner != 3; ++corner) {
      const char* q = p + 12 + std::size_t{12} * corner;
      const float x = ReadFloat(q);
      const float y = ReadFloat(q + 4);
      const float z = ReadFloat(q + 8);
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        error = name + ": binary STL triangle " + std::to_string(t) + ", corner " +
                std::to_string(corner) + ": coordinate not finite";
        return false;
      }
      mesh.points[3 * t + corner] = {static_cast<double>(x), static_cast<double>(y),
                                     static_cast<double>(z)};
    }
    mesh.triangles[t] = {3 * t, 3 * t + 1, 3 * t + 2};
  }
  return true;
}

// solid [name] { facet normal x y z outer loop vertex x y z (3 times) endloop
// endfacet } endsolid [name], possibly several solids one after another.
// Keywords without regard to case; the normal is not used, so it may be any
// number, but a corner's coordinates must be finite.
bool ReadAsciiStl(const char* begin, const char* end, const std::string& name,
                  VyxHLRTriangleMesh& mesh, std::string& error) {
  TextCursor text(begin, end, false);
  mesh.triangles.reserve(text.Left() / stlFacetMinBytes);
  mesh.points.reserve(mesh.triangles.capacity() * 3);
  text.SkipSpace();
  while (!text.AtEnd()) {
    if (!text.ExpectWord("solid", "ASCII STL")) {
      error = text.Fail(name);
      return false;
    }
    text.SkipLine();  // The solid's name.
    for (;;) {
      text.SkipSpace();
      if (text.TakeWord("endsolid")) {
        text.SkipLine();
        break;
      }
      if (text.AtEnd()) {
        text.SetFault("ASCII STL ends before 'endsolid'");
        error = text.Fail(name);
        return false;
      }
      if (!text.ExpectWord("facet", "ASCII STL") || !text.ExpectWord("normal", "facet")) {
        error = text.Fail(name);
        return false;
      }
      double ignored = 0.0;
      for (int i = 0; i != 3; ++i) {
        text.SkipSpace();
        if (!text.TakeDouble(ignored, "facet normal", false)) {
          error = text.Fail(name);
          return false;
        }
      }
      if (!text.ExpectWord("outer", "facet") || !text.ExpectWord("loop", "facet")) {
        error = text.Fail(name);
        return false;
      }
      if (mesh.points.size() + 3 > maxPoints) {
        text.SetFault("more corners than " + std::to_string(maxPoints));
        error = text.Fail(name);
        return false;
      }
      const auto first = static_cast<std::uint32_t>(mesh.points.size());
      for (int corner = 0; corner != 3; ++corner) {
        if (!text.ExpectWord("vertex", "facet")) {
          error = text.Fail(name);
          return false;
        }
        VyxHLRMeshPoint point{};
        for (double* coordinate : {&point.x, &point.y, &point.z}) {
          text.SkipSpace();
          if (!text.TakeDouble(*coordinate, "vertex", true)) {
            error = text.Fail(name);
            return false;
          }
        }
        mesh.points.push_back(point);
      }
      if (!text.ExpectWord("endloop", "facet (a facet has three vertices)") ||
          !text.ExpectWord("endfacet", "facet")) {
        error = text.Fail(name);
        return false;
      }
      mesh.triangles.push_back({first, first + 1, first + 2});
    }
    text.SkipSpace();
  }
  if (mesh.triangles.empty()) {
    error = name + ": ASCII STL with no facets";
    return false;
  }
  return true;
}

// OFF: the header word, then (after comments and white space) the counts of
// vertices, faces and edges (the last is not used), the vertices one a line,
// the faces one a line as a corner count n >= 3 and n indices; what follows
// the indices on a face's line (a colour) is not used. COFF is OFF with a
// colour after each vertex's coordinates, which is not used either.
bool ReadOff(const char* begin, const char* end, bool colours, const std::string& name,
             VyxHLRTriangleMesh& mesh, std::string& error) {
  TextCursor text(begin, end, true);
  text.SkipSpace();
  text.TakeWord(colours ? "coff" : "off");
  text.SkipSpace();
  std::uint64_t vertices = 0;
  std::uint64_t faces = 0;
  if (!text.TakeUnsigned(vertices, maxPoints, "OFF vertex count")) {
    error = text.Fail(name);
    return false;
  }
  text.SkipBlank();
  if (!text.TakeUnsigned(faces, std::numeric_limits<std::uint32_t>::max(), "OFF face count")) {
    error = text.Fail(name);
    return false;
  }
  if (!text.AtLineEnd()) {
    std::uint64_t edges = 0;
    if (!text.TakeUnsigned(edges, std::numeric_limits<std::uint64_t>::max(), "OFF edge count")) {
      error = text.Fail(name);
      return false;
    }
    if (!text.AtLineEnd()) {
      text.SetFault("OFF counts: unexpected " + text.Found() + " after the three counts");
      error = text.Fail(name);
      return false;
    }
  }
  // Every vertex and face takes some bytes: counts that the rest of the input
  // cannot hold are refused before anything is reserved.
  const std::uint64_t least = vertices * offVertexMinBytes + faces * offFaceMinBytes;
  if (least > text.Left()) {
    text.SetFault("OFF counts: " + std::to_string(vertices) + " vertices and " +
                  std::to_string(faces) + " faces take at least " + std::to_string(least) +
                  " bytes, but only " + std::to_string(text.Left()) + " follow");
    error = text.Fail(name);
    return false;
  }
  if (faces == 0) {
    text.SetFault("OFF with no faces");
    error = text.Fail(name);
    return false;
  }
  mesh.points.resize(vertices);
  for (std::uint64_t v = 0; v != vertices; ++v) {
    VyxHLRMeshPoint& point = mesh.points[v];
    text.SkipSpace();
    for (double* coordinate : {&point.x, &point.y, &point.z}) {
      text.SkipBlank();
      if (!text.TakeDouble(*coordinate, "OFF vertex", true)) {
        error = text.Fail(name);
        return false;
      }
    }
    if (colours) {
      text.SkipLine();
    } else if (!text.AtLineEnd()) {
      text.SetFault("OFF vertex: unexpected " + text.Found() + " after its three coordinates");
      error = text.Fail(name);
      return false;
    }
  }
  mesh.triangles.reserve(faces);
  for (std::uint64_t f = 0; f != faces; ++f) {
    text.SkipSpace();
    std::uint64_t corners = 0;
    if (!text.TakeUnsigned(corners, std::numeric_limits<std::uint64_t>::max(),
                           "OFF face's corner count")) {
      error = text.Fail(name);
      return false;
    }
    if (corners < 3) {
      text.SetFault("OFF face with " + std::to_string(corners) + " corners (at least 3)");
      error = text.Fail(name);
      return false;
    }
    std::uint32_t fan[2] = {0, 0};
    for (std::uint64_t c = 0; c != corners; ++c) {
      text.SkipBlank();
      std::uint64_t index = 0;
      if (!text.TakeUnsigned(index, std::numeric_limits<std::uint64_t>::max(), "OFF face index")) {
        error = text.Fail(name);
        return false;
      }
      if (index >= vertices) {
        text.SetFault("OFF face index " + std::to_string(index) + " is out of range (" +
                      std::to_string(vertices) + " vertices)");
        error = text.Fail(name);
        return false;
      }
      const auto corner = static_cast<std::uint32_t>(index);
      if (c >= 2) {
        mesh.triangles.push_back({fan[0], fan[1], corner});
        fan[1] = corner;
      } else {
        fan[c] = corner;
      }
    }
    text.SkipLine();  // A colour, if any.
  }
  text.SkipSpace();
  if (!text.AtEnd()) {
    text.SetFault("unexpected " + text.Found() + " after the last of " + std::to_string(faces) +
                  " faces");
    error = text.Fail(name);
    return false;
  }
  return true;
}

// The first word of the text after a byte order mark, white space and '#'
// comments: OFF's header may follow comments.
std::string FirstWord(const char* begin, const char* end) {
  TextCursor text(SkipBom(begin, end), end, true);
  text.SkipSpace();
  return {text.Pos(),
          std::min<std::size_t>(static_cast<std::size_t>(text.TokenEnd() - text.Pos()), quoteMax)};
}

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) {
    return false;
  }
  for (std::size_t i = 0; i != a.size(); ++i) {
    const char c = a[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != b[i]) {
      return false;
    }
  }
  return true;
}

// Whether the bytes where a binary STL keeps its header and count are plain
// text: printable ASCII or white space. The count's four bytes are then at
// least 0x09090909, a binary STL of more than 7 GB, so text is never a binary
// STL that lost its end.
bool LooksText(const char* data, std::size_t size) {
  const std::size_t n = std::min(size, stlHeaderBytes);
  return std::all_of(data, data + n, [](char c) { return (c >= 0x20 && c < 0x7f) || IsSpace(c); });
}

bool ParseMesh(const char* data, std::size_t size, const std::string& name,
               VyxHLRTriangleMesh& mesh, std::string& error) {
  if (size == 0) {
    error = name + ": empty input";
    return false;
  }
  const char* end = data + size;
  const std::string first = FirstWord(data, end);
  if (first == "OFF" || first == "COFF") {
    return ReadOff(SkipBom(data, end), end, first == "COFF", name, mesh, error);
  }
  if (first.size() > 3 && first.compare(first.size() - 3, 3, "OFF") == 0 &&
      std::all_of(first.begin(), first.end(),
                  [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
    error = name + ": OFF variant '" + first + "' is not read (only OFF and COFF)";
    return false;
  }
  // A binary STL's header may open with "solid" too: its exact size tells it.
  if (BinaryStlSizeMatches(data, size)) {
    return ReadBinaryStl(data, size, name, mesh, error);
  }
  const char* text = SkipBom(data, end);
  const bool looksText = LooksText(data, size);
  if (EqualNoCase(first, "solid") &&
      (looksText || std::string_view(text, static_cast<std::size_t>(end - text)).find("facet") !=
                        std::string_view::npos)) {
    return ReadAsciiStl(text, end, name, mesh, error);
  }
  if (looksText) {
    error = name + ": not a mesh: text that opens with neither 'OFF' nor 'solid' but " +
            Quote(first.data(), first.data() + first.size());
    return false;
  }
  return ReadBinaryStl(data, size, name, mesh, error);
}

// Empties `mesh` and gives its memory back (`= {}` would keep the capacity).
void ReleaseMesh(VyxHLRTriangleMesh& mesh) {
  std::vector<VyxHLRMeshPoint>().swap(mesh.points);
  std::vector<std::array<std::uint32_t, 3>>().swap(mesh.triangles);
}

// A mesh too large for the memory there is, or memory refused on the way, is
// a fault like the others. Its message may not be had either: then it is empty.
void OutOfMemory(const std::string& name, std::string& error) {
  try {
    error = name + ": out of memory while reading the mesh";
  } catch (const std::bad_alloc&) {
    error.clear();
  }
}

bool ReadFile(const std::string& path, VyxHLRTriangleMesh& mesh, std::string& error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (status.type() == std::filesystem::file_type::not_found) {
    error = path + ": no such file";
    return false;
  }
  if (status.type() == std::filesystem::file_type::directory) {
    error = path + ": a directory, not a mesh file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be opened";
    return false;
  }
  std::vector<char> bytes;
  // The size is only a hint (the file may change under the reader): it saves
  // the growth steps.
  const std::uintmax_t hint = std::filesystem::file_size(path, code);
  if (!code && hint < (std::uintmax_t{1} << 32U)) {
    bytes.reserve(static_cast<std::size_t>(hint));
  }
  constexpr std::size_t chunk = std::size_t{1} << 20U;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + chunk);
    file.read(bytes.data() + used, static_cast<std::streamsize>(chunk));
    bytes.resize(used + static_cast<std::size_t>(file.gcount()));
    if (!file) {
      break;
    }
  }
  if (file.bad()) {
    error = path + ": read failed";
    return false;
  }
  if (bytes.empty()) {
    error = path + ": empty file";
    return false;
  }
  return VyxHLRReadMeshBytes(bytes.data(), bytes.size(), path, mesh, error);
}

}  // namespace

bool VyxHLRReadMeshBytes(const char* data, std::size_t size, const std::string& name,
                         VyxHLRTriangleMesh& mesh, std::string& error) {
  mesh.points.clear();
  mesh.triangles.clear();
  error.clear();
  try {
    if (ParseMesh(data, size, name, mesh, error)) {
      return true;
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory(name, error);
  }
  ReleaseMesh(mesh);
  return false;
}

bool VyxHLRReadMeshFile(const std::string& path, VyxHLRTriangleMesh& mesh, std::string& error) {
  mesh.points.clear();
  mesh.triangles.clear();
  error.clear();
  try {
    if (ReadFile(path, mesh, error)) {
      return true;
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory(path, error);
  }
  ReleaseMesh(mesh);
  return false;
}
