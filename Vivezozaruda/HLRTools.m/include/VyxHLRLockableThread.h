/// \file
/// VyxHLRLockableThread: a VyxThreads of the thread library with class-wide
/// locking hooks that are inert.
#ifndef VYXHLR_LOCKABLE_THREAD_H
#define VYXHLR_LOCKABLE_THREAD_H

#include "VyxHLRExport.h"
#include "VyxThreads.h"
// NOLINTBEGIN(cppcoreguidelines-virtual-class-destructor): the destructor is VyxThreads' kind

/// Adds no data and overrides nothing: a lockable thread behaves exactly as a
/// VyxThreads built from the same arguments. The constructor hands its four
/// arguments to VyxThreads unchanged, followed by 0. Lock and Unlock give no
/// mutual exclusion, never block and need not be paired; IsThreadLockable
/// answers 0 for every thread. The destructor is not virtual (as VyxThreads').
class VYXHLR_EXPORT VyxHLRLockableThread : public VyxThreads {
public:
  /// A VyxThreads of `name`, `argument`, `first`, `second` and 0. Not explicit,
  /// as clients declare it: `VyxHLRLockableThread worker = {};`.
  VyxHLRLockableThread(const char* name = nullptr, void* argument = nullptr, int first = -1,
                       int second = 0);
  /// Copies as VyxThreads' copy constructor does: a copy starts idle.
  VyxHLRLockableThread(const VyxHLRLockableThread& other);
  /// Assigns as VyxThreads' assignment does: this object keeps its own thread.
  VyxHLRLockableThread& operator=(const VyxHLRLockableThread& other);
  /// Destroys as VyxThreads' destructor does.
  ~VyxHLRLockableThread();

  /// Inert: no mutual exclusion, never blocks, need not be paired.
  ///@{
  static void Lock();
  static void Unlock();
  ///@}
  /// 0, for every thread.
  static int IsThreadLockable(VyxThreads* thread);
};
// NOLINTEND(cppcoreguidelines-virtual-class-destructor)

#endif
