/// \file
/// Readers of named debug settings, answered only while the geometry kernel is
/// in debug mode.
///
/// The kernel is in debug mode when VyxMathDebug::_OnceForGetEnv is non-zero or,
/// failing that, when VyxMathDebug::GetDebugOnly() gives an object (it is not
/// asked when the flag is set). Nothing is cached: every call asks the kernel
/// again. No errors are reported.
#ifndef VYXHLR_DEBUG_H
#define VYXHLR_DEBUG_H

#include "VyxHLRExport.h"

/// The setting as an int, read as atoi reads it (white space, one sign, digits;
/// no digit gives 0); a value beyond the int range gives the nearest int limit.
/// `fallback` when not in debug mode or when the setting is missing.
VYXHLR_EXPORT int VyxHLRDebugInit(const char* name, int fallback);

/// The kernel's own text of the setting (neither copied nor owned by the
/// caller), or null when not in debug mode or when the setting is missing.
VYXHLR_EXPORT const char* VyxHLRDebugGetString(const char* name);

#endif
