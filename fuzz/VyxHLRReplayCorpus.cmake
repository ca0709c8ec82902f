# One replay of a kept corpus, for the tests fuzz.<harness>.corpus:
#
#   cmake -DHARNESS=<program> -DCORPUS=<folder> -DWORK=<folder> -DFLOORS=<file>
#         -DBUILD_TYPE=<type> -P VyxHLRReplayCorpus.cmake
#
# Runs every input once (-runs=0: nothing mutated, nothing written) and fails
# when one fails. Then takes each input's coverage from a merge into WORK (its
# control file lists, per input, the edges and the features libFuzzer saw),
# and fails when the union is below the floors that FLOORS gives this harness
# and build type (VyxHLRCorpusFloors.cmake): cov, the module's edges, and ft,
# its counter features. libFuzzer's own ft also counts stack-depth features,
# which move with the harness's frames and the stack's random placement.

get_filename_component(name ${HARNESS} NAME_WE)
execute_process(
  COMMAND ${HARNESS} -runs=0 ${CORPUS}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(NOTICE "${output}")
  message(FATAL_ERROR "replay: ${name} failed (${result}) on its kept corpus ${CORPUS}")
endif()
if(NOT output MATCHES "\\(([0-9]+) inline 8-bit counters\\)")
  message(NOTICE "${output}")
  message(FATAL_ERROR "replay: ${name} reported no coverage counters")
endif()
# A counter's features are its index * 8 + the bucket of its hit count.
math(EXPR counterFeatures "${CMAKE_MATCH_1} * 8")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/merged)
execute_process(
  COMMAND ${HARNESS} -merge=1 -merge_control_file=${WORK}/control ${WORK}/merged ${CORPUS}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/control)
  message(NOTICE "${output}")
  message(FATAL_ERROR "replay: ${name}'s merge failed (${result})")
endif()
file(STRINGS ${WORK}/control lines REGEX "^(FT|COV) ")
set(features)
set(edges)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^(FT|COV) [0-9]+ ?" "" numbers "${line}")
  string(REPLACE " " ";" numbers "${numbers}")
  if(line MATCHES "^FT")
    list(APPEND features ${numbers})
  else()
    list(APPEND edges ${numbers})
  endif()
endforeach()
list(REMOVE_DUPLICATES features)
list(REMOVE_DUPLICATES edges)
list(LENGTH edges cov)
set(ft 0)
foreach(feature IN LISTS features)
  if(feature LESS counterFeatures)
    math(EXPR ft "${ft} + 1")
  endif()
endforeach()

include(${FLOORS})
set(floors ${VYXHLR_CORPUS_FLOORS_${name}_${BUILD_TYPE}})
if(NOT floors)
  message(STATUS "replay: ${name}: cov ${cov} ft ${ft}; no floors for build type "
    "'${BUILD_TYPE}' in ${FLOORS}, so none checked")
  return()
endif()
list(GET floors 0 covFloor)
list(GET floors 1 ftFloor)
message(STATUS "replay: ${name}: cov ${cov} ft ${ft}; floors cov ${covFloor} ft ${ftFloor}")
if(cov LESS covFloor OR ft LESS ftFloor)
  message(FATAL_ERROR "replay: ${name}'s kept corpus covers less than its floors: has an "
    "operation of the harness been renumbered, or an input lost? See ${FLOORS}")
endif()
