/// \file
/// VyxHLRLockableThread: a VyxThreads of the thread library with class-wide
/// locking hooks that are inert.
#ifndef VYXHLR_LOCKABLE_THREAD_H
#define VYXHLR_LOCKABLE_THREAD_H

#include "VyxHLRExport.h"
#include "VyxThreads.h"
// NOLINTBEGIN(cppcoreguidelines-virtual-class-destructor): the destructor is VyxThreads' kind

/// The thread class for client modules: the thread library's VyxThreads, with
/// class-wide locking hooks that are inert.
///
/// Adds no data and overrides nothing: a lockable thread behaves exactly as a
/// VyxThreads built from the same arguments. The constructor hands its four
/// arguments to VyxThreads unchanged, followed by 0. Lock and Unlock give no
/// mutual exclusion, never block and need not be paired; IsThreadLockable
/// answers 0 for every thread. The destructor is not virtual (as VyxThreads').
///
/// Refused memory: the class raises nothing of its own and catches nothing;
/// each operation passes on exactly what VyxThreads does when the thread
/// library has no memory. Only construction, copy construction and Begin can
/// need memory there. With the stand-in thread library nothing is thrown:
///  - construction and copy construction, when VyxThreads cannot allocate its
///    state: the object is made without it and stays, for its whole life, an
///    idle thread that was never begun. SetFunction, Begin and Run give -1;
///    IsRunning, GetStatus, GetThreadId and GetThreadReturnCode give 0; Join,
///    End, Kill and EmitTrace do nothing; assigning to it changes nothing. A
///    copy made of it later has a state of its own and no function;
///  - Begin, when the thread cannot be created: -1, nothing runs, the status is
///    0 (idle), the return code 0 and the id the previous run's (0 if none).
///    The object stays usable: a later Begin starts once memory is back;
///  - copy assignment and every other operation allocate nothing.
/// Another thread library may answer otherwise: whatever it throws (say
/// std::bad_alloc, not a VyxError) leaves these operations unchanged.
class VYXHLR_EXPORT VyxHLRLockableThread : public VyxThreads {
public:
  /// \name Construction, copying and destruction
  ///@{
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
  ///@}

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
