# What binaries a project makes, as far as linking C++ across modules goes:
# the system, the architecture and the C++ ABI of its compiler. The module's
# build records its own in the installed package (VyxTesHLRUtilitiesConfig.cmake),
# and the package compares a client's with it when the client configures:
# modules of two ABIs do not link (decorated names, virtual tables and
# exceptions differ), and a library for another system or architecture does
# not load. Installed beside the package's config, which includes it.
#
#   vyxhlr_target_abi(<prefix>)
#
# sets, in the caller's scope, from the C++ compiler of the current project (or
# its C compiler when it enables no C++; all three empty when it enables
# neither):
#   <prefix>_ABI           MSVC (cl.exe, clang-cl, clang for *-windows-msvc)
#                          or GNU (the Itanium C++ ABI of g++ and clang:
#                          Linux, MinGW-w64)
#   <prefix>_ARCHITECTURE  x86_64, x86, aarch64, arm, or the processor's own
#                          name in lower case
#   <prefix>_SYSTEM        CMAKE_SYSTEM_NAME (Windows, Linux, ...)

include_guard(GLOBAL)

function(vyxhlr_target_abi prefix)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  set(language "")
  if("CXX" IN_LIST languages)
    set(language CXX)
  elseif("C" IN_LIST languages)
    set(language C)
  endif()
  set(abi "")
  set(architecture "")
  set(system "")
  if(language)
    if(CMAKE_${language}_COMPILER_ID STREQUAL "MSVC"
       OR CMAKE_${language}_SIMULATE_ID STREQUAL "MSVC")
      set(abi MSVC)
      # MSVC's own name of the target (x64, X86, ARM64, ARMV7...).
      set(processor "${CMAKE_${language}_COMPILER_ARCHITECTURE_ID}")
    else()
      set(abi GNU)
      set(processor "")
    endif()
    if(NOT processor)
      set(processor "${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    string(TOLOWER "${processor}" processor)
    if(processor MATCHES "^(x64|amd64|x86_64|em64t)$")
      set(architecture x86_64)
    elseif(processor MATCHES "^(x86|i[3-6]86)$")
      set(architecture x86)
    elseif(processor MATCHES "^(arm64|aarch64)$")
      set(architecture aarch64)
    elseif(processor MATCHES "^arm")
      set(architecture arm)
    else()
      set(architecture "${processor}")
    endif()
    # A 32-bit build on a 64-bit processor (g++ -m32).
    if(architecture STREQUAL "x86_64" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(architecture x86)
    endif()
    set(system "${CMAKE_SYSTEM_NAME}")
  endif()
  set(${prefix}_ABI "${abi}" PARENT_SCOPE)
  set(${prefix}_ARCHITECTURE "${architecture}" PARENT_SCOPE)
  set(${prefix}_SYSTEM "${system}" PARENT_SCOPE)
endfunction()
