// The model of the module (VyxHLRModel.h) as the harnesses include it: like
// the rest of their checks it carries no coverage instrumentation, whether the
// compiler inlines its functions into a harness's own (VYX_FUZZ_NO_COVERAGE)
// helpers or keeps them out of line. The headers it includes come first, so
// that none of the module's or the standard library's functions is affected.
#ifndef VYXHLR_FUZZ_MODEL_H
#define VYXHLR_FUZZ_MODEL_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

#include "VyxError.h"
#include "VyxHLRFuzzSupport.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRObjectLinker.h"

#pragma clang attribute push(VYX_FUZZ_NO_COVERAGE, apply_to = function)
#include "VyxHLRModel.h"
#pragma clang attribute pop

#endif
