# Every option and cache variable of the project, each with what it does:
# `cmake -LH <build>` lists them with their values. Included first from the
# top-level CMakeLists.txt; no other file declares one (VyxHLRGoogleTest.cmake
# only forces two of GoogleTest's own when it builds GoogleTest). Why they
# exist, how they combine and which presets set them: docs/options.md.
#
# "Top level" defaults are ON when this is the top-level project, OFF when a
# parent project adds it with add_subdirectory.

include_guard(GLOBAL)

set(VYXHLR_TOP_LEVEL ${PROJECT_IS_TOP_LEVEL})

# Where the sibling libraries come from (VyxMathematics, VyxSysMultiThreading,
# VyxTechTools): cmake/VyxHLRPlatform.cmake. The tests, fuzzers and benchmarks
# need the stand-ins' test seams, so only a stand-in build makes them.
set(VYXHLR_PLATFORM STANDIN CACHE STRING
  "Where the sibling libraries come from: STANDIN (the stand-ins of platform/, built here) or SUITE (the suite's installed libraries, found by cmake/Find<Name>.cmake)")
set_property(CACHE VYXHLR_PLATFORM PROPERTY STRINGS STANDIN SUITE)
set(vyxhlr_tests_default OFF)
if(VYXHLR_TOP_LEVEL AND VYXHLR_PLATFORM STREQUAL "STANDIN")
  set(vyxhlr_tests_default ON)
endif()

# The MSVC-ABI build on Linux (cmake/toolchains/x86_64-pc-windows-msvc-clang.cmake
# sets it): no MSVC runtime, so every DLL and program links the stand-in for
# its static part (tests/support/msvc); no C++ runtime library either, so the
# tests are the MSVC-ABI client program, the export table and the package
# tests, and the example client (streams) is off by default.
option(VYXHLR_MSVC_RUNTIME_STANDIN
  "Link the MSVC runtime stand-in into every DLL and program (MSVC-ABI build on Linux)" OFF)
set(vyxhlr_examples_default ${VYXHLR_TOP_LEVEL})
if(VYXHLR_MSVC_RUNTIME_STANDIN)
  set(vyxhlr_examples_default OFF)
endif()

# What is built.
option(VYXHLR_BUILD_TESTS
  "Build the test suite: unit, package, export, ABI and debugger-view tests (needs GoogleTest; VYXHLR_PLATFORM=STANDIN only)"
  ${vyxhlr_tests_default})
option(VYXHLR_BUILD_EXAMPLES "Build the example client and its target run_example"
  ${vyxhlr_examples_default})
option(VYXHLR_BUILD_BENCHMARKS
  "Build the benchmarks and run_benchmarks (needs Google Benchmark, abseil, Python 3)" OFF)
option(VYXHLR_BUILD_FUZZERS
  "Build the libFuzzer harnesses, run_fuzzers and the corpus replays, every target with UBSan and, unless VYXHLR_FUZZ_ADDRESS_SANITIZER is OFF, ASan (clang)"
  OFF)
option(VYXHLR_BUILD_DOCS "Build the API reference with Doxygen (target docs)" OFF)
option(VYXHLR_TIDY_FUZZERS
  "Target tidy also checks the fuzzers, which need clang: it first configures preset fuzz in <build>/tidy-fuzz for their compile database"
  OFF)
option(VYXHLR_INSTALL
  "Generate the install rules, the CMake package and the CPack archives (the module's; with the stand-ins theirs)"
  ${VYXHLR_TOP_LEVEL})

