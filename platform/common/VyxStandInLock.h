// The one lock a stand-in needs, on the system's own primitive: a slim
// reader/writer lock on Windows, a pthread mutex elsewhere. Constant-initialised,
// so a lock at namespace scope exists before any code of the module runs (no
// constructor at load, none of the runtime's lazily made objects), and taking
// it allocates nothing: it holds when memory has run out.
//
// Internal to the stand-ins; never installed.
#ifndef VYX_STAND_IN_LOCK_H
#define VYX_STAND_IN_LOCK_H

#include "VyxStandInSystem.h"

// For static storage only: it is never destroyed.
class VyxStandInLock {
public:
  constexpr VyxStandInLock() = default;
  VyxStandInLock(const VyxStandInLock&) = delete;
  VyxStandInLock& operator=(const VyxStandInLock&) = delete;
  ~VyxStandInLock() = default;

#ifdef _WIN32
  void Acquire() {
    AcquireSRWLockExclusive(&_Lock);
  }
  void Release() {
    ReleaseSRWLockExclusive(&_Lock);
  }
#else
  void Acquire() {
    pthread_mutex_lock(&_Lock);
  }
  void Release() {
    pthread_mutex_unlock(&_Lock);
  }
#endif

private:
#ifdef _WIN32
  SRWLOCK _Lock = SRWLOCK_INIT;  // the system's slim lock, all zero when free
#else
  pthread_mutex_t _Lock = PTHREAD_MUTEX_INITIALIZER;  // a default mutex, as a static
#endif
};

// Holds `lock` for its scope.
class VyxStandInGuard {
public:
  explicit VyxStandInGuard(VyxStandInLock& lock) : _Lock(lock) { _Lock.Acquire(); }
  VyxStandInGuard(const VyxStandInGuard&) = delete;
  VyxStandInGuard& operator=(const VyxStandInGuard&) = delete;
  ~VyxStandInGuard() { _Lock.Release(); }

private:
  VyxStandInLock& _Lock;  // held from construction to destruction
};

#endif
