# Install rules and the CMake package VyxTesHLRUtilities.
#
#   <prefix>/include/VyxTesHLRUtilities/            the module's headers
#   <prefix>/include/VyxTesHLRUtilities/platform/   the sibling libraries' headers
#   <prefix>/lib  (or bin for DLLs)                 the module and the three siblings
#   <prefix>/lib/cmake/VyxTesHLRUtilities/          config, version and target files
#
# A client writes find_package(VyxTesHLRUtilities CONFIG REQUIRED) and links
# VyxTesHLRUtilities::VyxTesHLRUtilities; the siblings come along as targets of
# their own (VyxTesHLRUtilities::VyxMathematics, ::VyxSysMultiThreading,
# ::VyxTechTools). Test-support headers and test-only variants of the module are
# never installed.

include_guard(GLOBAL)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT VYXHLR_INSTALL)
  return()
endif()

set(VYXHLR_INSTALLED_TARGETS VyxTesHLRUtilities VyxMathematics VyxSysMultiThreading VyxTechTools)
# The targets' INSTALL_INTERFACE include folders name these two.
set(VYXHLR_INSTALL_INCLUDEDIR include/VyxTesHLRUtilities)
set(VYXHLR_INSTALL_PLATFORM_INCLUDEDIR ${VYXHLR_INSTALL_INCLUDEDIR}/platform)
set(VYXHLR_INSTALL_PACKAGEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VyxTesHLRUtilities)

# Installed modules find one another beside themselves, wherever the prefix is.
if(NOT WIN32 AND NOT APPLE)
  set_target_properties(${VYXHLR_INSTALLED_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# What is installed is debuggable: optimised builds of the modules carry debug
# information too (-g changes no generated code), so that a debugger sees the
# classes whose full description the compiler emits only inside the module
# (those with virtual functions, beside their key function). At install time
# it moves into <module>.debug beside each module (VyxHLRSplitDebugInfo.cmake).
set(VYXHLR_SPLIT_DEBUG_INFO OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC AND NOT APPLE)
  # The shared module is made of the objects of VyxHLRModuleObjects.
  foreach(target ${VYXHLR_INSTALLED_TARGETS} VyxHLRModuleObjects)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-g>)
  endforeach()
  # The module's debug information also describes in full the sibling classes
  # it builds on (VyxThreads, the lockable thread's base), which the compiler
  # would otherwise leave to the sibling's module: the ABI check (tests/abi)
  # then traces a change of the lockable thread's size to its base class.
  target_compile_options(VyxHLRModuleObjects PRIVATE
    $<$<CONFIG:Release,MinSizeRel>:$<IF:$<CXX_COMPILER_ID:GNU>,-femit-class-debug-always,-fstandalone-debug>>)
  if(CMAKE_OBJCOPY AND CMAKE_STRIP AND CMAKE_OBJDUMP)
    set(VYXHLR_SPLIT_DEBUG_INFO ON)
  else()
    message(WARNING "No objcopy, strip or objdump: the modules install with their debug information")
  endif()
endif()

# The MSVC branch of the same: every build of the modules writes a PDB (also
# optimised ones, whose link keeps its optimisations), and the PDBs are
# installed beside the DLLs, where Visual Studio looks for them. The module's
# PDB carries the natvis views (Vivezozaruda/HLRTools.m).
if(MSVC)
  set_target_properties(${VYXHLR_INSTALLED_TARGETS} VyxHLRModuleObjects PROPERTIES
    MSVC_DEBUG_INFORMATION_FORMAT ProgramDatabase)
  foreach(target ${VYXHLR_INSTALLED_TARGETS})
    target_link_options(${target} PRIVATE
      $<$<CONFIG:Release,MinSizeRel>:/DEBUG /OPT:REF /OPT:ICF>)
    install(FILES $<TARGET_PDB_FILE:${target}>
      DESTINATION ${CMAKE_INSTALL_BINDIR}
      COMPONENT Runtime)
  endforeach()
endif()

install(TARGETS ${VYXHLR_INSTALLED_TARGETS}
  EXPORT VyxTesHLRUtilitiesTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

if(VYXHLR_SPLIT_DEBUG_INFO)
  foreach(target ${VYXHLR_INSTALLED_TARGETS})
    install(CODE "
      set(VYXHLR_SPLIT_MODULE \"${VYXHLR_INSTALL_MODULEDIR}/$<TARGET_FILE_NAME:${target}>\")
      set(VYXHLR_OBJCOPY \"${CMAKE_OBJCOPY}\")
      set(VYXHLR_STRIP \"${CMAKE_STRIP}\")
      set(VYXHLR_OBJDUMP \"${CMAKE_OBJDUMP}\")
      include(\"${CMAKE_CURRENT_LIST_DIR}/VyxHLRSplitDebugInfo.cmake\")"
      COMPONENT Runtime)
  endforeach()
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Vivezozaruda/HLRTools.m/include/
  DESTINATION ${VYXHLR_INSTALL_INCLUDEDIR}
  COMPONENT Development
  FILES_MATCHING PATTERN "*.h")
install(FILES
    ${PROJECT_BINARY_DIR}/Vivezozaruda/HLRTools.m/include/VyxHLRExport.h
    ${PROJECT_BINARY_DIR}/Vivezozaruda/HLRTools.m/include/VyxTesHLRUtilitiesVersion.h
  DESTINATION ${VYXHLR_INSTALL_INCLUDEDIR}
  COMPONENT Development)

foreach(sibling VyxMathematics VyxSysMultiThreading VyxTechTools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${sibling}/include/
    DESTINATION ${VYXHLR_INSTALL_PLATFORM_INCLUDEDIR}
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h")
  install(FILES ${PROJECT_BINARY_DIR}/platform/${sibling}/include/${sibling}Export.h
    DESTINATION ${VYXHLR_INSTALL_PLATFORM_INCLUDEDIR}
    COMPONENT Development)
endforeach()

install(EXPORT VyxTesHLRUtilitiesTargets
  NAMESPACE VyxTesHLRUtilities::
  FILE VyxTesHLRUtilitiesTargets.cmake
  DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR}
  COMPONENT Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/VyxTesHLRUtilitiesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfig.cmake
  INSTALL_DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR})
# A new major version may break binary compatibility: it is a new SOVERSION too.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfig.cmake
    ${PROJECT_BINARY_DIR}/cmake/VyxTesHLRUtilitiesConfigVersion.cmake
  DESTINATION ${VYXHLR_INSTALL_PACKAGEDIR}
  COMPONENT Development)
