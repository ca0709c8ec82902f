# The common body of the find modules of the suite's sibling libraries,
# FindVyxMathematics.cmake, FindVyxSysMultiThreading.cmake and
# FindVyxTechTools.cmake. They serve the library's own build against the suite
# (VYXHLR_PLATFORM=SUITE) and are installed with its CMake package, whose
# config finds the siblings through them.
#
# vyxhlr_find_sibling(<Name> HEADERS <header>...)
#
# Makes the imported target <Name>::<Name> and sets <Name>_FOUND. Looked for,
# in this order:
#  1. a config package of the sibling's own (<Name>Config.cmake) that defines
#     <Name>::<Name>: under <Name>_ROOT when one is given, else on the usual
#     search path (CMAKE_PREFIX_PATH, <Name>_DIR);
#  2. its headers and its library: the folder of the HEADERS (include/<Name>
#     or include), the library <Name> (lib), on Windows also its DLL (bin,
#     beside the import library); under <Name>_ROOT when one is given, then
#     on the usual search path. Cache variables <Name>_INCLUDE_DIR,
#     <Name>_LIBRARY and (Windows) <Name>_DLL may name them outright.
# <Name>_ROOT, a CMake or an environment variable, is searched as given, also in
# a cross build, whose toolchain would look for it under its own root.

include_guard(GLOBAL)
include(FindPackageHandleStandardArgs)

