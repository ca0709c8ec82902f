/// \file
/// The marker of the module VyxTesHLRUtilities, declared on its own so that
/// its definition compiles without the families; VyxTesHLRUtilities.h includes
/// it with them.
#ifndef VYXHLR_TES_HLR_UTILITIES_MARKER_H
#define VYXHLR_TES_HLR_UTILITIES_MARKER_H

#include "VyxHLRExport.h"

/// Names the module; returns 1 and does nothing else. Exported undecorated.
extern "C" VYXHLR_EXPORT int TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities(void);

#endif
