# Copies the report of the last `run_benchmarks` (benchmarks.md and its charts)
# from the build tree into the committed docs folder:
#
#   cmake -DREPORT_DIR=<build>/bench/report -DDOCS_DIR=<source>/docs -P UpdateReport.cmake
#
# Target update_benchmark_report runs this; it runs no benchmark itself.

foreach(variable REPORT_DIR DOCS_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "UpdateReport.cmake: -D${variable}=... is required")
  endif()
endforeach()
if(NOT EXISTS ${REPORT_DIR}/benchmarks.md)
  message(FATAL_ERROR "No report in ${REPORT_DIR}: build the target run_benchmarks first")
endif()

file(GLOB charts ${REPORT_DIR}/benchmarks-*.png)
foreach(file ${REPORT_DIR}/benchmarks.md ${charts})
  get_filename_component(name ${file} NAME)
  message(STATUS "docs/${name}")
  file(COPY_FILE ${file} ${DOCS_DIR}/${name} ONLY_IF_DIFFERENT)
endforeach()
