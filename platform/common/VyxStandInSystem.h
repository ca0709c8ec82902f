// The operating system's interface for the stand-ins: Win32 on Windows (the
// lean header, without its min and max macros), pthreads elsewhere.
//
// Internal to the stand-ins; never installed.
#ifndef VYX_STAND_IN_SYSTEM_H
#define VYX_STAND_IN_SYSTEM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <cstring>

// Lets another thread run before the caller tries again.
inline void VyxStandInYield() {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

// Writes `text` to the standard error, straight to the system: no stream, no
// buffer, nothing allocated. For a stand-in's last word before it aborts.
inline void VyxStandInWriteError(const char* text) {
  const std::size_t length = std::strlen(text);
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
#else
  // Nothing is left to do if this write fails too.
  const ssize_t written = write(2, text, length);
  static_cast<void>(written);
#endif
}

#endif
