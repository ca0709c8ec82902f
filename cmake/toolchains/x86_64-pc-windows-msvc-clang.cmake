# Cross build for 64-bit Windows under the MSVC C++ ABI, on Linux: clang-cl 14
# and lld-link, with libc++'s headers over MinGW-w64's C headers, linked
# against Wine's import libraries of the Universal C runtime (ucrtbase),
# vcruntime140 and kernel32. Programs run under Wine through wine-run.sh.
#
#   cmake -S . -B build/msvc --toolchain cmake/toolchains/x86_64-pc-windows-msvc-clang.cmake
#
# This checks the interface as an MSVC-built client sees it (decorated names,
# layouts, virtual tables, exceptions across the DLLs); it is not a release.
# No C++ runtime library for this ABI exists here: code built with it may use
# the C runtime, Win32 and header-only parts of the C++ library, but not
# std::mutex, std::thread, std::chrono's clocks, std::string, the containers,
# streams or the standard exceptions. The few pieces that the missing MSVC
# static runtime would give every module (operator new and delete,
# std::nothrow, _fltused, the type_info virtual table, printf and its
# companions, the /GS cookie and the entries of DLLs and programs) come from
# the project's stand-in of it (tests/support/msvc):
#  - in this project's own build, VYXHLR_MSVC_RUNTIME_STANDIN makes the project
#    link it into each of its DLLs and programs;
#  - the installed copy of this file (<prefix>/share/VyxTesHLRUtilities/
#    toolchains) has it beside it, as msvc-runtime/VyxMsvcRuntime.lib, and
#    links it into every DLL and program of a client project, as MSVC links its
#    default libraries (docs/windows.md):
#
#   cmake -S . -B build -G Ninja
#         --toolchain <prefix>/share/VyxTesHLRUtilities/toolchains/x86_64-pc-windows-msvc-clang.cmake
#         -DCMAKE_PREFIX_PATH="<prefix>;<stand-in prefix>"
#
# A DLL starts at _DllMainCRTStartup, which only chooses its stack cookie; a
# program at VyxMsvcRuntimeEntry, which chooses its cookie, runs the C
# runtime's start-up and its own dynamic initialisers, then main. Code built
# here has no DllMain, and no dynamic initialisers, thread_local variables or
# thread-safe local statics in a DLL.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VYXHLR_LLVM_SUFFIX -14)
set(CMAKE_C_COMPILER clang-cl${VYXHLR_LLVM_SUFFIX})
set(CMAKE_CXX_COMPILER clang-cl${VYXHLR_LLVM_SUFFIX})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link${VYXHLR_LLVM_SUFFIX})
set(CMAKE_AR llvm-lib${VYXHLR_LLVM_SUFFIX})
set(CMAKE_RC_COMPILER llvm-rc${VYXHLR_LLVM_SUFFIX})
set(CMAKE_MT llvm-mt${VYXHLR_LLVM_SUFFIX})

# Where the headers and import libraries are (Debian's libc++-14-dev, mingw-w64
# and libwine-dev).
set(VYXHLR_LIBCXX_INCLUDE /usr/lib/llvm-14/include/c++/v1)
set(VYXHLR_CRT_INCLUDE /usr/x86_64-w64-mingw32/include)
set(VYXHLR_WINE_IMPORT_LIBS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)

# Headers, searched in this order: the MSVC spelling of <iosfwd> (msvc-std/),
# then libc++, then the C runtime's. libc++ names its types in std::__1, so its
# std::ostream would decorate differently from the one an MSVC client passes;
# the interface needs only that one declaration (VyxHLRMemoryManager.h), and no
# code built here uses libc++'s streams.
#
# Each define answers a failure of libc++ over MinGW's headers in this mode:
# MinGW's <wchar.h> needs a GNU version (-fgnuc-version), libc++'s <new> would
# want vcruntime's headers (_LIBCPP_NO_VCRUNTIME) and would import std::nothrow
# (_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS), MinGW's <time.h> wants the UCRT
# (_UCRT), and its inline math functions would become strong definitions in
# every object (__CRT__NO_INLINE).
string(JOIN " " VYXHLR_MSVC_ABI_FLAGS
  "/imsvc \"${CMAKE_CURRENT_LIST_DIR}/msvc-std\""
  "/imsvc ${VYXHLR_LIBCXX_INCLUDE}"
  "/imsvc ${VYXHLR_CRT_INCLUDE}"
  "/clang:-fgnuc-version=4.2.1"
  "-D_UCRT -D__CRT__NO_INLINE -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS")
set(CMAKE_C_FLAGS_INIT "/imsvc ${VYXHLR_CRT_INCLUDE} /clang:-fgnuc-version=4.2.1 -D_UCRT -D__CRT__NO_INLINE")
set(CMAKE_CXX_FLAGS_INIT "${VYXHLR_MSVC_ABI_FLAGS}")

# No default libraries (they are the MSVC runtime's, absent here): Wine's
# import libraries instead, after the runtime stand-in where this file has it
# beside it (its installed copy). The entries are the stand-in's (see the top).
# No manifests: Wine needs none.
set(VYXHLR_MSVC_RUNTIME_LIBRARY ${CMAKE_CURRENT_LIST_DIR}/msvc-runtime/VyxMsvcRuntime.lib)
set(CMAKE_C_STANDARD_LIBRARIES
  "${VYXHLR_WINE_IMPORT_LIBS}/libvcruntime140.a ${VYXHLR_WINE_IMPORT_LIBS}/libucrtbase.a ${VYXHLR_WINE_IMPORT_LIBS}/libkernel32.a")
if(EXISTS ${VYXHLR_MSVC_RUNTIME_LIBRARY})
  string(PREPEND CMAKE_C_STANDARD_LIBRARIES "\"${VYXHLR_MSVC_RUNTIME_LIBRARY}\" ")
endif()
set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:VyxMsvcRuntimeEntry")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:_DllMainCRTStartup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /entry:_DllMainCRTStartup")

# This project links its own build of the runtime stand-in
# (tests/support/msvc) into every DLL and program; CMake's own compiler checks
# link nothing. Its help string is the option's (cmake/VyxHLROptions.cmake).
set(VYXHLR_MSVC_RUNTIME_STANDIN ON CACHE BOOL "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Libraries, headers and packages for the target come from MinGW-w64's C
# headers' root and from the prefixes on CMAKE_PREFIX_PATH (the installed
# module, the stand-in platform's, the suite's), never from the build
# machine's own folders. A prefix outside those roots would be looked for
# under them, so each is a root of its own (as in x86_64-w64-mingw32.cmake).
set(CMAKE_FIND_ROOT_PATH ${VYXHLR_CRT_INCLUDE}/..)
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

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
