# Cross build for 64-bit Windows with MinGW-w64 (posix threads); programs built
# here run under Wine through wine-run.sh, which keeps its prefix in the build
# tree.
#
#   cmake -S . -B build/windows --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake
#
# The release ZIP carries this file and wine-run.sh in
# share/VyxTesHLRUtilities/toolchains, for a client built against the
# unpacked ZIP (docs/windows.md):
#
#   cmake -S . -B build -G Ninja
#         --toolchain <zip>/share/VyxTesHLRUtilities/toolchains/x86_64-w64-mingw32.cmake
#         -DCMAKE_PREFIX_PATH="<zip>;<stand-in zip>"

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYXHLR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYXHLR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYXHLR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VYXHLR_MINGW_TRIPLE}-windres)

# Libraries, headers and packages for the target come from the MinGW sysroot
# and from the prefixes on CMAKE_PREFIX_PATH (an unpacked release ZIP, the
# stand-in platform's, the suite's), never from the build machine's own
# folders. A prefix outside the sysroot would be looked for under it, so each
# is a root of its own; a path inside a root is searched as given.
set(CMAKE_FIND_ROOT_PATH /usr/${VYXHLR_MINGW_TRIPLE})
set(vyxhlr_prefixes ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" vyxhlr_environment_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND vyxhlr_prefixes ${vyxhlr_environment_prefixes})
endif()
foreach(vyxhlr_prefix IN LISTS vyxhlr_prefixes)
  if(IS_ABSOLUTE "${vyxhlr_prefix}")
    list(APPEND CMAKE_FIND_ROOT_PATH "${vyxhlr_prefix}")
  endif()
endforeach()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) is linked into every
# DLL and program, so that each imports only the system's DLLs and the
# project's own, which sit side by side in <build>/bin (the project sets the
# same for any MinGW build; here it also reaches client projects built with
# this file). Exceptions still cross module boundaries: x64 unwinding is the
# system's, and type information is matched by name.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine: the wrapper keeps the prefix in the build tree and Wine's debug output
# off. A platform with its own runner sets CMAKE_CROSSCOMPILING_EMULATOR first.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
