# Checks that a seam-free stand-in module exports nothing of a test seam, and
# that it does export its sibling's interface.
#
#   cmake -DDUMP=<nm or objdump> -DDUMP_ARGS=<its arguments> -DMODULE=<module>
#         -DEXPECTED=<a name it must export> -P VyxHLRStandInExports.cmake
#
# Works on the demangled (nm -C) and the mangled (objdump -p) table alike: the
# seams' namespaces (VyxMathTestSupport, VyxSysMultiThreadingTestSupport,
# VyxTechToolsTestSupport) and hooks (VyxMathSeam, VyxThreadsSeam,
# VyxTechToolsSeam) appear in either spelling as they are named.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${DUMP} ${DUMP_ARGS} ${MODULE}
  OUTPUT_VARIABLE table
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DUMP} failed on ${MODULE}: ${status}")
endif()
string(REGEX MATCHALL "[A-Za-z_:0-9]*(TestSupport|Seam|TestAccess)[A-Za-z_:0-9]*" seam "${table}")
if(seam)
  list(REMOVE_DUPLICATES seam)
  message(FATAL_ERROR "${MODULE} exports its test seam: ${seam}")
endif()
string(FIND "${table}" "${EXPECTED}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${MODULE} does not export ${EXPECTED}")
endif()
