# Checks the export table of the built VyxTesHLRUtilities.dll against the
# expected list kept beside this script, for either C++ ABI of Windows:
#
#   MinGW-w64 (Itanium names):
#   cmake -DOBJDUMP=<objdump> -DCXXFILT=<c++filt> -DMODULE=<VyxTesHLRUtilities.dll>
#         -DEXPECTED=<list> [-DUPDATE=ON] -P CheckWindowsExports.cmake
#   MSVC (decorated names), with the DLL's clients:
#   cmake -DABI=MSVC -DREADOBJ=<llvm-readobj> -DUNDNAME=<llvm-undname>
#         -DMODULE=<VyxTesHLRUtilities.dll> -DEXPECTED=<list>
#         [-DCLIENTS=<exe or dll>;... [-DEXEMPT=<list>]] [-DUPDATE=ON]
#         -P CheckWindowsExports.cmake
#   Either with [-DRENEW_COMMAND=<command>], named by a failure.
#
# The tests VyxHLRExportSurface.Windows and .Msvc run it; the build target
# update_export_lists runs it with UPDATE=ON (tests/exports/CMakeLists.txt).
#
# The list holds one exported name per line as the DLL spells it (mangled or
# decorated, so that every constructor and destructor variant counts on its
# own), sorted bytewise; after the name, "  # " and its readable form for the
# reader. Only the names are compared: everything the DLL exports must be
# listed, and everything listed must be exported. UPDATE=ON writes the DLL's
# list to EXPECTED instead of comparing.
#
# Beside the list, the names that clients cannot do without are checked on
# their own, with a message that says what is wrong: the marker under its plain
# name, the virtual tables (and, for MinGW, the type information) of the
# polymorphic classes, and the arena's class-wide pool handle. With CLIENTS,
# every name that a client imports from the DLL must be listed too: Wine binds
# a missing import only when it is called, where Windows refuses to load. And
# every exported function must be imported by a client, unless EXEMPT names it:
# a list in the same form whose comment after the name says why no client
# imports it. An exemption of a name that a client imports, or that is not
# exported, is stale and fails too.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ABI)
  set(ABI MinGW)
endif()
if(ABI STREQUAL "MSVC")
  set(tools READOBJ UNDNAME)
elseif(ABI STREQUAL "MinGW")
  set(tools OBJDUMP CXXFILT)
else()
  message(FATAL_ERROR "ABI is MinGW or MSVC, not ${ABI}")
endif()
foreach(required ${tools} MODULE EXPECTED)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "${required} not given")
  endif()
endforeach()

# demangle(<out> <name>...): the readable form of each name, in the same order;
# a name that is not mangled stands for itself.
function(demangle out)
  if(ABI STREQUAL "MinGW")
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
    return()
  endif()
  # llvm-undname prints a block per name: the name, its readable form (none
  # for a plain name, with a complaint on stderr), an empty line.
  set(readable "")
  foreach(name IN LISTS ARGN)
    execute_process(
      COMMAND ${UNDNAME} ${name}
      OUTPUT_VARIABLE text
      ERROR_QUIET)
    string(REGEX REPLACE "\r?\n" ";" lines "${text}")
    list(LENGTH lines count)
    set(form "${name}")
    if(count GREATER 1)
      list(GET lines 1 second)
      if(NOT second STREQUAL "")
        set(form "${second}")
      endif()
    endif()
    list(APPEND readable "${form}")
  endforeach()
  set(${out} "${readable}" PARENT_SCOPE)
endfunction()

