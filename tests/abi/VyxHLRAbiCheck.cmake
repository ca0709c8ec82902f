# The module's ABI against the committed baseline, for the test abi.baseline:
#
#   cmake -DABIDIFF=<abidiff> -DREADELF=<readelf> -DBASELINE=<.abi file>
#         -DSUPPRESSIONS=<.abignore file> -DMODULE=<built module> -DMAJOR=<major version>
#         [-DRENEW_COMMAND=<command>] -P VyxHLRAbiCheck.cmake
#
# abidiff compares what a client compiled against the baseline relies on: the
# exported functions and variables, their types, and the layouts behind them
# (sizes, member offsets, base classes, virtual tables). Its report is printed
# whole. Additions alone pass. Anything else breaks the baseline's clients and
# fails, unless MAJOR has moved past the baseline's major version (its SONAME's
# number): a new major version may break. Each release renews the baseline,
# by RENEW_COMMAND (the build target update_abi_baseline), which the messages name.

if(NOT DEFINED RENEW_COMMAND)
  set(RENEW_COMMAND "the build target update_abi_baseline")
endif()

if(NOT ABIDIFF)
  message(STATUS "abi: skipped: no abidiff; it comes with the Debian package abigail-tools")
  return()
endif()

# Without the module's debug information abidiff would compare names alone.
execute_process(COMMAND ${READELF} -S ${MODULE} OUTPUT_VARIABLE sections RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT sections MATCHES "[ \t]\\.debug_info[ \t]")
  message(FATAL_ERROR "abi: ${MODULE} has no debug information to compare layouts with")
endif()

file(READ ${BASELINE} head LIMIT 4096)
if(NOT head MATCHES "soname='[^']*\\.so\\.([0-9]+)'")
  message(FATAL_ERROR "abi: ${BASELINE} names no SONAME with a major version; "
    "renew it from a release build: ${RENEW_COMMAND}")
endif()
set(baseline_major ${CMAKE_MATCH_1})
if(MAJOR LESS baseline_major)
  message(FATAL_ERROR "abi: the baseline is of major version ${baseline_major}, the module of ${MAJOR}")
endif()

# vyxhlr_abidiff(<result> <output> [<option>...]): abidiff of the baseline
# against the module. Its result is a bit set: 1 an error, 4 an ABI change.
function(vyxhlr_abidiff result output)
  execute_process(
    COMMAND ${ABIDIFF} --no-default-suppression --suppressions ${SUPPRESSIONS} ${ARGN}
      ${BASELINE} ${MODULE}
    OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE code)
  if(NOT code MATCHES "^[0-9]+$")
    message(FATAL_ERROR "abi: abidiff did not finish: ${code}\n${report}")
  endif()
  math(EXPR error "${code} & 1")
  if(error)
    message(FATAL_ERROR "abi: abidiff failed (${code}):\n${report}")
  endif()
  math(EXPR changed "${code} & 4")
  set(${result} ${changed} PARENT_SCOPE)
  set(${output} "${report}" PARENT_SCOPE)
endfunction()

vyxhlr_abidiff(changed report)
if(report)
  message(NOTICE "${report}")
endif()
if(NOT changed)
  message(STATUS "abi: no change against the baseline of major version ${baseline_major} "
    "(the sibling libraries' types are not compared)")
  return()
endif()

# The same comparison with the additions left out tells additions from breaks.
vyxhlr_abidiff(broken unused --no-added-syms)
if(NOT broken)
  message(STATUS "abi: additions only (listed above): compatible with the baseline's clients")
elseif(MAJOR GREATER baseline_major)
  message(STATUS "abi: the changes above break the ABI of ${baseline_major}.x, as major version "
    "${MAJOR} may; renew the baseline when it is released: ${RENEW_COMMAND}")
else()
  message(FATAL_ERROR "abi: the changes above break the ABI of ${baseline_major}.x: a client "
    "compiled against it would misbehave. Undo them, or move the major version in "
    "project(VyxTesHLRUtilities VERSION ...) and renew the baseline at that release: "
    "${RENEW_COMMAND}")
endif()
