# Steps of the debugger views' tests, run by ctest as
#
#   cmake -DSTEP=<step> -DROOT=<folder> ... -P VyxHLRViewsPackage.cmake
#
# package: builds the library from its sources as the default workflow ships
#   it (Release), installs it into <ROOT>/prefix, and builds the views program
#   with -g against that prefix with find_package (<ROOT>/client), and with
#   CLANG_CXX_COMPILER too when it is given (<ROOT>/client-clang);
# layout: checks what that install holds for a debugger: each module stripped
#   of its debug information, with a link to the .debug file beside it that
#   holds it, the library's .debug_gdb_scripts entry, and the views.
#
# Other settings: SOURCE_DIR (the library's sources), GENERATOR, MAKE_PROGRAM,
# CXX_COMPILER, CLANG_CXX_COMPILER, READELF, LIBDIR, VIEWSDIR.

# vyxhlr_views_run(<what> <command...>)
function(vyxhlr_views_run what)
  message(STATUS "views: ${what}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "views: ${what} failed: ${result}")
  endif()
endfunction()

set(prefix ${ROOT}/prefix)

if(STEP STREQUAL "package")
  file(REMOVE_RECURSE ${ROOT}/library ${ROOT}/client ${ROOT}/client-clang ${prefix})
  set(options -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  if(MAKE_PROGRAM)
    list(APPEND options -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  vyxhlr_views_run("configure the library as shipped"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${ROOT}/library ${options}
      -DCMAKE_BUILD_TYPE=Release -DVYXHLR_BUILD_TESTS=OFF -DVYXHLR_BUILD_EXAMPLES=OFF)
  vyxhlr_views_run("build the library" ${CMAKE_COMMAND} --build ${ROOT}/library)
  vyxhlr_views_run("install it into ${prefix}"
    ${CMAKE_COMMAND} --install ${ROOT}/library --prefix ${prefix})
  # The stand-in platform beside it, where the module finds it at run time.
  vyxhlr_views_run("install the stand-in platform into ${prefix}"
    ${CMAKE_COMMAND} --install ${ROOT}/library --component VyxHLRStandInPlatform --prefix ${prefix})
  vyxhlr_views_run("configure the views program"
    ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/client -B ${ROOT}/client ${options}
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=${prefix}
      -DVYXHLR_VIEWS_PROGRAM=${CMAKE_CURRENT_LIST_DIR}/VyxHLRViewsProgram.cpp)
  vyxhlr_views_run("build the views program" ${CMAKE_COMMAND} --build ${ROOT}/client)
  # The same program from clang, whose debug information only declares every
  # class whose constructor the library defines.
  if(CLANG_CXX_COMPILER)
    list(TRANSFORM options REPLACE "^-DCMAKE_CXX_COMPILER=.*" "-DCMAKE_CXX_COMPILER=${CLANG_CXX_COMPILER}")
    vyxhlr_views_run("configure the views program with clang"
      ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/client -B ${ROOT}/client-clang ${options}
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=${prefix}
        -DVYXHLR_VIEWS_PROGRAM=${CMAKE_CURRENT_LIST_DIR}/VyxHLRViewsProgram.cpp)
    vyxhlr_views_run("build the views program with clang"
      ${CMAKE_COMMAND} --build ${ROOT}/client-clang)
  endif()
elseif(STEP STREQUAL "layout")
  # vyxhlr_views_sections(<variable> <file>): the section names of <file>.
  function(vyxhlr_views_sections variable file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "views: ${file} is not installed")
    endif()
    execute_process(COMMAND ${READELF} -SW ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "views: readelf cannot read ${file}")
    endif()
    string(REGEX MATCHALL "] [.][^ ]+" names "${listing}")
    list(TRANSFORM names REPLACE "] " "")
    set(${variable} ${names} PARENT_SCOPE)
  endfunction()

  # vyxhlr_views_expect(<file> <sections> HAS|LACKS <section>)
  function(vyxhlr_views_expect file sections kind section)
    list(FIND sections ${section} index)
    if(kind STREQUAL "HAS" AND index EQUAL -1)
      message(FATAL_ERROR "views: ${file} has no ${section} section")
    elseif(kind STREQUAL "LACKS" AND NOT index EQUAL -1)
      message(FATAL_ERROR "views: ${file} still has a ${section} section")
    endif()
  endfunction()

  foreach(module VyxTesHLRUtilities VyxMathematics VyxSysMultiThreading VyxTechTools)
    file(GLOB candidates ${prefix}/${LIBDIR}/lib${module}.so.*.*.*)
    list(FILTER candidates EXCLUDE REGEX "[.]debug$")
    if(NOT candidates)
      message(FATAL_ERROR "views: lib${module}.so is not installed in ${prefix}/${LIBDIR}")
    endif()
    list(GET candidates 0 library)
    vyxhlr_views_sections(shipped ${library})
    vyxhlr_views_expect(${library} "${shipped}" LACKS .debug_info)
    vyxhlr_views_expect(${library} "${shipped}" HAS .gnu_debuglink)
    vyxhlr_views_sections(separate ${library}.debug)
    vyxhlr_views_expect(${library}.debug "${separate}" HAS .debug_info)
    vyxhlr_views_expect(${library}.debug "${separate}" LACKS .debug_gdb_scripts)
    if(module STREQUAL "VyxTesHLRUtilities")
      vyxhlr_views_expect(${library} "${shipped}" HAS .debug_gdb_scripts)
    endif()
  endforeach()
  foreach(view VyxHLRViews.py VyxHLRGdb.py VyxHLRLldb.py VyxTesHLRUtilities.natvis README.md)
    if(NOT EXISTS ${prefix}/${VIEWSDIR}/${view})
      message(FATAL_ERROR "views: ${view} is not installed in ${prefix}/${VIEWSDIR}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "views: unknown step '${STEP}'")
endif()
