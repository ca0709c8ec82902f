# Target tidy: clang-tidy (.clang-tidy) and the house naming rules over the
# translation units of this build tree's compile_commands.json, by .ci/tidy;
# fails on any finding. Workflow preset `tidy` runs it on the `tidy` tree: the
# test tree with the benchmarks.
#
# With VYXHLR_TIDY_FUZZERS (preset tidy) the fuzzers' units are checked too.
# They need clang and VYXHLR_BUILD_FUZZERS, which would take the sanitizers to
# every target and the capped-address-space tests out of this tree; so the
# target first configures preset fuzz in a tree of its own, only for its
# compile database (nothing is built there), and .ci/tidy reads both.

include_guard(GLOBAL)

if(VYXHLR_TOP_LEVEL AND CMAKE_EXPORT_COMPILE_COMMANDS AND NOT CMAKE_CROSSCOMPILING)
  set(vyxhlr_tidy_trees ${PROJECT_BINARY_DIR})
  set(vyxhlr_tidy_configure)
  if(VYXHLR_TIDY_FUZZERS AND NOT VYXHLR_BUILD_FUZZERS)
    set(vyxhlr_tidy_fuzz ${PROJECT_BINARY_DIR}/tidy-fuzz)
    list(APPEND vyxhlr_tidy_trees ${vyxhlr_tidy_fuzz})
    set(vyxhlr_tidy_configure
      COMMAND ${CMAKE_COMMAND} --preset fuzz -B ${vyxhlr_tidy_fuzz} --log-level=WARNING)
  endif()
  add_custom_target(tidy
    ${vyxhlr_tidy_configure}
    COMMAND ${PROJECT_SOURCE_DIR}/.ci/tidy ${vyxhlr_tidy_trees}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    USES_TERMINAL
    VERBATIM
    COMMENT "clang-tidy and the house naming rules")
endif()
