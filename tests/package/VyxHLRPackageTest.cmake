# One step of the package tests, run by ctest as
#
#   cmake -DSETTINGS=<VyxHLRPackageSettings.cmake> -DSTEP=<step> -P VyxHLRPackageTest.cmake
#
# Steps: install (the module into a fresh prefix, the stand-in platform into
# another), standin_exports (their export tables; -DSEAM_MODULES=<the in-build
# stand-ins, joined by "|">), find_package (the client
# against the two prefixes), suite_config and suite_root (the module built in
# suite mode against the stand-in platform's prefix, then the client against
# that), by_hand (the client from one compiler call), archive (the release
# archives unpacked, and the client against them as the docs say;
# -DMODULE=<the built module> for the age check), subdirectory (the client
# with the library's source tree added), seam_free (MSVC-ABI build: what
# installs names no allocation hook; -DHOOKED_MODULE=<the test programs' DLL>
# for the check's own check), abi_msvc_client and abi_mingw_client (a client
# of the other C++ ABI refused at configure time). Any failing command fails
# the step and names it.

cmake_minimum_required(VERSION 3.25)

include(${SETTINGS})

# vyxhlr_package_run(<what> <command...>): an argument may hold a ";" (a list
# of prefixes); in a list variable that is passed, write it "\\;".
function(vyxhlr_package_run what)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "")
  list(JOIN ARG_UNPARSED_ARGUMENTS " " command)
  message(STATUS "package test: ${what}\n    ${command}")
  execute_process(COMMAND ${ARG_UNPARSED_ARGUMENTS} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "package test: ${what} failed: ${result}")
  endif()
endfunction()

# vyxhlr_package_check_version(<package config dir>): its version file gives
# this build's project version.
function(vyxhlr_package_check_version package_dir)
  set(version_file ${package_dir}/VyxTesHLRUtilitiesConfigVersion.cmake)
  if(NOT EXISTS ${version_file})
    message(FATAL_ERROR "package test: no version file ${version_file}")
  endif()
  set(PACKAGE_FIND_VERSION ${VYXHLR_PACKAGE_VERSION})
  include(${version_file})
  if(NOT PACKAGE_VERSION STREQUAL VYXHLR_PACKAGE_VERSION)
    message(FATAL_ERROR "package test: ${version_file} gives version ${PACKAGE_VERSION}, "
      "the project ${VYXHLR_PACKAGE_VERSION}")
  endif()
  message(STATUS "package test: package version ${PACKAGE_VERSION}, as the project's")
endfunction()

