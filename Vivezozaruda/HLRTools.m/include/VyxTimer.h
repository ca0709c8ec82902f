// VyxTimer: the tools library's VyxTechTimer, handing out the elapsed value as a
// whole number.
#ifndef VYXHLR_TIMER_H
#define VYXHLR_TIMER_H

#include "VyxHLRExport.h"
#include "VyxTechTimer.h"

// A plain value: its whole state is the tool timer, copied member for member
// with no call into the tools library. Each operation calls its one tool-timer
// operation once; the destructor calls nothing. Units are the tool timer's.
class VyxTimer {
public:
  VYXHLR_EXPORT VyxTimer();
  VYXHLR_EXPORT ~VyxTimer();
  VyxTimer(const VyxTimer&) = default;
  VYXHLR_EXPORT VyxTimer& operator=(const VyxTimer& other);

  VYXHLR_EXPORT void Start();
  VYXHLR_EXPORT void Stop();
  VYXHLR_EXPORT void Reset();
  // The elapsed value with its fraction dropped toward zero; a value beyond the
  // int range gives the nearest int limit, one that is not a number gives 0.
  VYXHLR_EXPORT int GetElapsed();
  VYXHLR_EXPORT double GetCPU();

private:
  VyxTechTimer _ToolTimer;  // the whole state
};

#endif