# How it is built.
option(VYXHLR_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (-Werror, /WX)" OFF)
option(VYXHLR_HARDENING
  "Harden the module and the stand-ins as vendors ship libraries: RELRO, BIND_NOW, stack canaries, CET, _FORTIFY_SOURCE (ELF); ASLR, DEP, canaries (MinGW); /GS, /guard:cf, /CETCOMPAT, ASLR (MSVC)"
  ON)
option(VYXHLR_SANITIZE "Build every target with AddressSanitizer, UBSan and LeakSanitizer" OFF)
option(VYXHLR_FUZZ_ADDRESS_SANITIZER
  "With VYXHLR_BUILD_FUZZERS, AddressSanitizer besides UBSan; OFF for long campaigns (preset fuzz-campaign)"
  ON)
option(VYXHLR_SANITIZE_THREAD
  "Build every target with ThreadSanitizer (clang); only the concurrency tests are built" OFF)
option(VYXHLR_DOCS_WARNINGS_AS_ERRORS
  "Fail the API reference on any Doxygen warning, among them an undocumented member" OFF)

# What the tests and the runs do.
option(VYXHLR_TEST_RELEASE_PACKAGE
  "Package tests also unpack the CPack archives and build and run a client against them (run both cpack configs first)"
  OFF)
set(VYXHLR_FUZZ_SECONDS 60 CACHE STRING "Seconds each harness runs in run_fuzzers")
set(VYXHLR_BENCH_MAX_ASSOCIATIONS 10000000 CACHE STRING
  "Largest table the association benchmarks build (a power of ten from 1000)")
set(VYXHLR_BENCH_MIN_TIME 0.2 CACHE STRING "Seconds each benchmark runs for at least")
set(VYXHLR_MSVC_EXHAUSTION_CAP_KB 3000000 CACHE STRING
  "Address-space cap (ulimit -v, KiB) of the MSVC-ABI exhaustion test VyxHLRMsvcAbi.Exhaustion")

# Tools the tests and targets run, found on the path; set one to use another.
find_program(VYXHLR_GDB gdb DOC "gdb for the debugger-view tests views.gdb and views.gdb_dll")
find_program(VYXHLR_LLDB NAMES lldb-14 lldb DOC "lldb for the debugger-view test views.lldb")
find_program(VYXHLR_VIEWS_CLANG NAMES clang++-14 clang++
  DOC "clang++ that builds the views program a second time for views.gdb_clang and views.lldb_clang")
# nm of the toolchain by default (binutils' or llvm-nm: both take -D --defined-only -C).
set(vyxhlr_doc "nm that lists the Linux module's exports for VyxHLRExportSurface.Linux")
if(CMAKE_NM)
  set(VYXHLR_NM ${CMAKE_NM} CACHE FILEPATH "${vyxhlr_doc}")
endif()
find_program(VYXHLR_NM nm DOC "${vyxhlr_doc}")
# The c++filt beside the toolchain's objdump (x86_64-w64-mingw32-c++filt for
# the MinGW cross build), which demangles MinGW's names as the host's does.
get_filename_component(vyxhlr_binutils_dir "${CMAKE_OBJDUMP}" DIRECTORY)
string(REGEX REPLACE "objdump(\\.exe)?$" "c++filt" vyxhlr_cxxfilt_name "${CMAKE_OBJDUMP}")
get_filename_component(vyxhlr_cxxfilt_name "${vyxhlr_cxxfilt_name}" NAME)
find_program(VYXHLR_CXXFILT NAMES ${vyxhlr_cxxfilt_name} c++filt HINTS ${vyxhlr_binutils_dir}
  DOC "c++filt that demangles the DLL's exports for VyxHLRExportSurface.Windows (MinGW builds)")
find_program(VYXHLR_ABIDIFF abidiff
  DOC "abidiff (abigail-tools) that compares the module with its ABI baseline in abi.baseline")
find_program(VYXHLR_ABIDW abidw
  DOC "abidw (abigail-tools) that writes the ABI baseline in target update_abi_baseline")
# LLVM's readers of PE files and PDBs, for MSVC builds (beside lld-link when it
# is the linker).
get_filename_component(vyxhlr_llvm_dir "${CMAKE_LINKER}" DIRECTORY)
find_program(VYXHLR_LLVM_READOBJ NAMES llvm-readobj-14 llvm-readobj HINTS ${vyxhlr_llvm_dir}
  DOC "llvm-readobj that reads the MSVC-ABI DLL's exports for VyxHLRExportSurface.Msvc")
find_program(VYXHLR_LLVM_UNDNAME NAMES llvm-undname-14 llvm-undname HINTS ${vyxhlr_llvm_dir}
  DOC "llvm-undname that reads the MSVC-ABI DLL's decorated names for VyxHLRExportSurface.Msvc")
find_program(VYXHLR_LLVM_PDBUTIL NAMES llvm-pdbutil-14 llvm-pdbutil HINTS ${vyxhlr_llvm_dir}
  DOC "llvm-pdbutil that finds the natvis views in the module's PDB for VyxHLRMsvcPdb.Natvis")
find_program(VYXHLR_GNUPLOT gnuplot
  DOC "gnuplot that draws the benchmark report's charts; without one the report has none")
find_program(VYXHLR_RSVG_CONVERT rsvg-convert
  DOC "rsvg-convert (librsvg2-bin) that renders the hidden-line example's SVG in check_hidden_lines_drawing and update_hidden_lines_drawing")
