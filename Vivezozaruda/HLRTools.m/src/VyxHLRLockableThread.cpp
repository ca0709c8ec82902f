#include "VyxHLRLockableThread.h"

// The trailing 0 is fixed: a lockable thread always closes VyxThreads'
// arguments with it.
VyxHLRLockableThread::VyxHLRLockableThread(const char* name, void* argument, int first, int second)
    : VyxThreads(name, argument, first, second, 0) {}

// Exported, so defined here: each is VyxThreads' own and nothing more (the
// class adds no data).
VyxHLRLockableThread::VyxHLRLockableThread(const VyxHLRLockableThread& other) = default;

VyxHLRLockableThread& VyxHLRLockableThread::operator=(const VyxHLRLockableThread& other) = default;

VyxHLRLockableThread::~VyxHLRLockableThread() = default;

void VyxHLRLockableThread::Lock() {}

void VyxHLRLockableThread::Unlock() {}

int VyxHLRLockableThread::IsThreadLockable(VyxThreads* /*thread*/) {
  return 0;
}
