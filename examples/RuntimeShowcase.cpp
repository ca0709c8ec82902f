// The run-time support as a client module uses it: a debug setting chooses how
// much to print, the work runs on a lockable thread, and a timer measures it.
#include <cstdint>
#include <iomanip>
#include <iostream>

#include "Showcases.h"
#include "VyxHLRDebug.h"
#include "VyxHLRLockableThread.h"
#include "VyxTimer.h"

namespace {

struct SumJob {
  std::int64_t count;
  std::int64_t sum;
};

// Sums 1..count; the thread's return code says whether it got the known total.
int SumUpTo(void* argument) {
  SumJob& job = *static_cast<SumJob*>(argument);
  std::int64_t sum = 0;
  for (std::int64_t i = 1; i <= job.count; ++i) {
    sum += i;
  }
  job.sum = sum;
  return sum == job.count * (job.count + 1) / 2 ? 0 : 1;
}

}  // namespace

bool RunRuntimeShowcase(int verbosity) {
  // Only answers while the kernel is in debug mode (VYXMATH_DEBUG set for the
  // stand-in kernel); otherwise the caller's verbosity stands.
  const int shown = VyxHLRDebugInit("VYXHLR_EXAMPLE_VERBOSITY", verbosity);

  SumJob job{20000000, 0};
  VyxHLRLockableThread worker("summing");
  VyxTimer timer;
  timer.Start();
  bool ok = worker.SetFunction(SumUpTo) == 0 && worker.Begin(&job) == 0;
  worker.Join();
  timer.Stop();
  ok = ok && worker.GetThreadReturnCode() == 0;

  if (shown > 0) {
    std::cout << "run-time support: summed " << job.count << " numbers on a lockable thread in "
              << timer.GetElapsed() << " ms (" << std::fixed << std::setprecision(3)
              << timer.GetCPU() << " s processor time); " << (ok ? "total correct" : "WRONG")
              << '\n';
  }
  if (shown > 1) {
    std::cout << "  thread id " << worker.GetThreadId() << ", status " << worker.GetStatus()
              << ", lockable " << VyxHLRLockableThread::IsThreadLockable(&worker) << "; sum "
              << job.sum << '\n';
  }
  return ok;
}
