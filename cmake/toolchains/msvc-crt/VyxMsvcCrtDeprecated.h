// The C runtime functions that Microsoft's UCRT headers mark deprecated
// (cl.exe's warning C4996, an error under /WX), marked so here too. Forced
// into every C++ source of a build under the MSVC ABI whose C headers mark
// nothing (MinGW-w64's, which clang-cl reads on Linux: cmake/VyxHLRBuildFlags.cmake),
// so that a use cl.exe would refuse is refused the same way, as
// -Wdeprecated-declarations under the project's /WX.
//
// Only C headers are read here, and each function is redeclared with the mark
// after them: the C++ headers' later `using ::getenv;` and the like then name
// the marked declaration, and std::getenv is refused as ::getenv is. MinGW-w64
// defines a few of them inline in its headers (localtime, gmtime, ctime); a
// definition takes the mark only from a declaration ahead of it, made first,
// on <corecrt.h>'s time_t alone. MinGW-w64's own switch for such marks
// (__MINGW_MSVC_COMPAT_WARNINGS) is not used: it also marks memcpy, which
// cl.exe accepts.
//
// As under cl.exe, _CRT_SECURE_NO_WARNINGS lifts the marks of the functions it
// calls unsafe, and _CRT_NONSTDC_NO_DEPRECATE (or _CRT_NONSTDC_NO_WARNINGS)
// those of the POSIX names.
#ifndef VYX_MSVC_CRT_DEPRECATED_H
#define VYX_MSVC_CRT_DEPRECATED_H

#ifdef __cplusplus

#define VYX_MSVC_CRT_UNSAFE(replacement)                                                    \
  __attribute__((                                                                           \
      __deprecated__("This function or variable may be unsafe. Consider using " replacement \
                     " instead. To disable this warning, use "                              \
                     "_CRT_SECURE_NO_WARNINGS.")))
#define VYX_MSVC_CRT_POSIX_NAME(name)                                            \
  __attribute__((                                                                \
      __deprecated__("The POSIX name for this item is deprecated. Instead, use " \
                     "the ISO C and C++ conformant name: " name ".")))

#ifndef _CRT_SECURE_NO_WARNINGS
#include <corecrt.h>
struct tm;
VYX_MSVC_CRT_UNSAFE("localtime_s") static __inline struct tm* __cdecl localtime(const time_t* time);
VYX_MSVC_CRT_UNSAFE("gmtime_s") static __inline struct tm* __cdecl gmtime(const time_t* time);
VYX_MSVC_CRT_UNSAFE("ctime_s") static __inline char* __cdecl ctime(const time_t* time);
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

extern "C" {

#ifndef _CRT_SECURE_NO_WARNINGS
VYX_MSVC_CRT_UNSAFE("_dupenv_s") char* __cdecl getenv(const char* name);
VYX_MSVC_CRT_UNSAFE("strcpy_s") char* __cdecl strcpy(char* target, const char* source);
VYX_MSVC_CRT_UNSAFE("strncpy_s")
char* __cdecl strncpy(char* target, const char* source, size_t count);
VYX_MSVC_CRT_UNSAFE("strcat_s") char* __cdecl strcat(char* target, const char* source);
VYX_MSVC_CRT_UNSAFE("strncat_s")
char* __cdecl strncat(char* target, const char* source, size_t count);
VYX_MSVC_CRT_UNSAFE("strtok_s") char* __cdecl strtok(char* text, const char* separators);
VYX_MSVC_CRT_UNSAFE("strerror_s") char* __cdecl strerror(int error);
VYX_MSVC_CRT_UNSAFE("wcscpy_s") wchar_t* __cdecl wcscpy(wchar_t* target, const wchar_t* source);
VYX_MSVC_CRT_UNSAFE("wcscat_s") wchar_t* __cdecl wcscat(wchar_t* target, const wchar_t* source);
VYX_MSVC_CRT_UNSAFE("mbstowcs_s")
size_t __cdecl mbstowcs(wchar_t* target, const char* source, size_t count);
VYX_MSVC_CRT_UNSAFE("wcstombs_s")
size_t __cdecl wcstombs(char* target, const wchar_t* source, size_t count);
VYX_MSVC_CRT_UNSAFE("sprintf_s") int __cdecl sprintf(char* target, const char* format, ...);
VYX_MSVC_CRT_UNSAFE("vsprintf_s")
int __cdecl vsprintf(char* target, const char* format, va_list arguments);
VYX_MSVC_CRT_UNSAFE("scanf_s") int __cdecl scanf(const char* format, ...);
VYX_MSVC_CRT_UNSAFE("sscanf_s") int __cdecl sscanf(const char* source, const char* format, ...);
VYX_MSVC_CRT_UNSAFE("fscanf_s") int __cdecl fscanf(FILE* file, const char* format, ...);
VYX_MSVC_CRT_UNSAFE("fopen_s") FILE* __cdecl fopen(const char* path, const char* mode);
VYX_MSVC_CRT_UNSAFE("freopen_s")
FILE* __cdecl freopen(const char* path, const char* mode, FILE* file);
VYX_MSVC_CRT_UNSAFE("tmpnam_s") char* __cdecl tmpnam(char* path);
VYX_MSVC_CRT_UNSAFE("asctime_s") char* __cdecl asctime(const struct tm* time);
#endif

#if !defined(_CRT_NONSTDC_NO_DEPRECATE) && !defined(_CRT_NONSTDC_NO_WARNINGS)
VYX_MSVC_CRT_POSIX_NAME("_strdup") char* __cdecl strdup(const char* text);
VYX_MSVC_CRT_POSIX_NAME("_stricmp") int __cdecl stricmp(const char* left, const char* right);
VYX_MSVC_CRT_POSIX_NAME("_strnicmp")
int __cdecl strnicmp(const char* left, const char* right, size_t count);
VYX_MSVC_CRT_POSIX_NAME("_fileno") int __cdecl fileno(FILE* file);
VYX_MSVC_CRT_POSIX_NAME("_putenv") int __cdecl putenv(const char* assignment);
#endif
}

#undef VYX_MSVC_CRT_POSIX_NAME
#undef VYX_MSVC_CRT_UNSAFE

#endif  // __cplusplus

#endif
