// The run-time support as a client module uses it: a debug setting chooses how
// much to print, the work runs on a lockable thread, and a timer measures it.
#include <cstdint>
#include <cstdio>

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
    std::printf(
        "run-time support: summed %lld numbers on a lockable thread in %d ms "
        "(%.3f s processor time); %s\n",
        static_cast<long long>(job.count), timer.GetElapsed(), timer.GetCPU(),
        ok ? "total correct" : "WRONG");
  }
  if (shown > 1) {
    std::printf("  thread id %u, status %u, lockable %d; sum %lld\n", worker.GetThreadId(),
                worker.GetStatus(), VyxHLRLockableThread::IsThreadLockable(&worker),
                static_cast<long long>(job.sum));
  }
  return ok;
}
