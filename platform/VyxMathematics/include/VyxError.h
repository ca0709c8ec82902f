/// \file
/// Stand-in for the geometry kernel's error object and the out-of-memory road.
///
/// The road is three calls: VyxQelNoMoreMemoryError(amount) makes the error,
/// VyxQelThrowFunction(error, nullptr, 0) hands back the error to raise, and
/// error->Raise(file, line, 0) throws it as a C++ exception carrying the amount,
/// the file and the line. Raise never returns.
///
/// The error that VyxQelNoMoreMemoryError hands out lives in a fixed pool of
/// the kernel's static storage until it is raised: making and raising it
/// allocates nothing, on any thread and also on a thread's first raise, so the
/// road works when memory has run out. What is thrown is a copy of it, caught
/// as `const VyxError&`; the exception object itself is the C++ runtime's.
///
/// The limit: 256 errors made and not yet raised at once. Raise gives an
/// error's slot back, so a program that raises what it makes never meets it,
/// however many raises it makes and on however many threads. With all 256
/// taken, VyxQelNoMoreMemoryError waits a bounded while for a raise in flight
/// to give one back (10,000 searches of the pool, a yield between each); when
/// none comes, it writes "VyxMathematics (stand-in): VyxQelNoMoreMemoryError:
/// 256 errors made and not raised, no slot for another; aborting" to the
/// standard error and aborts the process. It never hands out an error twice
/// and never waits without end.
#ifndef VYX_MATHEMATICS_VYX_ERROR_H
#define VYX_MATHEMATICS_VYX_ERROR_H

#include <cstdint>

#include "VyxMathematicsExport.h"

/// The kernel's error object. It derives from no standard exception class:
/// `catch (const std::exception&)` does not catch it.
class VYXMATHEMATICS_EXPORT VyxError {
public:
  /// An error for `amount`, not yet raised: no file, line 0.
  explicit VyxError(std::uint64_t amount = 0) noexcept;
  /// Copies the amount, the file and the line.
  VyxError(const VyxError&) noexcept = default;
  /// Copies the amount, the file and the line.
  VyxError& operator=(const VyxError&) noexcept = default;
  virtual ~VyxError();

  /// Throws a copy of this error that names the raising source file and line.
  /// `flag` is passed on by callers as 0 and kept for the record.
  [[noreturn]] virtual void Raise(const char* file, int line, int flag);

  /// What could not be allocated, in the failing allocation's units.
  std::uint64_t GetAmount() const noexcept { return _Amount; }
  /// Null until the error has been raised.
  const char* GetFile() const noexcept { return _File; }
  /// The raising line; 0 until the error has been raised.
  int GetLine() const noexcept { return _Line; }

private:
  std::uint64_t _Amount;  // what could not be allocated, in the failing allocation's units
  const char* _File;      // raising source file; static text of the raiser
  int _Line;              // raising line
};

/// Makes the out-of-memory error for `amount`. Past the limit above (256
/// made and not raised) it aborts the process.
VYXMATHEMATICS_EXPORT VyxError* VyxQelNoMoreMemoryError(std::uint64_t amount);

/// Hands back the error to raise; the kernel's hook for its own bookkeeping.
VYXMATHEMATICS_EXPORT VyxError* VyxQelThrowFunction(VyxError* error, const char* file, int line);

/// The null report: a needed pointer was null. Returns normally.
VYXMATHEMATICS_EXPORT void VyxQelnull(const char* file, int line);

#endif
