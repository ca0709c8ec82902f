# Runs the suite under valgrind memcheck and prints what a reader needs:
#
#   cmake -DCTEST=<ctest> -DLOG=<log file> "-DSELECT=<ctest arguments;...>" -P VyxHLRMemcheck.cmake
#
# ctest -T memcheck writes its whole dashboard output to LOG. On success one
# line says how many tests ran and that valgrind found nothing; otherwise each
# failing test is named with its defect count and the head of its valgrind
# report, then the defect totals, and the script fails.

execute_process(COMMAND ${CTEST} -N ${SELECT} OUTPUT_VARIABLE listing)
execute_process(COMMAND ${CTEST} -N OUTPUT_VARIABLE all_listing)
string(REGEX MATCH "Total Tests: ([0-9]+)" found "${listing}")
set(selected ${CMAKE_MATCH_1})
string(REGEX MATCH "Total Tests: ([0-9]+)" found "${all_listing}")
set(total ${CMAKE_MATCH_1})

# ctest takes its job count from CTEST_PARALLEL_LEVEL; this only reports it.
set(jobs 1)
if(DEFINED ENV{CTEST_PARALLEL_LEVEL} AND NOT "$ENV{CTEST_PARALLEL_LEVEL}" STREQUAL "")
  set(jobs $ENV{CTEST_PARALLEL_LEVEL})
endif()
message(STATUS "memcheck: ${selected} of ${total} tests under valgrind, ${jobs} at a time "
  "(CTEST_PARALLEL_LEVEL); the full output goes to ${LOG}")
execute_process(COMMAND ${CTEST} -T memcheck ${SELECT}
  OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} RESULT_VARIABLE ctest_result)
file(READ ${LOG} output)

# "N% tests passed, F tests failed out of T"
string(REGEX MATCH "([0-9]+) tests failed out of ([0-9]+)" found "${output}")
if(NOT found)
  message(FATAL_ERROR "memcheck: ctest ran no tests (exit ${ctest_result}); see ${LOG}")
endif()
set(failed ${CMAKE_MATCH_1})
set(ran ${CMAKE_MATCH_2})

# lines_after(<out> <heading> <regex>): the lines matching <regex> in the
# output after <heading>, or none when the heading is missing.
function(lines_after out heading regex)
  set(found "")
  string(FIND "${output}" "${heading}" at)
  if(at GREATER -1)
    string(SUBSTRING "${output}" ${at} -1 tail)
    string(REGEX MATCHALL "${regex}" found "${tail}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The defect totals, one "<kind> - <count>" a line.
lines_after(totals "Memory checking results:" "\n[^\n]+ - [0-9]+")

if(ctest_result EQUAL 0 AND failed EQUAL 0 AND NOT totals)
  message(STATUS "memcheck: ${ran} tests passed, no memory errors and no definite leaks")
  return()
endif()

# Per test: "#<n>: <name> ... Defects: <d>" in the processing section, and the
# list of failed tests, "<n> - <name> (<why>)" (a failure of its own, a
# timeout, or valgrind's error exit code).
string(REGEX MATCHALL "#[0-9]+: [^ \n]+ [.]* +Defects: [0-9]+" defective "${output}")
foreach(entry IN LISTS defective)
  string(REGEX REPLACE "^#([0-9]+): ([^ ]+) .*Defects: ([0-9]+)$" "\\1;\\2;\\3" fields "${entry}")
  list(GET fields 0 number)
  list(GET fields 1 name)
  list(GET fields 2 defects)
  message(NOTICE "memcheck: ${name}: ${defects} defect(s); the head of its valgrind report:")
  set(report ${CMAKE_BINARY_DIR}/Testing/Temporary/MemoryChecker.${number}.log)
  if(EXISTS ${report})
    file(STRINGS ${report} lines LIMIT_COUNT 45)
    list(FILTER lines EXCLUDE REGEX "(a memory error detector|Copyright|Using Valgrind|Parent PID)")
    list(JOIN lines "\n" lines)
    message(NOTICE "${lines}\n(the whole report: ${report})")
  endif()
endforeach()
lines_after(failures "The following tests FAILED:" "\n[ \t]*[0-9]+ - [^\n]+")
foreach(line IN LISTS failures)
  string(STRIP "${line}" line)
  message(NOTICE "memcheck: FAILED ${line}")
endforeach()
foreach(line IN LISTS totals)
  string(STRIP "${line}" line)
  message(NOTICE "memcheck: defects: ${line}")
endforeach()
if(failed EQUAL 0 AND totals)
  message(FATAL_ERROR "memcheck: valgrind found defects in tests that passed; see ${LOG}")
elseif(failed EQUAL 0)
  message(FATAL_ERROR "memcheck: ctest failed (exit ${ctest_result}); see ${LOG}")
endif()
message(FATAL_ERROR "memcheck: ${failed} of ${ran} tests failed under valgrind; see ${LOG}")
