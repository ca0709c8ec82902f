# One step of the package tests, run by ctest as
#
#   cmake -DSETTINGS=<VyxHLRPackageSettings.cmake> -DSTEP=<step> -P VyxHLRPackageTest.cmake
#
# Steps: install (the library's build tree into a fresh prefix), installed (the
# client against that prefix), subdirectory (the client with the library's
# source tree added). Any failing command fails the step and names it.

include(${SETTINGS})

# vyxhlr_package_run(<what> <command...>)
function(vyxhlr_package_run what)
  message(STATUS "package test: ${what}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "package test: ${what} failed: ${result}")
  endif()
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

if(STEP STREQUAL "installed")
  set(source ${VYXHLR_PACKAGE_TESTS_DIR}/client)
  # The package directory itself: a cross toolchain keeps find_package inside
  # its own root, where a prefix path does not reach.
  list(APPEND options
    -DCMAKE_PREFIX_PATH=${VYXHLR_PACKAGE_PREFIX}
    -DVyxTesHLRUtilities_DIR=${VYXHLR_PACKAGE_DIR})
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
