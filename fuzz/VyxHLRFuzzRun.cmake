# Bounded run of one harness over a work corpus (cmake -P):
#   -D HARNESS=<program> -D CORPUS=<folder> -D SECONDS=<n>
# On success it prints a summary (runs, time, coverage, the final statistics)
# in place of libFuzzer's line per new input; on a failure (a check, a
# sanitizer report, a leak, a timeout) it prints the whole output and fails.

execute_process(
  COMMAND ${HARNESS} -max_total_time=${SECONDS} -timeout=20 -print_final_stats=1 ${CORPUS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

get_filename_component(name ${HARNESS} NAME)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${output}\n${name} failed (${result}); a failing input is kept as "
                      "crash-*, leak-* or timeout-* in the working folder and replays when "
                      "given as an argument")
endif()

string(REGEX MATCHALL "#[0-9]+[ \t]+DONE[^\n]*" done "${output}")
list(POP_BACK done last)
string(REGEX MATCH "Done [0-9]+ runs in [0-9]+ second\\(s\\)" runs "${output}")
string(REGEX MATCHALL "stat::[^\n]*" stats "${output}")
message(STATUS "${name}: ${runs}")
message(STATUS "${name}: ${last}")
foreach(line IN LISTS stats)
  message(STATUS "${name}: ${line}")
endforeach()
