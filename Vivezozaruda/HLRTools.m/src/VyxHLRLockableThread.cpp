#include "VyxHLRLockableThread.h"

// The trailing 0 is fixed: a lockable thread always closes VyxThreads'
// arguments with it.
VyxHLRLockableThread::VyxHLRLockableThread(const char* name, void* argument, int first, int second)
    : VyxThreads(name, argument, first, second, 0) {}

VyxHLRLockableThread::VyxHLRLockableThread(const VyxHLRLockableThread& other) : VyxThreads(other) {}

VyxHLRLockableThread& VyxHLRLockableThread::operator=(const VyxHLRLockableThread& other) {
  VyxThreads::operator=(other);
  return *this;
}

VyxHLRLockableThread::~VyxHLRLockableThread() = default;

void VyxHLRLockableThread::Lock() {}

void VyxHLRLockableThread::Unlock() {}

int VyxHLRLockableThread::IsThreadLockable(VyxThreads* /*thread*/) {
  return 0;
}
