# Install rules and the CMake package VyxTesHLRUtilities: the module alone.
#
#   <prefix>/include/VyxTesHLRUtilities/     the module's headers
#   <prefix>/lib  (bin for the DLL)          the module, its .debug file beside it
#   <prefix>/lib/cmake/VyxTesHLRUtilities/   config, version and target files,
#                                            and the siblings' find modules
#   <prefix>/share/VyxTesHLRUtilities/       the debugger views (debug/), and
#                                            for the MinGW and MSVC-ABI cross
#                                            builds the toolchain files (toolchains/)
#
# A client writes find_package(VyxTesHLRUtilities CONFIG REQUIRED) and links
# VyxTesHLRUtilities::VyxTesHLRUtilities. The config finds the three sibling
# libraries as dependencies of their own (FindVyxMathematics.cmake and its
# companions, installed beside it): the suite's, or the stand-in platform's
# (platform/VyxHLRStandInPackage.cmake), which installs apart. No sibling is
# installed here, and nothing test-only.
#
# Components: Runtime (the module) and Development (the rest).

include_guard(GLOBAL)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT VYXHLR_INSTALL)
  return()
endif()

# The targets' INSTALL_INTERFACE include folder names this one.
set(VYXHLR_INSTALL_INCLUDEDIR include/VyxTesHLRUtilities)
set(VYXHLR_INSTALL_PACKAGEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VyxTesHLRUtilities)

# What is installed is debuggable: optimised builds of the modules carry debug
# information too (-g changes no generated code), so that a debugger sees the
# classes whose full description the compiler emits only inside the module
# (those with virtual functions, beside their key function). At install time
# it moves into <module>.debug beside each module (VyxHLRSplitDebugInfo.cmake).
set(VYXHLR_SPLIT_DEBUG_INFO OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC AND NOT APPLE)
  if(CMAKE_OBJCOPY AND CMAKE_STRIP AND CMAKE_OBJDUMP)
    set(VYXHLR_SPLIT_DEBUG_INFO ON)
  else()
    message(WARNING
      "No objcopy, strip or objdump: the modules install with their debug information")
  endif()
endif()

# The MSVC branch of the same: every build of a module writes a PDB (optimised
# ones too, whose link keeps its optimisations), installed beside the DLL,
# where Visual Studio looks for it. The module's PDB also carries the natvis
# views (Vivezozaruda/HLRTools.m).

