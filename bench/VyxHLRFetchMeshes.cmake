# The real meshes of the mesh benchmark, for target run_benchmarks:
#
#   cmake -DDEST=<folder> -P VyxHLRFetchMeshes.cmake
#
# Debian's libcgal-demo package carries about 150 sample meshes (data/meshes in
# its data.tar.gz: OFF, some STL; the fandisk CAD part, the bunny, the
# elephant, the armadillo ...). The package is downloaded (apt-get download:
# nothing is installed), unpacked, and only data/meshes is kept, in
# <DEST>/data/meshes; a later run finds them there and fetches nothing. Where
# they cannot be had (no apt-get or dpkg-deb, no package list that knows the
# package, no network), this says why and writes the reason to
# <DEST>/unavailable.txt: the mesh benchmark then runs nothing but a note, the
# report's mesh section says it was skipped and why, and the run goes on. No
# mesh goes into the source tree.

set(meshes ${DEST}/data/meshes)
set(note ${DEST}/unavailable.txt)
file(GLOB present ${meshes}/*.off)
if(present)
  list(LENGTH present count)
  message(STATUS "bench: real meshes: ${count} OFF files in ${meshes} (Debian's libcgal-demo)")
  return()
endif()

function(unavailable reason)
  file(MAKE_DIRECTORY ${DEST})
  file(WRITE ${note} "Debian's libcgal-demo could not be had: ${reason}\n")
  message(NOTICE "bench: the real meshes are skipped: Debian's libcgal-demo could not be had: "
    "${reason}")
endfunction()

find_program(apt_get apt-get)
find_program(dpkg_deb dpkg-deb)
if(NOT apt_get OR NOT dpkg_deb)
  unavailable("no apt-get or dpkg-deb on this machine")
  return()
endif()

set(work ${DEST}/download)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
message(STATUS "bench: fetching the real meshes: apt-get download libcgal-demo")
execute_process(COMMAND ${apt_get} download libcgal-demo
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages ${work}/libcgal-demo_*.deb)
if(NOT result EQUAL 0 OR NOT packages)
  string(STRIP "${output}" output)
  string(REGEX REPLACE "\n" "; " output "${output}")
  if(output)
    set(output ": ${output}")
  endif()
  unavailable("apt-get download failed (${result})${output}")
  file(REMOVE_RECURSE ${work})
  return()
endif()
list(GET packages 0 package)
execute_process(COMMAND ${dpkg_deb} -x ${package} ${work}/package
  RESULT_VARIABLE result ERROR_VARIABLE output)
set(archive ${work}/package/usr/share/doc/libcgal-dev/data.tar.gz)
if(NOT result EQUAL 0 OR NOT EXISTS ${archive})
  unavailable("${package} did not unpack to ${archive} (${result}: ${output})")
  file(REMOVE_RECURSE ${work})
  return()
endif()
file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${DEST} PATTERNS "data/meshes/*")
file(REMOVE_RECURSE ${work})
file(GLOB present ${meshes}/*.off)
if(NOT present)
  unavailable("${archive} held no data/meshes/*.off")
  return()
endif()
file(REMOVE ${note})
list(LENGTH present count)
message(STATUS "bench: real meshes: ${count} OFF files in ${meshes}")
