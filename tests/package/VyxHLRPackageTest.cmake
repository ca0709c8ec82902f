# One step of the package tests, run by ctest as
#
#   cmake -DSETTINGS=<VyxHLRPackageSettings.cmake> -DSTEP=<step> -P VyxHLRPackageTest.cmake
#
# Steps: install (the library's build tree into a fresh prefix), installed (the
# client against that prefix), archive (the release archive unpacked, and the
# client against it; -DMODULE=<the built module> for the age check),
# subdirectory (the client with the library's source tree added). Any failing
# command fails the step and names it.

include(${SETTINGS})

# vyxhlr_package_run(<what> <command...>)
function(vyxhlr_package_run what)
  message(STATUS "package test: ${what}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "package test: ${what} failed: ${result}")
  endif()
endfunction()

# vyxhlr_package_check_version(<package config dir>): its version file gives
# this build's project version.
function(vyxhlr_package_check_version package_dir)
  set(version_file ${package_dir}/VyxTesHLRUtilitiesConfigVersion.cmake)
  if(NOT EXISTS ${version_file})
    message(FATAL_ERROR "package test: no version file ${version_file}")
  endif()
  set(PACKAGE_FIND_VERSION ${VYXHLR_PACKAGE_VERSION})
  include(${version_file})
  if(NOT PACKAGE_VERSION STREQUAL VYXHLR_PACKAGE_VERSION)
    message(FATAL_ERROR "package test: ${version_file} gives version ${PACKAGE_VERSION}, "
      "the project ${VYXHLR_PACKAGE_VERSION}")
  endif()
  message(STATUS "package test: package version ${PACKAGE_VERSION}, as the project's")
endfunction()

# vyxhlr_package_unpack(<prefix variable>): the release archive, checked to be
# newer than the module and to hold one folder with nothing test-only in it,
# unpacked; the variable gets that folder.
function(vyxhlr_package_unpack prefix_variable)
  set(archive ${VYXHLR_PACKAGE_ARCHIVE})
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "package test: no release archive ${archive}; "
      "run cpack in ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR} first")
  endif()
  if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "package test: no module '${MODULE}' to compare the archive's age with")
  endif()
  if(NOT "${archive}" IS_NEWER_THAN "${MODULE}")
    message(FATAL_ERROR "package test: ${archive} is older than ${MODULE}; run cpack again")
  endif()
  set(unpacked ${VYXHLR_PACKAGE_ROOT}/archive)
  file(REMOVE_RECURSE ${unpacked})
  message(STATUS "package test: unpack ${archive}")
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${unpacked})
  file(GLOB top LIST_DIRECTORIES true ${unpacked}/*)
  list(LENGTH top count)
  if(NOT count EQUAL 1 OR NOT IS_DIRECTORY ${top})
    message(FATAL_ERROR "package test: ${archive} should hold one folder, not: ${top}")
  endif()
  file(GLOB_RECURSE test_only RELATIVE ${top} ${top}/*)
  list(FILTER test_only INCLUDE REGEX "TestSupport|Static|gtest|gmock")
  if(test_only)
    message(FATAL_ERROR "package test: test-only files in ${archive}: ${test_only}")
  endif()
  set(${prefix_variable} ${top} PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${VYXHLR_PACKAGE_PREFIX})
  vyxhlr_package_run("install into ${VYXHLR_PACKAGE_PREFIX}"
    ${CMAKE_COMMAND} --install ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR} --prefix ${VYXHLR_PACKAGE_PREFIX})
  return()
endif()

set(build ${VYXHLR_PACKAGE_ROOT}/${STEP}-client)
file(REMOVE_RECURSE ${build})

# The client is made as this build was: generator, compiler, build type, flags,
# and in a cross build the toolchain and the emulator (its Wine prefix shared).
set(options
  -G ${VYXHLR_PACKAGE_GENERATOR}
  -DCMAKE_BUILD_TYPE=${VYXHLR_PACKAGE_BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${VYXHLR_PACKAGE_CXX_FLAGS}")
if(VYXHLR_PACKAGE_MAKE_PROGRAM)
  list(APPEND options -DCMAKE_MAKE_PROGRAM=${VYXHLR_PACKAGE_MAKE_PROGRAM})
endif()
if(VYXHLR_PACKAGE_TOOLCHAIN_FILE)
  # The emulator is a list: it travels in an initial cache, not on the command line.
  file(WRITE ${build}-cache.cmake
    "set(CMAKE_CROSSCOMPILING_EMULATOR \"${VYXHLR_PACKAGE_EMULATOR}\" CACHE STRING \"\")\n")
  list(APPEND options
    -C ${build}-cache.cmake
    -DCMAKE_TOOLCHAIN_FILE=${VYXHLR_PACKAGE_TOOLCHAIN_FILE})
else()
  list(APPEND options -DCMAKE_CXX_COMPILER=${VYXHLR_PACKAGE_CXX_COMPILER})
endif()

if(STEP STREQUAL "installed" OR STEP STREQUAL "archive")
  set(prefix ${VYXHLR_PACKAGE_PREFIX})
  if(STEP STREQUAL "archive")
    vyxhlr_package_unpack(prefix)
  endif()
  set(package_dir ${prefix}/${VYXHLR_PACKAGE_CONFIG_DIR})
  vyxhlr_package_check_version(${package_dir})
  set(source ${VYXHLR_PACKAGE_TESTS_DIR}/client)
  # The package directory itself: a cross toolchain keeps find_package inside
  # its own root, where a prefix path does not reach.
  list(APPEND options
    -DCMAKE_PREFIX_PATH=${prefix}
    -DVyxTesHLRUtilities_DIR=${package_dir})
elseif(STEP STREQUAL "subdirectory")
  set(source ${VYXHLR_PACKAGE_TESTS_DIR}/subdirectory)
  list(APPEND options
    -DVYXHLR_SOURCE_DIR=${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR}
    -DVYXHLR_WARNINGS_AS_ERRORS=${VYXHLR_PACKAGE_WARNINGS_AS_ERRORS})
else()
  message(FATAL_ERROR "package test: unknown step '${STEP}'")
endif()

vyxhlr_package_run("configure ${source}" ${CMAKE_COMMAND} -S ${source} -B ${build} ${options})
vyxhlr_package_run("build ${build}" ${CMAKE_COMMAND} --build ${build})
vyxhlr_package_run("run the client"
  ${VYXHLR_PACKAGE_EMULATOR} ${build}/client${VYXHLR_PACKAGE_EXECUTABLE_SUFFIX})