# vyxhlr_install_module(<target> EXPORT <set> COMPONENT <runtime>
#                       DEVELOPMENT <component> [EXCLUDE_FROM_ALL])
# Installs the shared module <target> into <set>, debuggable as above: its
# run-time files (with MSVC its PDB) in <runtime>, an import library or a name
# link in the other; with EXCLUDE_FROM_ALL only by an install of those
# components.
function(vyxhlr_install_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "EXCLUDE_FROM_ALL" "EXPORT;COMPONENT;DEVELOPMENT" "")
  set(exclude "")
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC AND NOT APPLE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-g>)
  endif()
  if(MSVC)
    set_target_properties(${target} PROPERTIES MSVC_DEBUG_INFORMATION_FORMAT ProgramDatabase)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:/DEBUG /OPT:REF /OPT:ICF>)
  endif()
  if(NOT WIN32 AND NOT APPLE)
    # Installed modules find one another beside themselves, wherever the prefix is.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS ${target}
    EXPORT ${ARG_EXPORT}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT} ${exclude}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_COMPONENT} ${exclude}
      NAMELINK_COMPONENT ${ARG_DEVELOPMENT}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_DEVELOPMENT} ${exclude})
  if(MSVC)
    install(FILES $<TARGET_PDB_FILE:${target}>
      DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT} ${exclude})
  endif()
  if(VYXHLR_SPLIT_DEBUG_INFO)
    install(CODE "
      set(VYXHLR_SPLIT_MODULE \"${VYXHLR_INSTALL_MODULEDIR}/$<TARGET_FILE_NAME:${target}>\")
      set(VYXHLR_OBJCOPY \"${CMAKE_OBJCOPY}\")
      set(VYXHLR_STRIP \"${CMAKE_STRIP}\")
      set(VYXHLR_OBJDUMP \"${CMAKE_OBJDUMP}\")
      include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VyxHLRSplitDebugInfo.cmake\")"
      COMPONENT ${ARG_COMPONENT} ${exclude})
  endif()
endfunction()

# The shared module is made of the objects of VyxHLRModuleObjects.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC AND NOT APPLE)
  target_compile_options(VyxHLRModuleObjects PRIVATE $<$<CONFIG:Release,MinSizeRel>:-g>)
  # The module's debug information also describes in full the sibling classes
  # it builds on (VyxThreads, the lockable thread's base), which the compiler
  # would otherwise leave to the sibling's module: the ABI check (tests/abi)
  # then traces a change of the lockable thread's size to its base class.
  target_compile_options(VyxHLRModuleObjects PRIVATE
    $<$<CONFIG:Release,MinSizeRel>:$<IF:$<CXX_COMPILER_ID:GNU>,-femit-class-debug-always,-fstandalone-debug>>)
endif()
if(MSVC)
  set_target_properties(VyxHLRModuleObjects PROPERTIES MSVC_DEBUG_INFORMATION_FORMAT ProgramDatabase)
endif()
vyxhlr_install_module(VyxTesHLRUtilities
  EXPORT VyxTesHLRUtilitiesTargets COMPONENT Runtime DEVELOPMENT Development)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Vivezozaruda/HLRTools.m/include/
  DESTINATION ${VYXHLR_INSTALL_INCLUDEDIR}
  COMPONENT Development
  FILES_MATCHING PATTERN "*.h")
install(FILES
    ${PROJECT_BINARY_DIR}/Vivezozaruda/HLRTools.m/include/VyxHLRExport.h
    ${PROJECT_BINARY_DIR}/Vivezozaruda/HLRTools.m/include/VyxTesHLRUtilitiesVersion.h
  DESTINATION ${VYXHLR_INSTALL_INCLUDEDIR}
  COMPONENT Development)

install(EXPORT VyxTesHLRUtilitiesTargets
  NAMESPACE VyxTesHLRUtilities::
  FILE VyxTesHLRUtilitiesTargets.cmake
  DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR}
  COMPONENT Development)

# What the module's binaries are for, recorded in its config and checked
# against each client's compiler (VyxHLRTargetAbi.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/VyxHLRTargetAbi.cmake)
vyxhlr_target_abi(VYXHLR_BUILT)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/VyxTesHLRUtilitiesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfig.cmake
  INSTALL_DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR})
# A new major version may break binary compatibility: it is a new SOVERSION too.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
set(vyxhlr_find_modules VyxHLRFindSibling.cmake VyxHLRTargetAbi.cmake)
foreach(sibling IN LISTS VYXHLR_SIBLINGS)
  list(APPEND vyxhlr_find_modules Find${sibling}.cmake)
endforeach()
list(TRANSFORM vyxhlr_find_modules PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
install(FILES
    ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfig.cmake
    ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfigVersion.cmake
    ${vyxhlr_find_modules}
  DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR}
  COMPONENT Development)

set(vyxhlr_toolchains_dir ${CMAKE_INSTALL_DATADIR}/VyxTesHLRUtilities/toolchains)
if(MINGW)
  # The toolchain file of the cross build, and the Wine wrapper it names, for
  # clients that build against the unpacked ZIP from Linux (docs/windows.md).
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/toolchains/x86_64-w64-mingw32.cmake
    DESTINATION ${vyxhlr_toolchains_dir}
    COMPONENT Development)
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/toolchains/wine-run.sh
    DESTINATION ${vyxhlr_toolchains_dir}
    COMPONENT Development)
elseif(VYXHLR_MSVC_RUNTIME_STANDIN)
  # The same for the MSVC-ABI build, with what its toolchain file needs beside
  # it: the MSVC spelling of <iosfwd> (msvc-std/) and the seam-free runtime
  # stand-in (msvc-runtime/VyxMsvcRuntime.lib, tests/support/msvc), which the
  # installed toolchain file links into every module of a client project.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/toolchains/x86_64-pc-windows-msvc-clang.cmake
    DESTINATION ${vyxhlr_toolchains_dir}
    COMPONENT Development)
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/toolchains/wine-run.sh
    DESTINATION ${vyxhlr_toolchains_dir}
    COMPONENT Development)
  install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/toolchains/msvc-std
    DESTINATION ${vyxhlr_toolchains_dir}
    COMPONENT Development)
  install(FILES $<TARGET_FILE:VyxMsvcRuntimeLibrary>
    DESTINATION ${vyxhlr_toolchains_dir}/msvc-runtime
    COMPONENT Development)
endif()
