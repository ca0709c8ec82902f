// The arena's class-wide pool handle, which only the kernel sets, read for
// tests. The arena names this type as its friend.
#ifndef VYXHLR_TESTS_MEMORY_MANAGER_TEST_ACCESS_H
#define VYXHLR_TESTS_MEMORY_MANAGER_TEST_ACCESS_H

#include "VyxHLRMemoryManager.h"

class VyxHLRMemoryManagerTestAccess {
public:
  static VyxQelNewMetaBloc* Pool() { return VyxHLRMemoryManager::_Pool; }
};

#endif
