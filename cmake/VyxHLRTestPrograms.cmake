# Test programs on GoogleTest, for every folder that has tests (tests/ and the
# stand-ins' platform/<sibling>/tests/): vyxhlr_add_test_program, the module
# the tests link, and the Wine server fixture of the cross build. Included once
# from the top, after include(CTest), before any folder with tests.

include_guard(GLOBAL)

# The MSVC-ABI build (VYXHLR_MSVC_RUNTIME_STANDIN) has no C++ runtime for
# GoogleTest; its tests (tests/msvc) use only the Wine fixture below.
if(NOT VYXHLR_MSVC_RUNTIME_STANDIN)
  include(GoogleTest)
  include(VyxHLRGoogleTest)
endif()

# The kind of test build, which decides the programs and folders it has:
#   MSVC_ABI  VYXHLR_MSVC_RUNTIME_STANDIN: no C++ runtime, so no GoogleTest; its
#             own client program of the DLL (tests/msvc) and the export table;
#   TSAN      VYXHLR_SANITIZE_THREAD: ThreadSanitizer's runtime and the counting
#             operator new cannot share a process: the concurrency programs;
#   FULL      every other build: the whole suite.
# A program says the builds it runs in by its flags (vyxhlr_add_test_program);
# a folder that holds no program says it beside its add_subdirectory.
if(VYXHLR_MSVC_RUNTIME_STANDIN)
  set(VYXHLR_TEST_BUILD MSVC_ABI)
elseif(VYXHLR_SANITIZE_THREAD)
  set(VYXHLR_TEST_BUILD TSAN)
else()
  set(VYXHLR_TEST_BUILD FULL)
endif()

# The module the tests link. Hook for builds where replacing the global
# operator new in a test program cannot reach into a shared module.
if(NOT DEFINED VYXHLR_MODULE_UNDER_TEST)
  if(WIN32)
    # The module's static variant, in programs linked with -static (the
    # toolchain's default for programs): the replaced operator new then reaches
    # its allocations as on ELF platforms. The DLL itself is checked by its
    # export table and by the example client, which loads it.
    set(VYXHLR_MODULE_UNDER_TEST VyxTesHLRUtilitiesStatic)
  else()
    set(VYXHLR_MODULE_UNDER_TEST VyxTesHLRUtilities)
  endif()
endif()

# Tests whose tool is optional (a debugger, nm, objdump, Wine). Where the tool
# is missing, the test prints VYXHLR_SKIP_MARK and what to install, and ctest
# reports it as skipped: never failed, never left out. `.ci/no-skips` fails a
# run in which any test was skipped. Where the configure step finds the tool
# missing already, vyxhlr_skipped_test adds a test that only says so;
# vyxhlr_skippable marks a test that finds out when it runs.
set(VYXHLR_SKIP_MARK "vyxhlr: test skipped:")

# vyxhlr_skippable(<test>...): ctest reports each as skipped once it prints
# VYXHLR_SKIP_MARK (GoogleTest's own skips are reported so too).
function(vyxhlr_skippable)
  set_tests_properties(${ARGN} PROPERTIES SKIP_REGULAR_EXPRESSION "${VYXHLR_SKIP_MARK}")
endfunction()

# vyxhlr_skipped_test(<name> <reason>): the test <name>, reported as skipped
# with <reason> (what is missing, and the Debian package that brings it).
function(vyxhlr_skipped_test name reason)
  message(STATUS "${name} will be skipped: ${reason}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${VYXHLR_SKIP_MARK} ${reason}")
  vyxhlr_skippable(${name})
endfunction()

