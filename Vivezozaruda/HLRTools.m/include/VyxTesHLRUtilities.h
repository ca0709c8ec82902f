/// \file
/// The module VyxTesHLRUtilities: its marker and, for convenience, every family
/// of its export surface.
#ifndef VYXHLR_TES_HLR_UTILITIES_H
#define VYXHLR_TES_HLR_UTILITIES_H

#include "VyxHLRDebug.h"
#include "VyxHLRExport.h"
#include "VyxHLRLockableThread.h"
#include "VyxHLRMemoryManager.h"
#include "VyxHLRObjectLinker.h"
#include "VyxTesHLRUtilitiesMarker.h"
#include "VyxTesHLRUtilitiesVersion.h"
#include "VyxTimer.h"

#endif
