# The drawing of a real mesh that docs/hidden-lines.md shows: the fandisk CAD
# part of Debian's libcgal-demo package, drawn with the default view.
#
#   cmake -DMODE=check|update -DPROGRAM=<VyxHLRHiddenLines> -DSOURCE=<source tree>
#         -DWORK=<scratch folder> [-DRSVG=<rsvg-convert>] -P VyxHLRFandiskDrawing.cmake
#
# The mesh is fetched into WORK once (apt-get download, dpkg-deb -x, then the
# meshes out of the package's data.tar.gz); no mesh of it is committed. Where
# the package cannot be had, the script says so and does nothing more.
#
# check: draws the mesh, and fails unless the summary line's counts (triangles,
# edges, feature edges by kind, visible and hidden segments) are those that
# docs/hidden-lines.md records beside the picture; the SVG is then rendered by
# rsvg-convert, which fails on a document it cannot read.
# update: draws it, renders docs/hidden-lines-fandisk.png, and writes the
# summary line into docs/hidden-lines.md.
#
# The counts are compared exactly: the road is deterministic, and a change in
# them is a change in the drawing, to be looked at and recorded with a new
# picture (target update_hidden_lines_drawing).

set(page ${SOURCE}/docs/hidden-lines.md)
set(picture ${SOURCE}/docs/hidden-lines-fandisk.png)
set(mesh ${WORK}/data/meshes/fandisk.off)
set(drawing ${WORK}/fandisk.svg)

if(NOT EXISTS ${mesh})
  find_program(apt apt-get)
  find_program(dpkg dpkg-deb)
  if(NOT apt OR NOT dpkg)
    message(NOTICE "fandisk drawing: skipped: no apt-get or dpkg-deb to fetch libcgal-demo")
    return()
  endif()
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${apt} download libcgal-demo
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE fetched OUTPUT_QUIET ERROR_VARIABLE why)
  file(GLOB package ${WORK}/libcgal-demo_*.deb)
  if(NOT fetched EQUAL 0 OR NOT package)
    message(NOTICE "fandisk drawing: skipped: apt-get download libcgal-demo failed: ${why}")
    return()
  endif()
  execute_process(COMMAND ${dpkg} -x ${package} ${WORK}/package COMMAND_ERROR_IS_FATAL ANY)
  file(ARCHIVE_EXTRACT INPUT ${WORK}/package/usr/share/doc/libcgal-dev/data.tar.gz
    DESTINATION ${WORK} PATTERNS data/meshes/fandisk.off)
  file(REMOVE_RECURSE ${WORK}/package ${package})
endif()

execute_process(COMMAND ${PROGRAM} ${mesh} ${drawing}
  RESULT_VARIABLE drawn OUTPUT_VARIABLE summary ERROR_VARIABLE why)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "fandisk drawing: VyxHLRHiddenLines failed (${drawn}): ${why}")
endif()
string(STRIP "${summary}" summary)
string(REGEX REPLACE "; ms:.*$" "" counts "${summary}")
message(STATUS "fandisk drawing: ${summary}")

# The page records the command and, on the next line, its summary.
set(command_line "VyxHLRHiddenLines fandisk.off fandisk.svg")
file(READ ${page} text)
string(REGEX MATCH "${command_line}\n([^\n]*)" recorded_line "${text}")
set(recorded "${CMAKE_MATCH_1}")
string(REGEX REPLACE "; ms:.*$" "" recorded_counts "${recorded}")

if(MODE STREQUAL "update")
  if(NOT recorded_line)
    message(FATAL_ERROR "fandisk drawing: ${page} holds no line '${command_line}'")
  endif()
  string(REPLACE "${recorded_line}" "${command_line}\n${summary}" text "${text}")
  file(WRITE ${page} "${text}")
  execute_process(COMMAND ${RSVG} --width 700 --background-color white ${drawing}
    --output ${picture} COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "fandisk drawing: wrote ${picture} and the summary line in ${page}")
  return()
endif()

if(NOT counts STREQUAL recorded_counts)
  message(FATAL_ERROR "fandisk drawing: the drawing changed:\n  now:      ${counts}\n"
    "  recorded: ${recorded_counts}\n(in ${page}; target update_hidden_lines_drawing "
    "records the new drawing, after a look at it)")
endif()
if(RSVG)
  execute_process(COMMAND ${RSVG} --width 700 ${drawing} --output ${WORK}/fandisk.png
    COMMAND_ERROR_IS_FATAL ANY)
endif()
message(STATUS "fandisk drawing: as recorded")
