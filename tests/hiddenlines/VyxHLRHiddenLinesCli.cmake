# The program's exit codes and files: cmake -DPROGRAM=<VyxHLRHiddenLines>
# -DDATA=<examples/hiddenlines/data> -DWORK=<scratch folder> -P this file.
# Each case runs the program and checks its exit code, what it says, and that
# a failed run leaves no SVG and no temporary behind, and an existing target
# as it was.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(<name> <expected exit code> <regex the output must match> <args>...)
function(run name code pattern)
  execute_process(COMMAND ${PROGRAM} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result STREQUAL "${code}" OR NOT "${out}${err}" MATCHES "${pattern}")
    message(SEND_ERROR "${name}: exit ${result} (expected ${code}), output:\n${out}${err}"
      "expected to match: ${pattern}")
  endif()
  file(GLOB partial ${WORK}/*.partial)
  if(partial)
    message(SEND_ERROR "${name}: a temporary was left: ${partial}")
  endif()
endfunction()

# Tiny bad meshes, each valid as a file.
file(WRITE ${WORK}/degenerate.off "OFF\n4 2 0\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n3 0 1 2\n3 0 1 3\n")
file(WRITE ${WORK}/fin.off
  "OFF\n5 3 0\n0 0 0\n1 0 0\n0 1 0\n0 -1 0\n0 0 1\n3 0 1 2\n3 1 0 3\n3 0 1 4\n")
set(kept ${WORK}/kept.svg)
file(WRITE ${kept} "an earlier drawing\n")

run(help 0 "usage: VyxHLRHiddenLines" --help)
run(no-arguments 1 "expected a mesh and an output file")
run(unknown-option 1 "unknown option --colour" ${DATA}/bracket.off ${kept} --colour)
run(view-of-two 1 "--view takes three numbers" ${DATA}/bracket.off ${kept} --view 1,2)
run(view-not-a-number 1 "--view takes three numbers" ${DATA}/bracket.off ${kept} --view 1,x,2)
run(view-zero 1 "--view must not be 0,0,0" ${DATA}/bracket.off ${kept} --view 0,0,0)
run(crease-too-large 1 "--crease takes degrees" ${DATA}/bracket.off ${kept} --crease 200)
run(crease-missing 1 "--crease needs a value" ${DATA}/bracket.off ${kept} --crease)
run(missing-mesh 2 "missing.off" ${WORK}/missing.off ${kept})
run(degenerate 2 "triangle 0 is degenerate" ${WORK}/degenerate.off ${kept})
run(fin 2 "shared by more than two faces" ${WORK}/fin.off ${kept})
file(READ ${kept} content)
if(NOT content STREQUAL "an earlier drawing\n")
  message(SEND_ERROR "a failed run changed the existing target")
endif()
run(no-such-folder 3 "cannot write" ${DATA}/bracket.off ${WORK}/no/such/folder/out.svg)
file(MAKE_DIRECTORY ${WORK}/folder.svg)
run(target-is-a-folder 3 "cannot write" ${DATA}/bracket.off ${WORK}/folder.svg)
# A link is not replaced by the drawing, nor is what it points at written.
file(WRITE ${WORK}/pointed-at.svg "left alone\n")
file(CREATE_LINK ${WORK}/pointed-at.svg ${WORK}/link.svg SYMBOLIC)
run(target-is-a-link 3 "is not a regular file" ${DATA}/bracket.off ${WORK}/link.svg)
file(READ ${WORK}/pointed-at.svg content)
if(NOT IS_SYMLINK ${WORK}/link.svg OR NOT content STREQUAL "left alone\n")
  message(SEND_ERROR "a run onto a link replaced the link or wrote through it")
endif()

file(READ ${DATA}/bracket.summary summary)
string(STRIP "${summary}" summary)
run(drawn 0 "^${summary}; ms: read [0-9.]+ weld [0-9.]+ adjacency [0-9.]+ classify [0-9.]+ visibility [0-9.]+ svg [0-9.]+ write [0-9.]+\n$"
  ${DATA}/bracket.off ${kept} --view 1,1,1 --crease 30)
file(READ ${kept} svg)
if(NOT svg MATCHES "^<\\?xml" OR NOT svg MATCHES "</svg>\n$")
  message(SEND_ERROR "the drawing is not a whole SVG document")
endif()
