# Warning set and sanitizer flags shared by every target of the project.

include_guard(GLOBAL)

# Strict set for every target of the project: the module, the stand-ins, the
# tests, the fuzzers, the benchmarks and the example client (GoogleTest,
# Google Benchmark and abseil are system dependencies and warn nothing). No
# -Wnon-virtual-dtor: the thread classes are polymorphic with a non-virtual
# destructor by design.
set(VYXHLR_STRICT_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wcast-qual
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
set(VYXHLR_WARNINGS_ERROR_FLAG -Werror)
if(MSVC)
  # cl.exe and clang-cl spell the sets their own way. clang-cl takes
  # /permissive- but changes nothing with it (clang is conforming already);
  # -Wmicrosoft names what its Microsoft compatibility lets through instead,
  # and the DLL-related warnings catch dllimport/dllexport marks that a
  # declaration drops, repeats differently or cannot honour.
  set(VYXHLR_STRICT_WARNINGS /W4 /permissive-)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND VYXHLR_STRICT_WARNINGS
      -Wmicrosoft -Wdll-attribute-on-redeclaration -Winconsistent-dllimport
      -Wdllimport-static-field-def -Wdllexport-explicit-instantiation-decl
      -Wignored-attributes)
  endif()
  set(VYXHLR_WARNINGS_ERROR_FLAG /WX)
  # What every module and program of the project is built with under the MSVC
  # ABI: C++ exceptions with unwinding through every frame (without /EHsc the
  # compiler emits no cleanups, and a raise passing through the module would
  # run no destructor), and __cplusplus telling the standard in use.
  add_compile_options(/EHsc /Zc:__cplusplus)
  # Sources are UTF-8, whatever the machine's code page (cl.exe would read
  # them in it, and warn with C4819 on what it cannot represent).
  add_compile_options(/utf-8)
  # The C runtime functions that cl.exe deprecates (C4996, an error under /WX)
  # are marked in the UCRT's headers; MinGW-w64's, which clang-cl reads on
  # Linux, mark none. Where getenv passes /W4 /WX unmarked, every source gets
  # msvc-crt/VyxMsvcCrtDeprecated.h, which marks that set, so that a use fails
  # here as it would under cl.exe.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "/W4 /WX")
  check_cxx_source_compiles(
    "#include <cstdlib>\nint main() { return std::getenv(\"PATH\") != nullptr; }"
    VYXHLR_CRT_DEPRECATIONS_UNMARKED)
  unset(CMAKE_REQUIRED_FLAGS)
  if(VYXHLR_CRT_DEPRECATIONS_UNMARKED)
    add_compile_options(
      "/FI${CMAKE_CURRENT_LIST_DIR}/toolchains/msvc-crt/VyxMsvcCrtDeprecated.h")
  endif()
  # GenerateExportHeader gives <NAME>_DEPRECATED GNU's attribute wherever the
  # compiler takes it, clang-cl too; the installed export headers are read by
  # cl.exe, which knows only __declspec(deprecated). Settled before the check
  # runs, so that it takes that form.
  set(COMPILER_HAS_DEPRECATED_ATTR "" CACHE INTERNAL "No GNU attribute in MSVC headers")
endif()

if(MINGW)
  # The compiler's runtime (libgcc, libstdc++, winpthread) goes into every DLL
  # and program: they import only the system's DLLs and the project's own, and a
  # test program's operator new reaches the code linked into it.
  add_link_options(-static)
endif()

if(VYXHLR_SANITIZE)
  set(VYXHLR_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VYXHLR_SANITIZER_FLAGS})
  add_link_options(${VYXHLR_SANITIZER_FLAGS})
endif()

# ThreadSanitizer builds (clang): every target instrumented, the runtime linked
# into the programs. The test suite is then only the concurrency program
# (tests/): TSan's runtime and the tests' counting operator new cannot share a
# process, and TSan reserves address space that a capped test could not.
if(VYXHLR_SANITIZE_THREAD)
  if(VYXHLR_SANITIZE OR VYXHLR_BUILD_FUZZERS)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer or the fuzzers")
  endif()
  set(VYXHLR_THREAD_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${VYXHLR_THREAD_SANITIZER_FLAGS})
  add_link_options(${VYXHLR_THREAD_SANITIZER_FLAGS})
endif()

# Fuzzer builds: every target gets libFuzzer's coverage instrumentation and the
# sanitizers, but for those that opt out of the coverage (vyxhlr_no_fuzz_coverage
# below); only the harnesses link the libFuzzer driver (fuzz/).
#
# The coverage is libFuzzer's set (edge counters, PC table, indirect calls,
# stack depth) without the comparison hooks (trace-cmp). The features the
# fuzzer keeps inputs for come from the counters alone (no value profile), so
# the hooks add no feature; they only feed operands to the mutator. The table's
# chain walks compare a key at every record, and the hooks took a third of the
# table harness's time; the harnesses already draw keys from those the table
# holds and sizes from the module's edges.
#
# With VYXHLR_FUZZ_ADDRESS_SANITIZER off (preset fuzz-campaign), UBSan alone:
# the same coverage at two to three times the executions a second, for campaigns
# whose new inputs are then replayed under AddressSanitizer with the corpora.
if(VYXHLR_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VYXHLR_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  if(VYXHLR_FUZZ_ADDRESS_SANITIZER)
    set(VYXHLR_FUZZ_SANITIZERS -fsanitize=address,undefined)
  else()
    set(VYXHLR_FUZZ_SANITIZERS -fsanitize=undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp
    ${VYXHLR_FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${VYXHLR_FUZZ_SANITIZERS})
endif()

# vyxhlr_no_fuzz_coverage(<target>): in fuzzer builds, <target> keeps the
# sanitizers but not libFuzzer's coverage instrumentation. For code that is not
# what the harnesses search (the stand-ins, the test allocator, the harnesses
# and their models): its branches would only make the fuzzer keep inputs that
# drive it a new way, and its counters would cost time on every call. The
# coverage the fuzzer sees is then the module's alone.
function(vyxhlr_no_fuzz_coverage target)
  if(VYXHLR_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# vyxhlr_strict_target(<target>): the strict warning set, as errors when asked.
function(vyxhlr_strict_target target)
  target_compile_options(${target} PRIVATE ${VYXHLR_STRICT_WARNINGS})
  if(VYXHLR_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE ${VYXHLR_WARNINGS_ERROR_FLAG})
  endif()
endfunction()
