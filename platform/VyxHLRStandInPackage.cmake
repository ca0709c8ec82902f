# The stand-in platform VyxHLRStandInPlatform: the seam-free stand-ins of the
# three siblings (VyxHLRStandIn<Name>, platform/CMakeLists.txt), installed as an
# installed platform would be, for trying the module without the suite. It is
# not the suite's: small test doubles with the siblings' names and headers.
#
#   <prefix>/include/<Name>/                 the sibling's public headers and its
#                                            export header
#   <prefix>/lib  (bin for the DLLs)         lib<Name>.so..., its .debug file beside it
#   <prefix>/lib/cmake/<Name>/               a config package of its own, with
#                                            the target <Name>::<Name>
#   <prefix>/share/doc/VyxHLRStandInPlatform/README.md
#
# Only the component VyxHLRStandInPlatform installs it, apart from the module:
#
#   cmake --install <build> --component VyxHLRStandInPlatform --prefix <prefix>
#
# and the release workflows pack it in an archive of its own
# (cmake/VyxHLRPackaging.cmake). A client of the module built here puts that
# prefix on CMAKE_PREFIX_PATH beside the module's; the module's config then
# finds each sibling's config package (cmake/VyxHLRFindSibling.cmake).

include_guard(GLOBAL)

if(NOT VYXHLR_INSTALL)
  return()
endif()

set(VYXHLR_STANDIN_COMPONENT VyxHLRStandInPlatform)

foreach(sibling IN LISTS VYXHLR_SIBLINGS)
  set(standin VyxHLRStandIn${sibling})
  set(includedir ${CMAKE_INSTALL_INCLUDEDIR}/${sibling})

  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${sibling}/include/
    DESTINATION ${includedir}
    COMPONENT ${VYXHLR_STANDIN_COMPONENT} EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "*.h")
  install(FILES ${PROJECT_BINARY_DIR}/platform/${sibling}/include/${sibling}Export.h
    DESTINATION ${includedir}
    COMPONENT ${VYXHLR_STANDIN_COMPONENT} EXCLUDE_FROM_ALL)

  vyxhlr_install_module(${standin} EXPORT ${sibling}Targets
    COMPONENT ${VYXHLR_STANDIN_COMPONENT} DEVELOPMENT ${VYXHLR_STANDIN_COMPONENT}
    EXCLUDE_FROM_ALL)
  set(packagedir ${CMAKE_INSTALL_LIBDIR}/cmake/${sibling})
  install(EXPORT ${sibling}Targets
    NAMESPACE ${sibling}::
    FILE ${sibling}Targets.cmake
    DESTINATION ${packagedir}
    COMPONENT ${VYXHLR_STANDIN_COMPONENT} EXCLUDE_FROM_ALL)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/standin/cmake/${sibling}Config.cmake @ONLY
    CONTENT [=[
# CMake package of the stand-in @sibling@ of the stand-in platform
# VyxHLRStandInPlatform @PROJECT_VERSION@ (a test double, not the suite's):
# the target @sibling@::@sibling@.
include(${CMAKE_CURRENT_LIST_DIR}/@sibling@Targets.cmake)
]=])
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/standin/cmake/${sibling}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
      ${PROJECT_BINARY_DIR}/standin/cmake/${sibling}Config.cmake
      ${PROJECT_BINARY_DIR}/standin/cmake/${sibling}ConfigVersion.cmake
    DESTINATION ${packagedir}
    COMPONENT ${VYXHLR_STANDIN_COMPONENT} EXCLUDE_FROM_ALL)
endforeach()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/VyxHLRStandInPlatform.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/VyxHLRStandInPlatform
  RENAME README.md
  COMPONENT ${VYXHLR_STANDIN_COMPONENT} EXCLUDE_FROM_ALL)
