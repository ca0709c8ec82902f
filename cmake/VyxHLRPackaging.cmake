# Release archives, made by CPack: the package steps of the workflows release
# and release-windows, or in the build tree `cpack` (the module) and
# `cpack --config CPackStandInConfig.cmake` (the stand-in platform):
#
#   <build>/VyxTesHLRUtilities-<version>-linux-x86_64.tar.gz      the module (Linux)
#   <build>/VyxTesHLRUtilities-<version>-windows-x86_64.zip       the module (Windows)
#   <build>/VyxHLRStandInPlatform-<version>-<system>.tar.gz|.zip  the stand-in platform,
#                                                                 from a stand-in build
#
# The module's archive holds what `cmake --install` installs (VyxHLRInstall.cmake),
# with the README, the changelog, docs/ and debug/README.md in
# share/doc/VyxTesHLRUtilities; the
# stand-in platform's holds its component alone (platform/VyxHLRStandInPackage.cmake).
# Each holds one folder of its own name, laid out as an installed prefix; a
# .sha256 file lies beside each. Only the top-level project packages: a parent
# project that adds this one as a subdirectory keeps its own CPack settings.
# The MSVC-ABI build on Linux is no release: cpack refuses it (below).
#
# With VYXHLR_TEST_RELEASE_PACKAGE the package tests (tests/package) also
# unpack the archives and build and run their client against them; run both
# cpack configs before ctest.

include_guard(GLOBAL)

if(NOT VYXHLR_INSTALL OR NOT VYXHLR_TOP_LEVEL)
  return()
endif()

# The README with the documents it links to, laid out as in the source tree, so
# that its links work where it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  COMPONENT Development
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/debug/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/debug
  COMPONENT Development)
# Links to files of the source tree alone become text that names them.
install(CODE "
  set(VYXHLR_DOC_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/VyxHLRInstalledDocs.cmake\")"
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
set(VYXHLR_RELEASE_ARCHIVE
  ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${vyxhlr_archive_extension})
# A source archive (`cpack --config CPackSourceConfig.cmake`) leaves out the
# build trees, whose Wine prefixes alone are hundreds of megabytes.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build/" "/\\.cache/" "/__pycache__/")
if(VYXHLR_MSVC_RUNTIME_STANDIN)
  # The MSVC-ABI build on Linux links the project's stand-in of the MSVC
  # runtime into every module: its install serves clients built with its
  # toolchain file here (docs/windows.md), and is not a release. `cpack`
  # refuses it, naming the release to use instead; the source archive stays.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackRefusal.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
# Written by cmake/VyxHLRPackaging.cmake: the MSVC-ABI build is not a release.
if(NOT CPACK_PACKAGE_FILE_NAME MATCHES "-source$")
  message(FATAL_ERROR "@PROJECT_BINARY_DIR@ is the MSVC-ABI build on Linux (clang-cl with "
    "the project's stand-in of the MSVC runtime, cmake/toolchains/x86_64-pc-windows-msvc-clang.cmake): "
    "it checks the interface as an MSVC client sees it and is not a release, so cpack "
    "makes no archive of it. Its install (cmake --install) serves clients built with "
    "its toolchain file (docs/windows.md). A release for Microsoft's compiler is built "
    "with Visual Studio (docs/windows.md); the Windows release archive is the MinGW-w64 "
    "build's (workflow release-windows).")
endif()
]=])
endif()
include(CPack)

# The stand-in platform's archive, from a CPack config of its own that installs
# only its component: `cpack --config CPackStandInConfig.cmake`.
set(VYXHLR_STANDIN_ARCHIVE "")
if(VYXHLR_PLATFORM STREQUAL "STANDIN")
  set(vyxhlr_standin_file_name VyxHLRStandInPlatform-${PROJECT_VERSION}-${vyxhlr_package_system})
  set(VYXHLR_STANDIN_ARCHIVE
    ${CPACK_PACKAGE_DIRECTORY}/${vyxhlr_standin_file_name}${vyxhlr_archive_extension})
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackStandInConfig.cmake @ONLY CONTENT [=[
# CPack config of the stand-in platform VyxHLRStandInPlatform, written by
# cmake/VyxHLRPackaging.cmake: the module's settings, but for what it packs.
include("@CPACK_OUTPUT_CONFIG_FILE@")
set(CPACK_PACKAGE_NAME "VyxHLRStandInPlatform")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Stand-ins of the suite's sibling libraries, for trying VyxTesHLRUtilities without the suite")
set(CPACK_PACKAGE_FILE_NAME "@vyxhlr_standin_file_name@")
set(CPACK_INSTALL_CMAKE_PROJECTS "@PROJECT_BINARY_DIR@;@PROJECT_NAME@;VyxHLRStandInPlatform;/")
]=])
endif()