# vyxhlr_package_check_alone(<folder> MODULE|STANDINS): what <folder> holds is
# one package alone. The module's: its own files, none of a sibling (but the
# find modules of its CMake package) and nothing test-only. The stand-in
# platform's: the three siblings' files and nothing of the module.
function(vyxhlr_package_check_alone folder kind)
  file(GLOB_RECURSE files RELATIVE ${folder} ${folder}/*)
  if(NOT files)
    message(FATAL_ERROR "package test: ${folder} is empty")
  endif()
  set(test_only ${files})
  list(FILTER test_only INCLUDE REGEX "TestSupport|TestAccess|Static|gtest|gmock")
  if(test_only)
    message(FATAL_ERROR "package test: test-only files in ${folder}: ${test_only}")
  endif()
  set(strangers ${files})
  if(kind STREQUAL "MODULE")
    list(FILTER strangers EXCLUDE REGEX "^${VYXHLR_PACKAGE_CONFIG_DIR}/Find[A-Za-z]+\\.cmake$")
    string(CONCAT siblings_files "VyxMathematics|VyxSysMultiThreading|VyxTechTools|"
      "VyxError|VyxQel|VyxMathDebug|VyxThreads|VyxTechTimer|StandIn")
    list(FILTER strangers INCLUDE REGEX "${siblings_files}")
  else()
    list(FILTER strangers INCLUDE REGEX "VyxTesHLRUtilities|VyxHLR[A-Z][a-z]+\\.h")
  endif()
  if(strangers)
    message(FATAL_ERROR
      "package test: ${folder} should hold one package alone, but holds ${strangers}")
  endif()
  message(STATUS "package test: ${folder} holds one package alone")
endfunction()

# vyxhlr_package_unpack(<archive> <folder> <prefix variable>): the release
# archive, checked to be newer than the module and to hold one folder,
# unpacked into <folder>; the variable gets the folder that the archive holds.
function(vyxhlr_package_unpack archive unpacked prefix_variable)
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "package test: no release archive ${archive}; "
      "run cpack in ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR} first")
  endif()
  if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "package test: no module '${MODULE}' to compare the archive's age with")
  endif()
  if(NOT "${archive}" IS_NEWER_THAN "${MODULE}")
    message(FATAL_ERROR "package test: ${archive} is older than ${MODULE}; run cpack again")
  endif()
  file(REMOVE_RECURSE ${unpacked})
  message(STATUS "package test: unpack ${archive}")
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${unpacked})
  file(GLOB top LIST_DIRECTORIES true ${unpacked}/*)
  list(LENGTH top count)
  if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
    message(FATAL_ERROR "package test: ${archive} should hold one folder, not: ${top}")
  endif()
  get_filename_component(name ${archive} NAME)
  get_filename_component(top_name ${top} NAME)
  if(NOT name MATCHES "^${top_name}\\.")
    message(FATAL_ERROR "package test: ${archive} holds ${top_name}, not a folder of its own name")
  endif()
  set(${prefix_variable} ${top} PARENT_SCOPE)
endfunction()

# vyxhlr_package_run_client(<what> <program> <platform prefix>): runs a built
# client. On Windows it finds every DLL beside it; on Linux the loader finds
# the siblings on its path, as a platform installed apart is found.
function(vyxhlr_package_run_client what program platform)
  if(VYXHLR_PACKAGE_WINDOWS)
    vyxhlr_package_run("${what}" ${VYXHLR_PACKAGE_EMULATOR} ${program})
  else()
    vyxhlr_package_run("${what}" ${CMAKE_COMMAND} -E env
      "LD_LIBRARY_PATH=${platform}/${VYXHLR_PACKAGE_LIBDIR}" ${program})
  endif()
endfunction()

set(prefix ${VYXHLR_PACKAGE_PREFIX})
set(platform ${VYXHLR_PACKAGE_STANDIN_PREFIX})
set(source ${VYXHLR_PACKAGE_TESTS_DIR}/client)
set(client_program client${VYXHLR_PACKAGE_EXECUTABLE_SUFFIX})

# The MSVC-ABI build's clients: the toolchain file that a module's prefix
# installs, which brings the runtime stand-in beside it, and its Wine wrapper,
# run with this build's Wine prefix (whose server the fixture keeps up).
set(msvc_toolchain_name x86_64-pc-windows-msvc-clang.cmake)
# vyxhlr_package_toolchains(<variable> <module prefix>)
function(vyxhlr_package_toolchains variable module_prefix)
  set(${variable} ${module_prefix}/${VYXHLR_PACKAGE_DATADIR}/VyxTesHLRUtilities/toolchains
    PARENT_SCOPE)
endfunction()
# vyxhlr_package_run_msvc_client(<what> <program> <module prefix>)
function(vyxhlr_package_run_msvc_client what program module_prefix)
  vyxhlr_package_toolchains(toolchains ${module_prefix})
  if(NOT VYXHLR_PACKAGE_EMULATOR MATCHES "wine-run\\.sh;(.+)$")
    message(FATAL_ERROR "package test: no Wine prefix in '${VYXHLR_PACKAGE_EMULATOR}'")
  endif()
  vyxhlr_package_run("${what}" ${toolchains}/wine-run.sh ${CMAKE_MATCH_1} ${program})
endfunction()

if(STEP STREQUAL "seam_free")
  # The MSVC-ABI build's allocation hooks (tests/support/msvc) are looked up by
  # name: a module that carries them holds the names as text. None of what
  # installs does (the modules, the runtime library beside the toolchain
  # file), and each installed DLL has an entry, which chooses its stack cookie.
  set(hook_names "VyxMsvcTest(Allocation|Release)")
  file(GLOB_RECURSE installed ${prefix}/*.dll ${prefix}/*.lib ${platform}/*.dll)
  if(NOT installed)
    message(FATAL_ERROR "package test: nothing installed in ${prefix} and ${platform}")
  endif()
  foreach(file IN LISTS installed)
    file(STRINGS ${file} hooks REGEX "${hook_names}")
    if(hooks)
      message(FATAL_ERROR "package test: ${file} carries the allocation hooks: ${hooks}")
    endif()
    if(file MATCHES "\\.dll$")
      execute_process(COMMAND ${VYXHLR_PACKAGE_EXPORT_LISTER} -p ${file}
        OUTPUT_VARIABLE listing RESULT_VARIABLE result)
      if(NOT result EQUAL 0 OR NOT listing MATCHES "AddressOfEntryPoint[ \t]+([0-9a-fA-F]+)")
        message(FATAL_ERROR "package test: cannot read the entry of ${file}")
      endif()
      set(entry ${CMAKE_MATCH_1})
      if(entry MATCHES "^0+$")
        message(FATAL_ERROR "package test: ${file} has no entry: its stack cookie stays the default")
      endif()
      message(STATUS "package test: ${file}: no allocation hook, entry at ${entry}")
    else()
      message(STATUS "package test: ${file}: no allocation hook")
    endif()
  endforeach()
  file(STRINGS ${HOOKED_MODULE} hooks REGEX "${hook_names}")
  if(NOT hooks)
    message(FATAL_ERROR "package test: no allocation hook found in ${HOOKED_MODULE}, which "
      "carries them: the check would miss one")
  endif()
  return()
endif()

if(STEP STREQUAL "cpack_refused")
  # The MSVC-ABI build is not a release: cpack fails and says so, for the
  # module's archive and the stand-in platform's (cmake/VyxHLRPackaging.cmake).
  set(out ${VYXHLR_PACKAGE_ROOT}/cpack-refused)
  foreach(config CPackConfig.cmake CPackStandInConfig.cmake)
    file(REMOVE_RECURSE ${out})
    message(STATUS "package test: cpack --config ${config}, to be refused")
    execute_process(COMMAND ${CPACK} --config ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR}/${config} -B ${out}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
    file(GLOB archives ${out}/*.zip)
    if(result EQUAL 0 OR archives OR NOT flat MATCHES "is not a release, so cpack makes no archive")
      message(FATAL_ERROR "package test: cpack should refuse this build; it gave ${result} "
        "and ${archives}:\n${output}")
    endif()
  endforeach()
  message(STATUS "package test: cpack refused: ${flat}")
  return()
endif()

if(STEP STREQUAL "abi_msvc_client" OR STEP STREQUAL "abi_mingw_client")
  # A client whose compiler has the other C++ ABI than the package's is
  # refused when it configures, by the package's config, with a message that
  # names both ABIs and the package to use.
  set(build ${VYXHLR_PACKAGE_ROOT}/${STEP})
  file(REMOVE_RECURSE ${build})
  set(mingw_toolchain
    ${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR}/cmake/toolchains/x86_64-w64-mingw32.cmake)
  if(STEP STREQUAL "abi_msvc_client")
    # A MinGW-w64 build of the module, installed, and this build's client
    # toolchain against it.
    set(package ${build}/mingw-prefix)
    vyxhlr_package_run("configure the module for MinGW-w64"
      ${CMAKE_COMMAND} -S ${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR} -B ${build}/mingw
        -G ${VYXHLR_PACKAGE_GENERATOR} --toolchain ${mingw_toolchain}
        -DCMAKE_BUILD_TYPE=Release -DVYXHLR_BUILD_TESTS=OFF -DVYXHLR_BUILD_EXAMPLES=OFF)
    vyxhlr_package_run("build it" ${CMAKE_COMMAND} --build ${build}/mingw)
    vyxhlr_package_run("install it into ${package}"
      ${CMAKE_COMMAND} --install ${build}/mingw --prefix ${package})
    vyxhlr_package_toolchains(toolchains ${prefix})
    set(toolchain ${toolchains}/${msvc_toolchain_name})
    set(expected "built for Windows x86_64 with the GNU (Itanium) C++ ABI, but this project "
      "compiles for Windows x86_64 with the MSVC C++ ABI")
    set(advice "Use a package built for the MSVC C++ ABI")
  else()
    set(package ${prefix})
    set(toolchain ${mingw_toolchain})
    set(expected "built for Windows x86_64 with the MSVC C++ ABI, but this project "
      "compiles for Windows x86_64 with the GNU (Itanium) C++ ABI")
    set(advice "Use the MinGW-w64 package")
  endif()
  string(CONCAT expected ${expected})
  set(command ${CMAKE_COMMAND} -S ${source} -B ${build}/client -G Ninja --toolchain ${toolchain}
    "-DCMAKE_PREFIX_PATH=${package}\;${platform}")
  list(JOIN command " " shown)
  message(STATUS "package test: configure ${source} against ${package}, to be refused\n    ${shown}")
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  # CMake wraps the message: compare it with its white space made single.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  string(FIND "${flat}" "${expected}" at)
  string(FIND "${flat}" "${advice}" advice_at)
  if(result EQUAL 0 OR at EQUAL -1 OR advice_at EQUAL -1)
    message(FATAL_ERROR "package test: the client's configure should fail with "
      "'...${expected}... ${advice}...'; it gave ${result}:\n${output}")
  endif()
  string(REGEX REPLACE "^.*Reason given by package: (.*) -- Configuring incomplete.*$" "\\1"
    reason "${flat}")
  message(STATUS "package test: refused as expected: ${reason}")
  return()
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix} ${platform})
  vyxhlr_package_run("install the module into ${prefix}"
    ${CMAKE_COMMAND} --install ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR} --prefix ${prefix})
  vyxhlr_package_run("install the stand-in platform into ${platform}"
    ${CMAKE_COMMAND} --install ${VYXHLR_PACKAGE_LIBRARY_BUILD_DIR}
      --component VyxHLRStandInPlatform --prefix ${platform})
  vyxhlr_package_check_alone(${prefix} MODULE)
  vyxhlr_package_check_alone(${platform} STANDINS)
  # Every link of the installed README and documents leads to an installed file.
  vyxhlr_package_run("check the links of the installed documents"
    ${CMAKE_COMMAND} -DVYXHLR_DOC_ROOT=${prefix}/${VYXHLR_PACKAGE_DOCDIR} -DVYXHLR_DOC_CHECK=ON
      -P ${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR}/cmake/VyxHLRInstalledDocs.cmake)
  return()
endif()

if(STEP STREQUAL "standin_exports")
  # Names that only a test seam exports: its namespaces, hooks and test-access
  # types, and the thread class's record of its constructor's arguments. The
  # build tree's seam-free modules have their own check (platform/); this one
  # reads what is installed.
  set(seam_names "TestSupport|TestAccess|Seam|GetConstructionArguments")
  # vyxhlr_package_exports(<variable> <module>)
  function(vyxhlr_package_exports variable module)
    if(VYXHLR_PACKAGE_WINDOWS)
      set(command ${VYXHLR_PACKAGE_EXPORT_LISTER} -p ${module})
    else()
      set(command ${VYXHLR_PACKAGE_EXPORT_LISTER} -D --defined-only ${module})
    endif()
    execute_process(COMMAND ${command} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "package test: cannot list the exports of ${module}")
    endif()
    if(VYXHLR_PACKAGE_WINDOWS)
      # The export table alone, not the imports.
      string(REGEX REPLACE "^.*\\[Ordinal/Name Pointer\\] Table" "" listing "${listing}")
      string(REGEX REPLACE "\nThe Function Table.*$|\nPE File Base Relocations.*$" "" listing
        "${listing}")
    endif()
    set(${variable} "${listing}" PARENT_SCOPE)
  endfunction()

  # One name each stand-in exports for certain, so that an empty or misread
  # table does not pass.
  set(sure_names VyxQelnull VyxThreads VyxTechTimer)
  set(index 0)
  foreach(sibling IN LISTS VYXHLR_PACKAGE_SIBLINGS)
    if(VYXHLR_PACKAGE_WINDOWS)
      set(installed ${platform}/${VYXHLR_PACKAGE_BINDIR}/${sibling}.dll)
    else()
      file(GLOB installed ${platform}/${VYXHLR_PACKAGE_LIBDIR}/lib${sibling}.so.*.*.*)
      list(FILTER installed EXCLUDE REGEX "\\.debug$")
    endif()
    if(NOT EXISTS "${installed}")
      message(FATAL_ERROR "package test: ${sibling} is not installed in ${platform}")
    endif()
    vyxhlr_package_exports(exports ${installed})
    list(GET sure_names ${index} sure)
    math(EXPR index "${index} + 1")
    if(NOT exports MATCHES "${sure}")
      message(FATAL_ERROR "package test: no ${sure} among the exports of ${installed}")
    endif()
    if(exports MATCHES "[^\n]*(${seam_names})[^\n]*")
      message(FATAL_ERROR "package test: ${installed} exports a test seam: ${CMAKE_MATCH_0}")
    endif()
    message(STATUS "package test: ${installed} exports ${sure} and no test seam")
  endforeach()
  # The in-build stand-ins carry their seams: the names are found where they are.
  string(REPLACE "|" ";" seam_modules "${SEAM_MODULES}")
  if(NOT seam_modules)
    message(FATAL_ERROR "package test: no SEAM_MODULES given")
  endif()
  foreach(module IN LISTS seam_modules)
    vyxhlr_package_exports(exports ${module})
    if(NOT exports MATCHES "${seam_names}")
      message(FATAL_ERROR "package test: no test seam found among the exports of ${module}, "
        "which carries one: the check would miss one")
    endif()
  endforeach()
  return()
endif()

if(STEP STREQUAL "archive")
  # Exactly the commands of README.md and docs/windows.md, with the unpacked
  # archives in the places of <zip> and <stand-in zip>; the client then runs
  # as the build's own programs do.
  vyxhlr_package_unpack(${VYXHLR_PACKAGE_ARCHIVE} ${VYXHLR_PACKAGE_ROOT}/archive module)
  vyxhlr_package_unpack(${VYXHLR_PACKAGE_STANDIN_ARCHIVE} ${VYXHLR_PACKAGE_ROOT}/standin-archive
    standins)
  vyxhlr_package_check_alone(${module} MODULE)
  vyxhlr_package_check_alone(${standins} STANDINS)
  vyxhlr_package_check_version(${module}/${VYXHLR_PACKAGE_CONFIG_DIR})
  set(build ${VYXHLR_PACKAGE_ROOT}/archive-client)
  file(REMOVE_RECURSE ${build})
  # A cross build's archive carries the toolchain file that made it.
  set(toolchain "")
  set(toolchains ${module}/${VYXHLR_PACKAGE_DATADIR}/VyxTesHLRUtilities/toolchains)
  if(VYXHLR_PACKAGE_TOOLCHAIN_FILE)
    get_filename_component(toolchain_name ${VYXHLR_PACKAGE_TOOLCHAIN_FILE} NAME)
    if(NOT EXISTS ${toolchains}/${toolchain_name})
      message(FATAL_ERROR "package test: the archive does not carry the toolchain file "
        "${toolchain_name} that this build was made with")
    endif()
    set(toolchain --toolchain ${toolchains}/${toolchain_name})
  endif()
  vyxhlr_package_run("configure ${source} as the docs say"
    ${CMAKE_COMMAND} -S ${source} -B ${build} -G Ninja ${toolchain}
      "-DCMAKE_PREFIX_PATH=${module};${standins}")
  vyxhlr_package_run("build ${build}" ${CMAKE_COMMAND} --build ${build})
  if(VYXHLR_PACKAGE_EMULATOR MATCHES "wine-run\\.sh;(.+)$")
    # Under the archive's Wine wrapper, with the Wine prefix this build shares.
    vyxhlr_package_run("run the client"
      ${toolchains}/wine-run.sh ${CMAKE_MATCH_1} ${build}/${client_program})
  else()
    vyxhlr_package_run_client("run the client" ${build}/${client_program} ${standins})
  endif()
  return()
endif()

set(build ${VYXHLR_PACKAGE_ROOT}/${STEP}-client)
file(REMOVE_RECURSE ${build})

# The client is made as this build was: generator, compiler, build type, flags,
# and in a cross build the toolchain and the emulator (its Wine prefix shared).
set(options
  -G ${VYXHLR_PACKAGE_GENERATOR}
  -DCMAKE_BUILD_TYPE=${VYXHLR_PACKAGE_BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${VYXHLR_PACKAGE_CXX_FLAGS}")
if(VYXHLR_PACKAGE_MAKE_PROGRAM)
  list(APPEND options -DCMAKE_MAKE_PROGRAM=${VYXHLR_PACKAGE_MAKE_PROGRAM})
endif()
if(VYXHLR_PACKAGE_TOOLCHAIN_FILE)
  # The emulator is a list: it travels in an initial cache, not on the command line.
  file(WRITE ${build}-cache.cmake
    "set(CMAKE_CROSSCOMPILING_EMULATOR \"${VYXHLR_PACKAGE_EMULATOR}\" CACHE STRING \"\")\n")
  list(APPEND options
    -C ${build}-cache.cmake
    -DCMAKE_TOOLCHAIN_FILE=${VYXHLR_PACKAGE_TOOLCHAIN_FILE})
else()
  list(APPEND options -DCMAKE_CXX_COMPILER=${VYXHLR_PACKAGE_CXX_COMPILER})
endif()

if(STEP STREQUAL "by_hand")
  # docs/windows.md: one compiler call, with the headers' folders, -static for
  # the compiler's runtime, and the import libraries by file name (-l:), which
  # -static does not stop as it stops -l<name>.
  set(includes -I${prefix}/include/VyxTesHLRUtilities)
  set(libraries "")
  foreach(sibling IN LISTS VYXHLR_PACKAGE_SIBLINGS)
    list(APPEND includes -I${platform}/include/${sibling})
    list(APPEND libraries -l:lib${sibling}.dll.a)
  endforeach()
  file(MAKE_DIRECTORY ${build})
  vyxhlr_package_run("compile and link the client by hand"
    ${VYXHLR_PACKAGE_CXX_COMPILER} -std=c++17 ${source}/main.cpp ${includes} -static
      -L${prefix}/lib -L${platform}/lib -l:libVyxTesHLRUtilities.dll.a ${libraries}
      -o ${build}/${client_program})
  # It imports the system's DLLs and the four modules, none of the compiler's.
  execute_process(COMMAND ${VYXHLR_PACKAGE_EXPORT_LISTER} -p ${build}/${client_program}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  if(NOT result EQUAL 0 OR NOT imports MATCHES "VyxTesHLRUtilities\\.dll")
    message(FATAL_ERROR "package test: ${build}/${client_program} does not import the module: "
      "${imports}")
  endif()
  if(imports MATCHES "libstdc|libgcc|libwinpthread")
    message(FATAL_ERROR "package test: the client imports the compiler's runtime: ${imports}")
  endif()
  file(COPY ${prefix}/${VYXHLR_PACKAGE_BINDIR}/VyxTesHLRUtilities.dll DESTINATION ${build})
  foreach(sibling IN LISTS VYXHLR_PACKAGE_SIBLINGS)
    file(COPY ${platform}/${VYXHLR_PACKAGE_BINDIR}/${sibling}.dll DESTINATION ${build})
  endforeach()
  vyxhlr_package_run_client("run the client" ${build}/${client_program} ${platform})
  return()
endif()

if(STEP STREQUAL "suite_config" OR STEP STREQUAL "suite_root")
  # The stand-in platform's prefix plays the suite's installed libraries.
  set(suite ${VYXHLR_PACKAGE_ROOT}/${STEP})
  file(REMOVE_RECURSE ${suite})
  set(module_prefix ${suite}/prefix)
  set(siblings_found "")
  if(STEP STREQUAL "suite_config")
    set(suite_platform ${platform})
    list(APPEND siblings_found "-DCMAKE_PREFIX_PATH=${suite_platform}")
  else()
    # Headers and libraries alone: no config package to find.
    set(suite_platform ${suite}/platform)
    file(COPY ${platform}/ DESTINATION ${suite_platform})
    file(REMOVE_RECURSE ${suite_platform}/${VYXHLR_PACKAGE_LIBDIR}/cmake)
    foreach(sibling IN LISTS VYXHLR_PACKAGE_SIBLINGS)
      list(APPEND siblings_found -D${sibling}_ROOT=${suite_platform})
    endforeach()
  endif()
  if(VYXHLR_PACKAGE_MSVC_RUNTIME_STANDIN)
    # This build is Debug: the suite-mode builds install the Release
    # configuration, and the client is built against that.
    list(TRANSFORM options REPLACE "^-DCMAKE_BUILD_TYPE=.*$" "-DCMAKE_BUILD_TYPE=Release")
  endif()
  vyxhlr_package_run("configure the module against the suite's libraries"
    ${CMAKE_COMMAND} -S ${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR} -B ${suite}/library ${options}
      -DVYXHLR_PLATFORM=SUITE ${siblings_found}
      -DVYXHLR_BUILD_EXAMPLES=OFF
      -DVYXHLR_WARNINGS_AS_ERRORS=${VYXHLR_PACKAGE_WARNINGS_AS_ERRORS}
      -DVYXHLR_SANITIZE=${VYXHLR_PACKAGE_SANITIZE}
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  # What the build compiles: the module's sources, nothing of platform/.
  file(READ ${suite}/library/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  set(compiled "")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON file GET "${commands}" ${index} file)
    file(RELATIVE_PATH file ${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR} ${file})
    list(APPEND compiled ${file})
  endforeach()
  set(from_platform ${compiled})
  list(FILTER from_platform INCLUDE REGEX "^platform/")
  if(from_platform)
    message(FATAL_ERROR "package test: the suite-mode build compiles ${from_platform}")
  endif()
  if(NOT "Vivezozaruda/HLRTools.m/src/VyxHLRObjectLinker.cpp" IN_LIST compiled)
    message(FATAL_ERROR "package test: the suite-mode build does not compile the module: "
      "${compiled}")
  endif()
  message(STATUS "package test: the suite-mode build compiles ${count} sources, none of platform/")
  vyxhlr_package_run("build the module" ${CMAKE_COMMAND} --build ${suite}/library)
  vyxhlr_package_run("install the module into ${module_prefix}"
    ${CMAKE_COMMAND} --install ${suite}/library --prefix ${module_prefix})
  vyxhlr_package_check_alone(${module_prefix} MODULE)
  file(STRINGS ${module_prefix}/${VYXHLR_PACKAGE_CONFIG_DIR}/VyxTesHLRUtilitiesConfig.cmake
    platform_line REGEX "VyxTesHLRUtilities_PLATFORM \"")
  if(NOT platform_line MATCHES "\"SUITE\"")
    message(FATAL_ERROR "package test: the installed config says ${platform_line}")
  endif()

  # The client finds the module, and the module its siblings, as a suite user's would.
  set(client_build ${suite}/client)
  if(STEP STREQUAL "suite_config")
    set(client_found "-DCMAKE_PREFIX_PATH=${module_prefix}\\;${suite_platform}")
  else()
    set(client_found "-DCMAKE_PREFIX_PATH=${module_prefix}" ${siblings_found})
  endif()
  if(VYXHLR_PACKAGE_MSVC_RUNTIME_STANDIN)
    # With the toolchain file that the module installed, as docs/windows.md says.
    vyxhlr_package_toolchains(toolchains ${module_prefix})
    vyxhlr_package_run("configure ${source}"
      ${CMAKE_COMMAND} -S ${source} -B ${client_build} -G Ninja
        --toolchain ${toolchains}/${msvc_toolchain_name} -DCMAKE_BUILD_TYPE=Release
        ${client_found})
    vyxhlr_package_run("build ${client_build}" ${CMAKE_COMMAND} --build ${client_build})
    vyxhlr_package_run_msvc_client("run the client" ${client_build}/${client_program}
      ${module_prefix})
    return()
  endif()
  vyxhlr_package_run("configure ${source}"
    ${CMAKE_COMMAND} -S ${source} -B ${client_build} ${options} ${client_found})
  vyxhlr_package_run("build ${client_build}" ${CMAKE_COMMAND} --build ${client_build})
  vyxhlr_package_run_client("run the client" ${client_build}/${client_program} ${suite_platform})
  return()
endif()

if(STEP STREQUAL "find_package" AND VYXHLR_PACKAGE_MSVC_RUNTIME_STANDIN)
  # Exactly the commands of docs/windows.md, with the two prefixes in the
  # places of <prefix> and <stand-in prefix>.
  vyxhlr_package_check_version(${prefix}/${VYXHLR_PACKAGE_CONFIG_DIR})
  vyxhlr_package_toolchains(toolchains ${prefix})
  vyxhlr_package_run("configure ${source} as the docs say"
    ${CMAKE_COMMAND} -S ${source} -B ${build} -G Ninja
      --toolchain ${toolchains}/${msvc_toolchain_name}
      "-DCMAKE_PREFIX_PATH=${prefix}\\;${platform}")
  vyxhlr_package_run("build ${build}" ${CMAKE_COMMAND} --build ${build})
  vyxhlr_package_run_msvc_client("run the client" ${build}/${client_program} ${prefix})
  return()
endif()

if(STEP STREQUAL "find_package")
  vyxhlr_package_check_version(${prefix}/${VYXHLR_PACKAGE_CONFIG_DIR})
  list(APPEND options "-DCMAKE_PREFIX_PATH=${prefix}\\;${platform}")
elseif(STEP STREQUAL "subdirectory")
  set(source ${VYXHLR_PACKAGE_TESTS_DIR}/subdirectory)
  list(APPEND options
    -DVYXHLR_SOURCE_DIR=${VYXHLR_PACKAGE_LIBRARY_SOURCE_DIR}
    -DVYXHLR_WARNINGS_AS_ERRORS=${VYXHLR_PACKAGE_WARNINGS_AS_ERRORS})
else()
  message(FATAL_ERROR "package test: unknown step '${STEP}'")
endif()

vyxhlr_package_run("configure ${source}" ${CMAKE_COMMAND} -S ${source} -B ${build} ${options})
vyxhlr_package_run("build ${build}" ${CMAKE_COMMAND} --build ${build})
if(STEP STREQUAL "subdirectory")
  # The build tree's own modules, beside the client on Windows, found through
  # its run path on Linux.
  vyxhlr_package_run_client("run the client" ${build}/${client_program} ${build})
else()
  vyxhlr_package_run_client("run the client" ${build}/${client_program} ${platform})
endif()