# Under Wine the server and its services are started once, before the first
# test, and stopped after the last (cmake/toolchains/wine-run.sh); every test
# that runs a program under Wine asks for the fixture VyxHLRWine.
# Without Wine, each test program is one test reported as skipped (its cases
# cannot even be listed), and the wrapper says so for any other program.
set(VYXHLR_TEST_FIXTURES "")
set(VYXHLR_WINE_MISSING "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh")
  if(DEFINED ENV{VYXHLR_WINE})
    set(vyxhlr_wine $ENV{VYXHLR_WINE})
  else()
    set(vyxhlr_wine /usr/lib/wine/wine64)
  endif()
  if(NOT EXISTS ${vyxhlr_wine})
    set(VYXHLR_WINE_MISSING "no Wine at ${vyxhlr_wine}: install the Debian packages wine and wine64")
  endif()
  add_test(NAME VyxHLRWine.Start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --boot)
  add_test(NAME VyxHLRWine.Stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(VyxHLRWine.Start PROPERTIES FIXTURES_SETUP VyxHLRWine TIMEOUT 120
    ENVIRONMENT "VYXHLR_SKIP_MARK=${VYXHLR_SKIP_MARK}")
  set_tests_properties(VyxHLRWine.Stop PROPERTIES FIXTURES_CLEANUP VyxHLRWine TIMEOUT 60
    ENVIRONMENT "VYXHLR_SKIP_MARK=${VYXHLR_SKIP_MARK}")
  vyxhlr_skippable(VyxHLRWine.Start VyxHLRWine.Stop)
  set(VYXHLR_TEST_FIXTURES FIXTURES_REQUIRED VyxHLRWine)
endif()

# vyxhlr_add_test_program(<name> SOURCES ... [TSAN | MSVC_ABI] [NO_TEST_ALLOCATOR]
#                         [MODULE <target> | NO_MODULE] [LIBRARIES ...]
#                         [PROPERTIES ...])
# A GoogleTest program (gmock, gtest_main) with the strict warning set; ctest
# names every case. By default it links the fixtures (VyxKernelFixture: the
# counting, fault-injecting operator new and the stand-in kernel's test
# support) and the module, VYXHLR_MODULE_UNDER_TEST. NO_TEST_ALLOCATOR leaves
# out the fixtures and their operator new; MODULE names another target of the
# module, NO_MODULE links none (a stand-in's own tests); LIBRARIES are linked
# too; PROPERTIES go to every test.
# The builds it runs in (VYXHLR_TEST_BUILD): FULL always; TSAN adds the
# ThreadSanitizer build (the program must not replace operator new). MSVC_ABI
# makes it the MSVC-ABI build's alone: a plain program, without GoogleTest or
# the fixtures, whose tests its folder adds. In any other build the call does
# nothing.
function(vyxhlr_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_TEST_ALLOCATOR;NO_MODULE;TSAN;MSVC_ABI" "MODULE"
    "SOURCES;LIBRARIES;PROPERTIES")
  if(ARG_MSVC_ABI)
    set(builds MSVC_ABI)
  elseif(ARG_TSAN)
    set(builds FULL TSAN)
  else()
    set(builds FULL)
  endif()
  if(NOT VYXHLR_TEST_BUILD IN_LIST builds)
    return()
  endif()
  if(NOT ARG_MODULE AND NOT ARG_NO_MODULE)
    set(ARG_MODULE ${VYXHLR_MODULE_UNDER_TEST})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_MSVC_ABI)
    target_link_libraries(${name} PRIVATE ${ARG_MODULE} ${ARG_LIBRARIES})
    vyxhlr_strict_target(${name})
    return()
  endif()
  if(NOT ARG_NO_TEST_ALLOCATOR)
    target_link_libraries(${name} PRIVATE VyxKernelFixture)
  endif()
  target_link_libraries(${name} PRIVATE
    ${ARG_MODULE} GTest::gmock GTest::gtest_main ${ARG_LIBRARIES})
  vyxhlr_strict_target(${name})
  if(VYXHLR_WINE_MISSING)
    vyxhlr_skipped_test(${name} "${VYXHLR_WINE_MISSING}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 ${VYXHLR_TEST_FIXTURES} ${ARG_PROPERTIES})
endfunction()
