# Builds the API reference and lists what it leaves undocumented:
#
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile> -DHEADERS=<header or folder;...>
#         [-DFAIL=ON] -P VyxHLRDocs.cmake
#
# Doxygen lists each undocumented public or protected member (and fails at the
# end when the Doxyfile says FAIL_ON_WARNINGS). It documents a header's free
# functions, variables and macros only when the header carries a \file comment,
# and says nothing when one does not: this script names every such header
# (folders are searched for *.h, leaving out the generated export headers).
# With FAIL, either list makes the script fail, after both are printed.

execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE doxygen_result)

set(headers "")
foreach(entry IN LISTS HEADERS)
  if(IS_DIRECTORY ${entry})
    file(GLOB found ${entry}/*.h)
    list(FILTER found EXCLUDE REGEX "Export\\.h$")
    list(APPEND headers ${found})
  else()
    list(APPEND headers ${entry})
  endif()
endforeach()
set(missing 0)
foreach(header IN LISTS headers)
  file(STRINGS ${header} file_comment REGEX "^(///|//!)[ \t]*[\\@]file([ \t]|$)")
  if(NOT file_comment)
    message(NOTICE "${header}:1: warning: no \\file comment: the header's free functions "
      "and macros are left out of the reference")
    math(EXPR missing "${missing} + 1")
  endif()
endforeach()

if(NOT doxygen_result EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${doxygen_result}); its warnings are listed above")
endif()
if(missing GREATER 0 AND FAIL)
  message(FATAL_ERROR "${missing} header(s) without a \\file comment")
endif()
