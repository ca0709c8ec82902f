// Stand-in for the geometry kernel's pooled allocation and temporary arrays.
//
// Pooled allocation: vyxqelnew/vyxqeldel take a class-wide pool handle by
// reference. The handle starts null in the calling class; the first vyxqelnew
// that succeeds sets it, once, under the kernel's lock, and later callers that
// share the handle never write it again: threads may allocate at once.
// vyxqelnew never hands back null: when memory runs out it makes the
// out-of-memory raise itself. vyxqeldel leaves alone an address that vyxqelnew
// did not hand out, provided the 16 bytes before it are readable (it reads its
// tag there; the test seam counts such a release as a fault of the caller).
//
// Temporary arrays of doubles: VyxQelTemporaryArrayDoubleNew hands back an
// uninitialised array, or null when it cannot (also when the byte size of the
// count would overflow, or exceed 1 TiB). Each array is given back with the
// count it was asked with. Any thread may call; separate arrays share no lock.
#ifndef VYX_MATHEMATICS_VYX_QEL_MEMORY_H
#define VYX_MATHEMATICS_VYX_QEL_MEMORY_H

#include <cstdint>

#include "VyxMathematicsExport.h"

// The kernel's pool handle; opaque to callers.
struct VyxQelNewMetaBloc;
// A kernel memory context; callers of this library always pass null.
struct VyxQelMemoryContext;

// Name of the kernel's temporary pool.
extern VYXMATHEMATICS_EXPORT const char vyxqelPoolTEMP[];

VYXMATHEMATICS_EXPORT void* vyxqelnew(VyxQelNewMetaBloc*& pool, std::uint64_t size, int kind,
                                      const char* className, const char* poolName,
                                      VyxQelMemoryContext* context);
VYXMATHEMATICS_EXPORT void vyxqeldel(VyxQelNewMetaBloc*& pool, void* memory);

VYXMATHEMATICS_EXPORT double* VyxQelTemporaryArrayDoubleNew(std::uint64_t count,
                                                            VyxQelMemoryContext* context);
VYXMATHEMATICS_EXPORT void VyxQelTemporaryArrayDoubleDel(double* array, std::uint64_t count,
                                                         VyxQelMemoryContext* context);

#endif
