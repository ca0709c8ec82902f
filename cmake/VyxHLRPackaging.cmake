# Release archives, made by CPack: `cpack` in the build tree, or the package
# step of the workflows release and release-windows. One archive per package:
#
#   <build>/VyxTesHLRUtilities-<version>-linux-x86_64.tar.gz      the module (Linux)
#   <build>/VyxTesHLRUtilities-<version>-windows-x86_64.zip       the module (Windows)
#   <build>/VyxHLRStandInPlatform-<version>-<system>.tar.gz|.zip  the stand-in platform,
#                                                                 in a stand-in build
#
# The module's archive holds the components Runtime and Development, laid out
# as `cmake --install` lays out a prefix (VyxHLRInstall.cmake), with the README
# and the changelog in share/doc/VyxTesHLRUtilities. The stand-in platform's
# holds its component (platform/VyxHLRStandInPackage.cmake). Each holds one
# folder of its own name; a .sha256 file lies beside each. Only the top-level
# project packages: a parent project that adds this one as a subdirectory
# keeps its own CPack settings.
#
# With VYXHLR_TEST_RELEASE_PACKAGE the package tests (tests/package) also
# unpack the archives and build and run their client against them; run cpack
# before ctest.

include_guard(GLOBAL)

if(NOT VYXHLR_INSTALL OR NOT VYXHLR_TOP_LEVEL)
  return()
endif()

option(VYXHLR_TEST_RELEASE_PACKAGE
  "Package tests also unpack the CPack archive and build and run a client against it" OFF)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Development)

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" vyxhlr_package_system)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${vyxhlr_package_system})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(vyxhlr_archive_extension .zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(vyxhlr_archive_extension .tar.gz)
endif()
# One archive per group of components, each named after its package.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_ARCHIVE_VYXTESHLRUTILITIES_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(VYXHLR_RELEASE_ARCHIVE
  ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${vyxhlr_archive_extension})
set(VYXHLR_STANDIN_ARCHIVE "")
if(VYXHLR_PLATFORM STREQUAL "STANDIN")
  list(APPEND CPACK_COMPONENTS_ALL VyxHLRStandInPlatform)
  set(vyxhlr_standin_file_name
    VyxHLRStandInPlatform-${PROJECT_VERSION}-${vyxhlr_package_system})
  set(CPACK_ARCHIVE_VYXHLRSTANDINPLATFORM_FILE_NAME ${vyxhlr_standin_file_name})
  set(VYXHLR_STANDIN_ARCHIVE
    ${CPACK_PACKAGE_DIRECTORY}/${vyxhlr_standin_file_name}${vyxhlr_archive_extension})
endif()
# A source archive (`cpack --config CPackSourceConfig.cmake`) leaves out the
# build trees, whose Wine prefixes alone are hundreds of megabytes.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build/" "/\\.cache/" "/__pycache__/")
include(CPack)
cpack_add_component_group(VyxTesHLRUtilities
  DESCRIPTION "The module: headers, library, CMake package, debugger views, README, changelog")
cpack_add_component(Runtime GROUP VyxTesHLRUtilities)
cpack_add_component(Development GROUP VyxTesHLRUtilities)
if(VYXHLR_PLATFORM STREQUAL "STANDIN")
  cpack_add_component_group(VyxHLRStandInPlatform
    DESCRIPTION "Stand-ins of the suite's sibling libraries, for trying the module without it")
  cpack_add_component(VyxHLRStandInPlatform GROUP VyxHLRStandInPlatform)
endif()
