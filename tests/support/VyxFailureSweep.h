// The counter of an allocation-failure sweep: a fixed workload is run once for
// every allocation it makes, with that allocation refused (the 1st, then the
// 2nd, ...) until a run completes without a failure. The workload tells the
// counter, operation by operation, the allocations the model says it makes;
// the refusal is armed just around the operation that holds the refused one,
// so that nothing the test itself allocates is ever refused. A clean run whose
// count of the library's allocations equals the points claimed proves the
// model's list complete.
#ifndef VYXHLR_TESTS_FAILURE_SWEEP_H
#define VYXHLR_TESTS_FAILURE_SWEEP_H

#include <gtest/gtest.h>

#include <cstdint>

#include "VyxHLRModel.h"
#include "VyxKernelFixture.h"
#include "VyxTestAllocator.h"

class VyxFailureSweep {
public:
  // `refusedPoint` from 1; 0, or past the last point, refuses nothing.
  explicit VyxFailureSweep(std::uint64_t refusedPoint) : _RefusedPoint(refusedPoint) {}

  // Claims the allocations of one operation. When the refused point is among
  // them, gives its position within the operation (from 1) and sets `refused`
  // to it; otherwise gives 0.
  std::uint64_t Claim(const VyxHLRModel::AllocationSequence& points,
                      VyxHLRModel::Allocation* refused) {
    const std::uint64_t first = _Seen + 1;
    _Seen += points.Count();
    if (_RefusedPoint < first || _RefusedPoint > _Seen) {
      return 0;
    }
    *refused = points.At(_RefusedPoint - first);
    return _RefusedPoint - first + 1;
  }

  // Runs a call into the library, counting the global operator new's
  // allocations it makes.
  template <typename Call>
  void Library(Call call) {
    const Counting counting(*this);
    call();
  }

  // Runs `call` with its allocation at `position` refused through the global
  // operator new; it must leave by the raise of `refused`.
  template <typename Call>
  void Refused(std::uint64_t position, const VyxHLRModel::Allocation& refused, Call call) {
    EXPECT_TRUE(RaisesOutOfMemory(
        [&] {
          const Counting counting(*this);
          VyxTestAllocator::FailNth(position);
          call();
        },
        refused));
  }

  std::uint64_t Seen() const { return _Seen; }
  std::uint64_t Allocations() const { return _Allocations; }
  std::int64_t Live() const { return _Live; }

private:
  // Counts what the library allocates and releases in its scope alone, and
  // lifts any refusal as it leaves, also by a raise.
  class Counting {
  public:
    explicit Counting(VyxFailureSweep& sweep)
        : _Sweep(sweep), _Before(VyxTestAllocator::Snapshot()) {}
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    ~Counting() {
      VyxTestAllocator::CancelFaults();
      const VyxTestAllocator::Counts delta =
          VyxTestAllocator::Difference(VyxTestAllocator::Snapshot(), _Before);
      _Sweep._Allocations += delta.singleAllocations + delta.arrayAllocations;
      _Sweep._Live += delta.liveAllocations;
    }

  private:
    VyxFailureSweep& _Sweep;           // the counts it adds to
    VyxTestAllocator::Counts _Before;  // the allocator's counts on entry
  };

  std::uint64_t _RefusedPoint;     // from 1; past the last point: no refusal
  std::uint64_t _Seen = 0;         // points claimed so far
  std::uint64_t _Allocations = 0;  // allocations the library made
  std::int64_t _Live = 0;          // the library's allocations less its releases
};

#endif
