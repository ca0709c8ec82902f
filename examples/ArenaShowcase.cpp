#include "Showcases.h"

bool RunArenaShowcase(int /*verbosity*/) { return true; }
