// VyxHLRLockableThread: a VyxThreads of the thread library with class-wide
// locking hooks that are inert.
#ifndef VYXHLR_LOCKABLE_THREAD_H
#define VYXHLR_LOCKABLE_THREAD_H

#include "VyxHLRExport.h"
#include "VyxThreads.h"
// NOLINTBEGIN(cppcoreguidelines-virtual-class-destructor): the destructor is VyxThreads' kind

// Adds no data and overrides nothing: a lockable thread behaves exactly as a
// VyxThreads built from the same arguments. The constructor hands its four
// arguments to VyxThreads unchanged, followed by 0. Lock and Unlock give no
// mutual exclusion, never block and need not be paired; IsThreadLockable
// answers 0 for every thread. The destructor is not virtual (as VyxThreads').
class VYXHLR_EXPORT VyxHLRLockableThread : public VyxThreads {
public:
  // Not explicit, as clients declare it: `VyxHLRLockableThread worker = {};`.
  VyxHLRLockableThread(const char* name = nullptr, void* argument = nullptr, int first = -1,
                       int second = 0);
  VyxHLRLockableThread(const VyxHLRLockableThread& other);
  VyxHLRLockableThread& operator=(const VyxHLRLockableThread& other);
  ~VyxHLRLockableThread();

  static void Lock();
  static void Unlock();
  static int IsThreadLockable(VyxThreads* thread);
};
// NOLINTEND(cppcoreguidelines-virtual-class-destructor)

#endif