# read_table(<out> <file> <exports|imports>): the names of a PE file's export
# table, or those it imports from the module, sorted.
function(read_table out file kind)
  get_filename_component(moduleName ${MODULE} NAME)
  if(ABI STREQUAL "MinGW")
    execute_process(
      COMMAND ${OBJDUMP} -p ${file}
      OUTPUT_VARIABLE text
      ERROR_VARIABLE errors
      RESULT_VARIABLE status)
  else()
    execute_process(
      COMMAND ${READOBJ} --coff-${kind} ${file}
      OUTPUT_VARIABLE text
      ERROR_VARIABLE errors
      RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "reading the ${kind} of ${file} failed: ${errors}")
  endif()
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(names "")
  set(inTable OFF)
  foreach(line IN LISTS lines)
    if(ABI STREQUAL "MinGW")
      if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(inTable ON)
      elseif(inTable)
        # "\t[   3] <name>"; the table ends at the first other line.
        if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
          list(APPEND names "${CMAKE_MATCH_1}")
        else()
          break()
        endif()
      endif()
    elseif(kind STREQUAL "exports")
      # "Export {", "  Ordinal: 1", "  Name: <name>", "  RVA: ...", "}"
      if(line MATCHES "^  Name: (.+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    else()
      # "Import {", "  Name: <dll>", ..., "  Symbol: <name> (<hint>)", ..., "}"
      if(line MATCHES "^  Name: (.+)$")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        string(TOLOWER "${moduleName}" wanted)
        set(inTable OFF)
        if(dll STREQUAL wanted)
          set(inTable ON)
        endif()
      elseif(inTable AND line MATCHES "^  Symbol: ([^ ]+) \\([0-9]+\\)$")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The names of the export table.
read_table(exports ${MODULE} exports)
if(NOT exports)
  message(FATAL_ERROR "no export table found in ${MODULE}")
endif()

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
if(ABI STREQUAL "MinGW")
  set(requiredNames
    _ZTV19VyxHLRMemoryManager _ZTI19VyxHLRMemoryManager
    _ZTV20VyxHLRLockableThread _ZTI20VyxHLRLockableThread
    _ZN19VyxHLRMemoryManager5_PoolE)
else()
  # Under the MSVC ABI type information is not exported: each module has its
  # own copy, and exception matching compares the names.
  set(requiredNames
    ??_7VyxHLRMemoryManager@@6B@ ??_7VyxHLRLockableThread@@6B@
    ?_Pool@VyxHLRMemoryManager@@0PEAUVyxQelNewMetaBloc@@EA)
endif()
foreach(required IN LISTS requiredNames)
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

# What the clients import from the module: all of it listed.
set(allImports "")
foreach(client IN LISTS CLIENTS)
  read_table(imports ${client} imports)
  list(APPEND allImports ${imports})
  if(NOT imports)
    string(APPEND problems "  ${client} imports nothing from ${MODULE}\n")
  endif()
  set(unlisted ${imports})
  if(expected)
    list(REMOVE_ITEM unlisted ${expected})
  endif()
  if(unlisted)
    demangle(readable ${unlisted})
    foreach(name readableName IN ZIP_LISTS unlisted readable)
      string(APPEND problems "  imported by ${client} but not listed: ${name} (${readableName})\n")
    endforeach()
  endif()
endforeach()

# What the clients import, against the listed functions: each imported by a
# client, or exempt with its reason. Functions are told from data (virtual
# tables, the pool handle) by their readable form, which names a calling
# convention.
if(CLIENTS)
  set(exempt "")
  if(EXEMPT)
    file(STRINGS ${EXEMPT} exemptLines)
    foreach(line IN LISTS exemptLines)
      if(line MATCHES "^([^ #]+) +# *(.*)$")
        if(CMAKE_MATCH_2 STREQUAL "")
          string(APPEND problems "  exempt without a reason in ${EXEMPT}: ${CMAKE_MATCH_1}\n")
        endif()
        list(APPEND exempt "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^[^ #]")
        string(APPEND problems "  exempt without a reason in ${EXEMPT}: ${line}\n")
      endif()
    endforeach()
  endif()
  demangle(readableExports ${exports})
  foreach(name readableName IN ZIP_LISTS exports readableExports)
    if(NOT readableName MATCHES "__cdecl")
      continue()
    endif()
    if(name IN_LIST allImports AND name IN_LIST exempt)
      string(APPEND problems "  imported by a client, yet exempt in ${EXEMPT}: ${name} (${readableName})\n")
    elseif(NOT name IN_LIST allImports AND NOT name IN_LIST exempt)
      string(APPEND problems "  imported by no client: ${name} (${readableName}); "
        "call it from a client, or name it with the reason in ${EXEMPT}\n")
    endif()
  endforeach()
  foreach(name IN LISTS exempt)
    if(NOT name IN_LIST exports)
      string(APPEND problems "  exempt in ${EXEMPT}, but not exported: ${name}\n")
    endif()
  endforeach()
endif()

if(problems)
  if(NOT DEFINED RENEW_COMMAND)
    set(RENEW_COMMAND "this script with -DUPDATE=ON")
  endif()
  message(FATAL_ERROR "export table of ${MODULE} differs from ${EXPECTED}:\n${problems}"
    "(after a deliberate change of the surface, renew the list with `${RENEW_COMMAND}` "
    "and review the difference)")
endif()
list(LENGTH exports count)
message(STATUS "${count} exports as listed")
