// Compiled at configure time, twice: with VYXHLR_PLACED_ALIGNMENT at the
// alignment a buffer promises it must compile, and beyond
// __STDCPP_DEFAULT_NEW_ALIGNMENT__ it must be refused, by the deleted aligned
// placement form of the arena's header.
#include <cstddef>

#include "VyxHLRMemoryManager.h"

struct alignas(VYXHLR_PLACED_ALIGNMENT) Placed {
  unsigned char bytes[VYXHLR_PLACED_ALIGNMENT];
};

void* Place(VyxHLRMemoryManager& arena) {
  return new (&arena) Placed;
}