macro(vyxhlr_find_sibling _vyxhlr_name)
  cmake_parse_arguments(_vyxhlr "" "" "HEADERS" ${ARGN})
  set(_vyxhlr_roots "")
  foreach(_vyxhlr_root IN ITEMS "${${_vyxhlr_name}_ROOT}" "$ENV{${_vyxhlr_name}_ROOT}")
    if(_vyxhlr_root)
      list(APPEND _vyxhlr_roots "${_vyxhlr_root}")
    endif()
  endforeach()

  # 1. The sibling's own config package.
  if(NOT TARGET ${_vyxhlr_name}::${_vyxhlr_name})
    if(_vyxhlr_roots)
      find_package(${_vyxhlr_name} CONFIG QUIET
        PATHS ${_vyxhlr_roots} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(NOT ${_vyxhlr_name}_FOUND)
      find_package(${_vyxhlr_name} CONFIG QUIET)
    endif()
    if(${_vyxhlr_name}_FOUND AND NOT TARGET ${_vyxhlr_name}::${_vyxhlr_name})
      message(STATUS "${${_vyxhlr_name}_CONFIG} defines no target "
        "${_vyxhlr_name}::${_vyxhlr_name}; looking for the headers and the library instead")
      set(${_vyxhlr_name}_FOUND FALSE)
    endif()
  endif()

  if(TARGET ${_vyxhlr_name}::${_vyxhlr_name} AND ${_vyxhlr_name}_CONFIG)
    find_package_handle_standard_args(${_vyxhlr_name} CONFIG_MODE)
  elseif(TARGET ${_vyxhlr_name}::${_vyxhlr_name})
    # Found before, by this module.
    set(${_vyxhlr_name}_FOUND TRUE)
  else()
    # 2. Headers and library.
    list(GET _vyxhlr_HEADERS 0 _vyxhlr_first_header)
    if(_vyxhlr_roots)
      find_path(${_vyxhlr_name}_INCLUDE_DIR NAMES ${_vyxhlr_first_header}
        PATHS ${_vyxhlr_roots} PATH_SUFFIXES include/${_vyxhlr_name} include
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      find_library(${_vyxhlr_name}_LIBRARY NAMES ${_vyxhlr_name}
        PATHS ${_vyxhlr_roots} PATH_SUFFIXES lib lib64
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    endif()
    find_path(${_vyxhlr_name}_INCLUDE_DIR NAMES ${_vyxhlr_first_header}
      PATH_SUFFIXES ${_vyxhlr_name})
    find_library(${_vyxhlr_name}_LIBRARY NAMES ${_vyxhlr_name})

    set(_vyxhlr_missing "")
    if(${_vyxhlr_name}_INCLUDE_DIR)
      foreach(_vyxhlr_header IN LISTS _vyxhlr_HEADERS)
        if(NOT EXISTS "${${_vyxhlr_name}_INCLUDE_DIR}/${_vyxhlr_header}")
          list(APPEND _vyxhlr_missing ${_vyxhlr_header})
        endif()
      endforeach()
    endif()

    set(_vyxhlr_dll_hint "")
    if(WIN32 AND ${_vyxhlr_name}_LIBRARY)
      # The DLL, for programs to find beside them: in bin beside the import
      # library's lib, or with it.
      get_filename_component(_vyxhlr_libdir "${${_vyxhlr_name}_LIBRARY}" DIRECTORY)
      find_file(${_vyxhlr_name}_DLL NAMES ${_vyxhlr_name}.dll lib${_vyxhlr_name}.dll
        PATHS ${_vyxhlr_libdir}/../bin ${_vyxhlr_libdir} ${_vyxhlr_roots}
        PATH_SUFFIXES bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      if(NOT ${_vyxhlr_name}_DLL)
        set(_vyxhlr_dll_hint "; no ${_vyxhlr_name}.dll beside it (set ${_vyxhlr_name}_DLL)")
      endif()
    endif()

    set(_vyxhlr_reason "")
    if(_vyxhlr_missing)
      set(_vyxhlr_reason "${${_vyxhlr_name}_INCLUDE_DIR} lacks ${_vyxhlr_missing}")
    endif()
    string(CONCAT _vyxhlr_failure
      "found neither its config package ${_vyxhlr_name}Config.cmake (put its prefix on "
      "CMAKE_PREFIX_PATH) nor its headers and library (set ${_vyxhlr_name}_ROOT to the folder "
      "with include/ and lib/${_vyxhlr_dll_hint}) ${_vyxhlr_reason}")
    find_package_handle_standard_args(${_vyxhlr_name}
      REQUIRED_VARS ${_vyxhlr_name}_LIBRARY ${_vyxhlr_name}_INCLUDE_DIR
      REASON_FAILURE_MESSAGE "${_vyxhlr_failure}")
    if(_vyxhlr_missing)
      set(${_vyxhlr_name}_FOUND FALSE)
    endif()
    mark_as_advanced(${_vyxhlr_name}_INCLUDE_DIR ${_vyxhlr_name}_LIBRARY ${_vyxhlr_name}_DLL)

    if(${_vyxhlr_name}_FOUND)
      if(WIN32 AND ${_vyxhlr_name}_DLL)
        add_library(${_vyxhlr_name}::${_vyxhlr_name} SHARED IMPORTED)
        set_target_properties(${_vyxhlr_name}::${_vyxhlr_name} PROPERTIES
          IMPORTED_IMPLIB "${${_vyxhlr_name}_LIBRARY}"
          IMPORTED_LOCATION "${${_vyxhlr_name}_DLL}")
      elseif(NOT WIN32 AND ${_vyxhlr_name}_LIBRARY MATCHES "\\.(so|dylib)(\\.[0-9]+)*$")
        add_library(${_vyxhlr_name}::${_vyxhlr_name} SHARED IMPORTED)
        set_target_properties(${_vyxhlr_name}::${_vyxhlr_name} PROPERTIES
          IMPORTED_LOCATION "${${_vyxhlr_name}_LIBRARY}")
      else()
        add_library(${_vyxhlr_name}::${_vyxhlr_name} UNKNOWN IMPORTED)
        set_target_properties(${_vyxhlr_name}::${_vyxhlr_name} PROPERTIES
          IMPORTED_LOCATION "${${_vyxhlr_name}_LIBRARY}")
      endif()
      set_target_properties(${_vyxhlr_name}::${_vyxhlr_name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${${_vyxhlr_name}_INCLUDE_DIR}")
    endif()
  endif()
endmacro()
