#include "Showcases.h"

bool RunLinkerShowcase(int /*verbosity*/) { return true; }
