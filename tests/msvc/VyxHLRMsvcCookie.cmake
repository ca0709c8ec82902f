# The stack cookies of the MSVC-ABI build's modules are chosen when each starts:
# runs the cookie probe twice (-DPROBE=<program>, -DEMULATOR=<its runner>) and
# checks each cookie it prints against the runtime's fixed default, its top 16
# bits, and the other run's.

cmake_minimum_required(VERSION 3.25)

set(default_cookie 00002b992ddfa232)
foreach(run 1 2)
  execute_process(COMMAND ${EMULATOR} ${PROBE} RESULT_VARIABLE result OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0
     OR NOT output MATCHES "^program 0x([0-9a-f]+) module 0x([0-9a-f]+)\n$")
    message(FATAL_ERROR "cookie probe: run ${run} gave ${result}: '${output}'")
  endif()
  set(program_${run} ${CMAKE_MATCH_1})
  set(module_${run} ${CMAKE_MATCH_2})
  message(STATUS "cookie probe: run ${run}: program ${program_${run}}, module ${module_${run}}")
  foreach(cookie IN ITEMS ${program_${run}} ${module_${run}})
    if(cookie STREQUAL default_cookie)
      message(FATAL_ERROR "cookie probe: a module kept the default cookie ${cookie}")
    endif()
    if(NOT cookie MATCHES "^0000")
      message(FATAL_ERROR "cookie probe: cookie ${cookie} has its top 16 bits set")
    endif()
  endforeach()
endforeach()
if(program_1 STREQUAL program_2 OR module_1 STREQUAL module_2)
  message(FATAL_ERROR "cookie probe: the cookies are the same in two runs")
endif()
