# Where the three sibling libraries of the suite come from (VYXHLR_PLATFORM):
#
#   STANDIN  the stand-ins of platform/, built here; the default, so that the
#            library builds, tests and packages on its own;
#   SUITE    the suite's installed libraries, found as any installed
#            dependency is (FindVyxMathematics.cmake and its two companions):
#            a config package of the sibling's own where the suite installs one
#            (CMAKE_PREFIX_PATH, <Name>_DIR), otherwise its headers and library
#            under <Name>_ROOT. Nothing of platform/ is compiled.
#
# Either way the module links each sibling <Name> as the target <Name>::<Name>.
# The module's sources include only the siblings' public headers (VyxError.h,
# VyxQelMemory.h, VyxMathDebug.h, VyxThreads.h, VyxTechTimer.h and the export
# headers they include).

include_guard(GLOBAL)

set(VYXHLR_SIBLINGS VyxMathematics VyxSysMultiThreading VyxTechTools)

if(VYXHLR_PLATFORM STREQUAL "STANDIN")
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform ${PROJECT_BINARY_DIR}/platform)
  foreach(sibling IN LISTS VYXHLR_SIBLINGS)
    set(VYXHLR_${sibling}_TARGET ${sibling})
  endforeach()
elseif(VYXHLR_PLATFORM STREQUAL "SUITE")
  # The tests and fuzzers need the stand-ins' test seams; the benchmarks and
  # their report are of the module over the stand-in platform.
  foreach(what BUILD_TESTS BUILD_FUZZERS BUILD_BENCHMARKS)
    if(VYXHLR_${what})
      message(FATAL_ERROR "VYXHLR_${what} needs the stand-ins (the tests and fuzzers their "
        "test seams), which the suite's libraries are not: configure with "
        "-DVYXHLR_PLATFORM=STANDIN, or turn VYXHLR_${what} off")
    endif()
  endforeach()
  foreach(sibling IN LISTS VYXHLR_SIBLINGS)
    find_package(${sibling} REQUIRED)
    set(VYXHLR_${sibling}_TARGET ${sibling}::${sibling})
    message(STATUS "Sibling ${sibling}: the suite's, ${sibling}::${sibling}")
  endforeach()
else()
  message(FATAL_ERROR "VYXHLR_PLATFORM is '${VYXHLR_PLATFORM}': STANDIN or SUITE")
endif()
