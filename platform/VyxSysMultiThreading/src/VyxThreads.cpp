// Placeholder: implemented with the thread stand-in.
#include "VyxThreads.h"
