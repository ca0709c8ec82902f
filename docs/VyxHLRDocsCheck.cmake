# Doxygen documents a header's free functions, variables and macros only when
# the header itself carries a \file comment; without one they are left out of
# the reference without a warning. This check names every such header:
#
#   cmake -DHEADERS=<header or folder;...> [-DFAIL=ON] -P VyxHLRDocsCheck.cmake
#
# Folders are searched for *.h, leaving out the generated export headers.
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
if(missing GREATER 0 AND FAIL)
  message(FATAL_ERROR "${missing} header(s) without a \\file comment")
endif()
