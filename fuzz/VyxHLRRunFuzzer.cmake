# One bounded run of a libFuzzer harness, for target run_fuzzers:
#
#   cmake -DHARNESS=<program> -DCORPUS=<folder> -DSECONDS=<n> -DLOG=<file>
#         [-DDICT=<file>] -P VyxHLRRunFuzzer.cmake
#
# DICT, where that file exists, is a libFuzzer dictionary (-dict) of words the
# mutations insert: the keywords of a text format.
#
# libFuzzer's progress lines (one per new input, some thousands a run) go to
# LOG; what is printed is the run's final statistics. A run that finds a fault
# prints the end of the log (the sanitizer's report and the crash input's path)
# and fails.

get_filename_component(name ${HARNESS} NAME_WE)
message(STATUS "fuzz: ${name}: ${SECONDS} s over ${CORPUS}; libFuzzer's output goes to ${LOG}")
set(dictionary)
if(DICT AND EXISTS ${DICT})
  set(dictionary -dict=${DICT})
endif()
execute_process(
  COMMAND ${HARNESS} -max_total_time=${SECONDS} -timeout=20 -print_final_stats=1 ${dictionary}
          ${CORPUS}
  OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} RESULT_VARIABLE result)

if(NOT result EQUAL 0)
  file(STRINGS ${LOG} lines)
  list(LENGTH lines count)
  set(first 0)
  if(count GREATER 60)
    math(EXPR first "${count} - 60")
  endif()
  list(SUBLIST lines ${first} -1 lines)
  list(JOIN lines "\n" lines)
  message(NOTICE "${lines}")
  message(FATAL_ERROR "fuzz: ${name} failed (${result}); its whole output: ${LOG}")
endif()

file(STRINGS ${LOG} summary REGEX "^(Done [0-9]+ runs|stat::)")
foreach(line IN LISTS summary)
  message(STATUS "fuzz: ${name}: ${line}")
endforeach()
