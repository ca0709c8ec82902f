# The generated export headers of an MSVC-ABI build, as cl.exe reads them
# where they are installed: each macro of GenerateExportHeader defined with
# Microsoft's forms alone (__declspec(dllexport), __declspec(dllimport),
# __declspec(deprecated)), no GNU attribute, which cl.exe does not know.
#
#   cmake -DHEADERS=<header>;... -P VyxHLRMsvcExportHeaders.cmake
cmake_minimum_required(VERSION 3.25)
foreach(header IN LISTS HEADERS)
  file(STRINGS ${header} definitions REGEX "^#[ \t]*define[ \t]")
  set(forms "")
  foreach(definition IN LISTS definitions)
    if(definition MATCHES "__attribute__")
      message(SEND_ERROR "${header}: a GNU attribute, unknown to cl.exe: ${definition}")
    endif()
    string(REGEX MATCHALL "__declspec\\([a-z]+\\)" used "${definition}")
    list(APPEND forms ${used})
  endforeach()
  foreach(form "__declspec(dllexport)" "__declspec(dllimport)" "__declspec(deprecated)")
    if(NOT form IN_LIST forms)
      message(SEND_ERROR "${header}: no macro defined as ${form}")
    endif()
  endforeach()
  message(STATUS "${header}: Microsoft's forms only")
endforeach()
