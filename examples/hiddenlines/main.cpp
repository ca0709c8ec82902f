// VyxHLRHiddenLines: draws the hidden-line picture of a triangle mesh (STL,
// binary or ASCII, or OFF) as an SVG file, and prints one summary line.
//
// Exit codes: 0 drawn; 1 usage error; 2 an input that cannot be read or is
// not a valid mesh (also one too large to read in the memory there is); 3 an
// output that cannot be written; 4 memory ran out after reading. The
// SVG is made whole in memory, written to a temporary file beside the target
// and renamed onto it: a failed run leaves no partial file and the target as
// it was.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "VyxError.h"
#include "VyxHLRHiddenLines.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRMeshReader.h"

namespace {

enum ExitCode : int { Drawn = 0, UsageError = 1, InputError = 2, OutputError = 3, NoMemory = 4 };

const char* const usage =
    "usage: VyxHLRHiddenLines <mesh> <out.svg> [--view X,Y,Z] [--crease DEG]\n"
    "  Draws the hidden-line picture of a triangle mesh (STL, binary or ASCII, or OFF)\n"
    "  as SVG: visible edges solid, hidden ones thin and dashed.\n"
    "  --view X,Y,Z  direction from the mesh towards the eye (default 1,1,1)\n"
    "  --crease DEG  faces meeting at a bend above DEG degrees make a crease (default 30)\n"
    "  --help        this text\n"
    "Exit codes: 0 drawn, 1 usage error, 2 unreadable or invalid mesh, 3 output not\n"
    "written, 4 out of memory after reading.\n";

int Fail(int code, const std::string& message) {
  std::cerr << "VyxHLRHiddenLines: " << message << '\n';
  if (code == UsageError) {
    std::cerr << usage;
  }
  return code;
}

// A whole decimal number, finite.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) {
    return false;
  }
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size() && std::isfinite(value);
}

bool ParseView(const std::string& text, VyxHLRMeshPoint& eye) {
  std::vector<double> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    double value = 0;
    if (!ParseNumber(text.substr(from, comma - from), value)) {
      return false;
    }
    parts.push_back(value);
    if (comma == std::string::npos) {
      break;
    }
    from = comma + 1;
  }
  if (parts.size() != 3) {
    return false;
  }
  eye = {parts[0], parts[1], parts[2]};
  return true;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Writes `text` to a temporary beside `target`, then renames it onto the
// target; on any failure removes the temporary and says why.
bool WriteWhole(const std::string& target, const std::string& text, std::string& error) {
  const std::filesystem::path path(target);
  // Only a regular file is replaced: a rename onto a link, a device or a
  // folder would replace that instead of writing through it.
  std::error_code status;
  const std::filesystem::file_status existing = std::filesystem::symlink_status(path, status);
  if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing)) {
    error = "cannot write " + target + ": it exists and is not a regular file";
    return false;
  }
  std::filesystem::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
    }
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    error = "cannot write " + target + ": " + renamed.message();
    return false;
  }
  return true;
}

int Run(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  VyxHLRViewOptions view;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << usage;
      return Drawn;
    }
    if (argument == "--view" || argument == "--crease") {
      if (i + 1 == arguments.size()) {
        return Fail(UsageError, argument + " needs a value");
      }
      const std::string& value = arguments[++i];
      if (argument == "--view" && !ParseView(value, view.eye)) {
        return Fail(UsageError, "--view takes three numbers X,Y,Z, not '" + value + "'");
      }
      if (argument == "--crease" && (!ParseNumber(value, view.creaseDegrees) ||
                                     view.creaseDegrees < 0 || view.creaseDegrees > 180)) {
        return Fail(UsageError, "--crease takes degrees from 0 to 180, not '" + value + "'");
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      return Fail(UsageError, "unknown option " + argument);
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 2) {
    return Fail(UsageError, "expected a mesh and an output file");
  }
  if (!(view.eye.x != 0 || view.eye.y != 0 || view.eye.z != 0)) {
    return Fail(UsageError, "--view must not be 0,0,0");
  }

  auto start = std::chrono::steady_clock::now();
  VyxHLRTriangleMesh mesh;
  std::string error;
  if (!VyxHLRReadMeshFile(files[0], mesh, error)) {
    return Fail(InputError, error);
  }
  VyxHLRDrawing drawing;
  drawing.times.read = MillisecondsSince(start);

  VyxHLRMemoryManager arena("hidden-line view");
  if (!VyxHLRDrawHiddenLines(mesh, view, arena, drawing, error)) {
    return Fail(InputError, files[0] + ": " + error);
  }
  start = std::chrono::steady_clock::now();
  const std::string svg = VyxHLRMakeSvg(drawing);
  drawing.times.svg = MillisecondsSince(start);

  start = std::chrono::steady_clock::now();
  if (!WriteWhole(files[1], svg, error)) {
    return Fail(OutputError, error);
  }
  drawing.times.write = MillisecondsSince(start);
  std::cout << VyxHLRSummaryLine(drawing, true) << '\n';
  return Drawn;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Run(arguments);
  } catch (const VyxError&) {
    return Fail(NoMemory, "out of memory (the kernel refused an allocation)");
  } catch (const std::bad_alloc&) {
    return Fail(NoMemory, "out of memory");
  } catch (const std::exception& failure) {
    return Fail(NoMemory, std::string("failed: ") + failure.what());
  }
}
