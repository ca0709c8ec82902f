// The C runtime's formatted output, as the UCRT's headers define it inline
// over ucrtbase's __stdio_common_* functions: ucrtbase exports those, not
// printf and its companions, and the MinGW-w64 headers used here declare them
// as functions. Semantics are the UCRT's defaults (C99 snprintf: the count
// that would have been written, the buffer always terminated).
#include <cstdarg>
#include <cstddef>
#include <cstdio>

extern "C" {

int vfprintf(FILE* stream, const char* format, va_list arguments) {
  return __stdio_common_vfprintf(0, stream, format, nullptr, arguments);
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = vfprintf(stream, format, arguments);
  va_end(arguments);
  return written;
}

int vprintf(const char* format, va_list arguments) {
  return vfprintf(stdout, format, arguments);
}

int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return written;
}

int vsnprintf(char* buffer, std::size_t size, const char* format, va_list arguments) {
  const int written = __stdio_common_vsprintf(_CRT_INTERNAL_PRINTF_STANDARD_SNPRINTF_BEHAVIOR,
                                              buffer, size, format, nullptr, arguments);
  return written < 0 ? -1 : written;
}

int snprintf(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

}  // extern "C"
