// Stand-in for the geometry kernel's debug-settings class.
//
// In normal use the settings are the process environment: _stringGetEnv(name)
// gives the environment's own text, neither copied nor freed (built by
// Microsoft's compiler, a copy that the kernel keeps until the variable
// changes, as that compiler deprecates getenv). The kernel is in
// debug mode when the environment variable VYXMATH_DEBUG is set and non-empty;
// GetDebugOnly then gives the kernel's debug object, otherwise null.
// _OnceForGetEnv starts at 0. The test-support surface can override all three.
//
// The members are not public: the library's debug readers reach them as the
// friend VyxHLRDebugSettingsAccess.
#ifndef VYX_MATHEMATICS_VYX_MATH_DEBUG_H
#define VYX_MATHEMATICS_VYX_MATH_DEBUG_H

#include "VyxMathematicsExport.h"

class VYXMATHEMATICS_EXPORT VyxMathDebug {
protected:
  static VyxMathDebug* GetDebugOnly();

private:
  // Non-zero: settings are readable without asking GetDebugOnly.
  static short _OnceForGetEnv;
  static const char* _stringGetEnv(const char* name);

  friend class VyxHLRDebugSettingsAccess;
  friend class VyxMathDebugTestAccess;
};

#endif
