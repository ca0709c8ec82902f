# Run at install time (install(CODE) in VyxHLRPackaging.cmake), after the
# documents are copied: in each installed Markdown file under VYXHLR_DOC_ROOT,
# a relative link whose target was not installed (a file of the source tree
# only, such as .ci/run or CMakePresets.json) becomes plain text that names the
# file in the source tree, so that every link of the installed documents leads
# somewhere. VYXHLR_DOC_CHECK=ON instead fails on any such link (the package
# test reads the installed tree with it).

file(GLOB_RECURSE documents "${VYXHLR_DOC_ROOT}/*.md")
set(broken "")
foreach(document IN LISTS documents)
  get_filename_component(folder "${document}" DIRECTORY)
  file(READ "${document}" text)
  set(changed "${text}")
  # [label](target) or [label](target#anchor), relative targets only.
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)#: \n][^): \n]*\\)" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\1" label "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\2" target "${link}")
    if(target STREQUAL "" OR EXISTS "${folder}/${target}")
      continue()
    endif()
    if(VYXHLR_DOC_CHECK)
      file(RELATIVE_PATH shown "${VYXHLR_DOC_ROOT}" "${document}")
      list(APPEND broken "${shown}: ${link}")
    else()
      string(REGEX REPLACE "^(\\.\\./)+" "" source_path "${target}")
      string(REPLACE "`" "" bare_label "${label}")
      if(bare_label STREQUAL source_path)
        set(text_of_link "${label} (in the source tree)")
      else()
        set(text_of_link "${label} (`${source_path}` in the source tree)")
      endif()
      string(REPLACE "${link}" "${text_of_link}" changed "${changed}")
    endif()
  endforeach()
  if(NOT changed STREQUAL text)
    file(WRITE "${document}" "${changed}")
  endif()
endforeach()
if(broken)
  list(JOIN broken "\n  " shown)
  message(FATAL_ERROR "installed documents link to files that are not installed:\n  ${shown}")
endif()
