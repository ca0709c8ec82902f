# Target tidy: clang-tidy (.clang-tidy) and the house naming rules over the
# translation units of this build tree's compile_commands.json, by .ci/tidy;
# fails on any finding. Workflow preset `tidy` runs it on the `test` tree.

include_guard(GLOBAL)

if(VYXHLR_TOP_LEVEL AND CMAKE_EXPORT_COMPILE_COMMANDS AND NOT CMAKE_CROSSCOMPILING)
  add_custom_target(tidy
    COMMAND ${PROJECT_SOURCE_DIR}/.ci/tidy ${PROJECT_BINARY_DIR}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    USES_TERMINAL
    VERBATIM
    COMMENT "clang-tidy and the house naming rules")
endif()
