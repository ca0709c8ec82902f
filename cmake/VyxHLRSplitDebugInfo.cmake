# Install-time step: moves the debug information of one installed module into a
# file of its own beside it, as distributions ship their libraries:
#
#   <module>.debug   the debug sections (objcopy --only-keep-debug)
#   <module>         stripped of them (strip --strip-debug), with a
#                    .gnu_debuglink naming <module>.debug, so that gdb and lldb
#                    find it in the module's folder
#
# The module keeps its symbol table and its .debug_gdb_scripts section (the
# entry that loads the gdb views); the .debug file loses that section, so gdb
# finds the entry once. A module without debug information is left as it is.
#
# Set by the install(CODE) that includes this script: VYXHLR_SPLIT_MODULE (the
# module's path under the prefix), VYXHLR_OBJCOPY, VYXHLR_STRIP, VYXHLR_OBJDUMP.

set(module "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VYXHLR_SPLIT_MODULE}")
set(debug_file "${module}.debug")

# vyxhlr_split_run(<command...>)
function(vyxhlr_split_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Splitting the debug information of ${module}: ${ARGN} failed: ${errors}")
  endif()
endfunction()

execute_process(COMMAND ${VYXHLR_OBJDUMP} -h ${module}
  OUTPUT_VARIABLE sections RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Splitting the debug information: cannot read the sections of ${module}")
endif()
if(NOT sections MATCHES "[ \t]\\.debug_info[ \t]")
  message(STATUS "No debug information to split: ${module}")
  return()
endif()

message(STATUS "Splitting debug information: ${debug_file}")
vyxhlr_split_run(${VYXHLR_OBJCOPY} --only-keep-debug --remove-section=.debug_gdb_scripts
  ${module} ${debug_file})
vyxhlr_split_run(${VYXHLR_STRIP} --strip-debug --keep-section=.debug_gdb_scripts ${module})
vyxhlr_split_run(${VYXHLR_OBJCOPY} --add-gnu-debuglink=${debug_file} ${module})
file(CHMOD ${debug_file} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${debug_file})
