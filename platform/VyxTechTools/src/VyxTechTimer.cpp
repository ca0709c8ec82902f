// Placeholder: implemented with the timer stand-in.
#include "VyxTechTimer.h"
