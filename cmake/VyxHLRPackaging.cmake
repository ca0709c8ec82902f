# Release archives of the install tree, made by CPack: `cpack` in the build
# tree, or the package step of the workflows release and release-windows.
#
#   <build>/VyxTesHLRUtilities-<version>-linux-x86_64.tar.gz     Linux
#   <build>/VyxTesHLRUtilities-<version>-windows-x86_64.zip      Windows
#
# An archive holds one folder of the same name, laid out as `cmake --install`
# lays out a prefix (VyxHLRInstall.cmake), with the README and the changelog in
# share/doc/VyxTesHLRUtilities; a .sha256 file lies beside it. Only the
# top-level project packages: a parent project that adds this one as a
# subdirectory keeps its own CPack settings.
#
# With VYXHLR_TEST_RELEASE_PACKAGE the package tests (tests/package) also
# unpack the archive and build and run their client against it; run cpack
# before ctest.

include_guard(GLOBAL)

if(NOT VYXHLR_INSTALL OR NOT VYXHLR_TOP_LEVEL)
  return()
endif()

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
  set(VYXHLR_RELEASE_ARCHIVE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(VYXHLR_RELEASE_ARCHIVE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
endif()
# A source archive (`cpack --config CPackSourceConfig.cmake`) leaves out the
# build trees, whose Wine prefixes alone are hundreds of megabytes.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build/" "/\\.cache/" "/__pycache__/")
include(CPack)
