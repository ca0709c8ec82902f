# Checks the export surface of the built shared module against the expected
# list kept beside this script.
#
#   cmake -DNM=<nm> -DMODULE=<libVyxTesHLRUtilities.so> -DEXPECTED=<list>
#         [-DRENEW_COMMAND=<command>] [-DUPDATE=ON] -P VyxHLRExportSurface.cmake
#
# The test VyxHLRExportSurface.Linux runs it; the build target
# update_export_lists runs it with UPDATE=ON (tests/exports/CMakeLists.txt).
#
# The list holds one demangled symbol per line, as `nm -D --defined-only -C`
# prints its name, each symbol once, sorted bytewise; nothing else is in the
# file. Left out of the comparison: weak symbols of the standard library and
# its runtime (template instantiations and inline functions that a toolchain
# may emit with default visibility), weak type information of function types
# (UBSan's) and symbols that sanitizers or the linker add. Everything else the module exports must be listed, and everything
# listed must be exported. UPDATE=ON writes the module's list to EXPECTED
# instead of comparing; a failure names RENEW_COMMAND, the command that does.
#
# The marker must also appear under its plain name in the undemangled table,
# as a function.

cmake_minimum_required(VERSION 3.25)

foreach(required NM MODULE EXPECTED)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "${required} not given")
  endif()
endforeach()
set(marker "TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities")

# The defined dynamic symbols as "<type> <name>" lines, brackets and
# semicolons escaped so that CMake lists do not split or group on them.
function(read_dynamic_symbols out)
  execute_process(
    COMMAND ${NM} -D --defined-only ${ARGN} ${MODULE}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${MODULE}: ${errors}")
  endif()
  string(REPLACE "[" "<vyx-lb>" text "${text}")
  string(REPLACE "]" "<vyx-rb>" text "${text}")
  string(REPLACE ";" "<vyx-sc>" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(symbols "")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the address is blank for some linker symbols.
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      list(APPEND symbols "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

function(unescape out value)
  string(REPLACE "<vyx-lb>" "[" value "${value}")
  string(REPLACE "<vyx-rb>" "]" value "${value}")
  string(REPLACE "<vyx-sc>" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

read_dynamic_symbols(demangled -C)
set(actual "")
foreach(entry IN LISTS demangled)
  string(SUBSTRING "${entry}" 0 1 type)
  string(SUBSTRING "${entry}" 2 -1 name)
  # Weak (W, V, w, v) or unique (u) symbols of the standard library.
  if(type MATCHES "^[WVwvu]$" AND name MATCHES "(std::|__gnu_cxx::|__cxxabiv1::)")
    continue()
  endif()
  # Weak type information of function types, emitted by UBSan's checks.
  if(type MATCHES "^[WVwv]$" AND name MATCHES "^typeinfo (name )?for .*\\)$")
    continue()
  endif()
  # Added by sanitizers, coverage instrumentation or the linker.
  if(name MATCHES "^(__asan|___asan|__odr_asan|__ubsan|__sancov|__sanitizer|__llvm|__start_|__stop_)"
     OR name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  list(APPEND actual "${name}")
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

if(UPDATE)
  set(text "")
  foreach(name IN LISTS actual)
    unescape(name "${name}")
    string(APPEND text "${name}\n")
  endforeach()
  file(WRITE "${EXPECTED}" "${text}")
  list(LENGTH actual count)
  message(STATUS "wrote ${count} symbols to ${EXPECTED}")
  return()
endif()

file(STRINGS "${EXPECTED}" expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  string(REPLACE "[" "<vyx-lb>" line "${line}")
  string(REPLACE "]" "<vyx-rb>" line "${line}")
  if(NOT line STREQUAL "")
    list(APPEND expected "${line}")
  endif()
endforeach()

set(failures "")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST actual)
    unescape(shown "${name}")
    string(APPEND failures "  missing:    ${shown}\n")
  endif()
endforeach()
foreach(name IN LISTS actual)
  if(NOT name IN_LIST expected)
    unescape(shown "${name}")
    string(APPEND failures "  unexpected: ${shown}\n")
  endif()
endforeach()

# The marker: a function under its plain name, with no type information in
# the symbol.
read_dynamic_symbols(raw)
if(NOT "T ${marker}" IN_LIST raw)
  string(APPEND failures "  the marker is not exported as the plain function ${marker}\n")
endif()

if(NOT failures STREQUAL "")
  if(NOT DEFINED RENEW_COMMAND)
    set(RENEW_COMMAND "this script with -DUPDATE=ON")
  endif()
  message(FATAL_ERROR "export surface of ${MODULE} differs from ${EXPECTED}:\n${failures}"
    "(after a deliberate change of the surface, renew the list with `${RENEW_COMMAND}` "
    "and review the difference)")
endif()
list(LENGTH actual count)
message(STATUS "export surface matches: ${count} symbols")
