# Checks the export table of the built VyxTesHLRUtilities.dll against the
# expected list kept beside this script.
#
#   cmake -DOBJDUMP=<objdump> -DCXXFILT=<c++filt> -DMODULE=<VyxTesHLRUtilities.dll>
#         -DEXPECTED=<list> [-DUPDATE=ON] -P CheckWindowsExports.cmake
#
# The list holds one exported name per line as the DLL spells it (mangled, so
# that every constructor and destructor variant counts on its own), sorted
# bytewise; after the name, "  # " and its demangled form for the reader. Only
# the names are compared: everything the DLL exports must be listed, and
# everything listed must be exported. UPDATE=ON writes the DLL's list to
# EXPECTED instead of comparing.
#
# Beside the list, the names that clients cannot do without are checked on
# their own, with a message that says what is wrong: the marker under its plain
# name, the virtual tables and type information of the polymorphic classes, and
# the arena's class-wide pool handle.

cmake_minimum_required(VERSION 3.25)

foreach(required OBJDUMP CXXFILT MODULE EXPECTED)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "${required} not given")
  endif()
endforeach()

# demangle(<out> <name>...): the readable form of each name, in the same order.
function(demangle out)
  execute_process(
    COMMAND ${CXXFILT} ${ARGN}
    OUTPUT_VARIABLE text
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed")
  endif()
  string(REGEX REPLACE "\r?\n$" "" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names of the export table, in the DLL's (sorted) order.
execute_process(
  COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${MODULE}: ${errors}")
endif()
string(REGEX REPLACE "\r?\n" ";" lines "${text}")
set(exports "")
set(inTable OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inTable ON)
  elseif(inTable)
    # "\t[   3] <name>"; the table ends at the first other line.
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    else()
      break()
    endif()
  endif()
endforeach()
if(NOT exports)
  message(FATAL_ERROR "no export table found in ${MODULE}")
endif()
list(SORT exports)

if(UPDATE)
  demangle(demangled ${exports})
  set(listing "")
  foreach(name demangledName IN ZIP_LISTS exports demangled)
    if(name STREQUAL demangledName)
      string(APPEND listing "${name}\n")
    else()
      string(APPEND listing "${name}  # ${demangledName}\n")
    endif()
  endforeach()
  file(WRITE ${EXPECTED} "${listing}")
  list(LENGTH exports count)
  message(STATUS "wrote ${count} exports to ${EXPECTED}")
  return()
endif()

file(STRINGS ${EXPECTED} expectedLines)
set(expected "")
foreach(line IN LISTS expectedLines)
  string(REGEX REPLACE " *#.*$" "" name "${line}")
  if(NOT name STREQUAL "")
    list(APPEND expected "${name}")
  endif()
endforeach()
list(SORT expected)

set(problems "")
# Clients find the marker by its plain name: no C++ mangling, no stdcall
# decoration, no leading underscore.
if(NOT "TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities" IN_LIST exports)
  string(APPEND problems "  the marker is not exported under its plain name\n")
endif()
foreach(required
    _ZTV19VyxHLRMemoryManager _ZTI19VyxHLRMemoryManager
    _ZTV20VyxHLRLockableThread _ZTI20VyxHLRLockableThread
    _ZN19VyxHLRMemoryManager5_PoolE)
  if(NOT required IN_LIST exports)
    string(APPEND problems "  ${required} is not exported\n")
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${exports})
set(extra ${exports})
list(REMOVE_ITEM extra ${expected})
foreach(kind missing extra)
  if(${kind})
    demangle(readable ${${kind}})
    foreach(name readableName IN ZIP_LISTS ${kind} readable)
      if(kind STREQUAL "missing")
        string(APPEND problems "  not exported: ${name} (${readableName})\n")
      else()
        string(APPEND problems "  exported but not listed: ${name} (${readableName})\n")
      endif()
    endforeach()
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "export table of ${MODULE} differs from ${EXPECTED}:\n${problems}"
    "(after a deliberate change of the surface, rerun with -DUPDATE=ON)")
endif()
list(LENGTH exports count)
message(STATUS "${count} exports as listed")
