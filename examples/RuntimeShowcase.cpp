#include "Showcases.h"

bool RunRuntimeShowcase(int /*verbosity*/) { return true; }
