// Whether this build of a stand-in carries its test seam: test builds define
// VYX_STANDIN_TEST_SEAM=1, the shipped modules do not. Each stand-in's hook
// header names its hooks' calls under `if constexpr` on this constant.
//
// Internal to the stand-ins; never installed.
#ifndef VYX_STAND_IN_SEAM_BUILT_H
#define VYX_STAND_IN_SEAM_BUILT_H

#if defined(VYX_STANDIN_TEST_SEAM) && VYX_STANDIN_TEST_SEAM
inline constexpr bool vyxStandInSeamBuilt = true;
#else
inline constexpr bool vyxStandInSeamBuilt = false;
#endif

#endif
