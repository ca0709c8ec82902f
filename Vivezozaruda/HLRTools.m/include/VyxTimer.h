/// \file
/// VyxTimer: the tools library's VyxTechTimer, handing out the elapsed value as a
/// whole number.
#ifndef VYXHLR_TIMER_H
#define VYXHLR_TIMER_H

#include "VyxHLRExport.h"
#include "VyxTechTimer.h"

/// The timer for client modules: the tools library's VyxTechTimer, with the
/// elapsed value handed out as a whole number.
///
/// A plain value: its whole state is the tool timer, copied member for member
/// with no call into the tools library. Each operation calls its one tool-timer
/// operation once; the destructor calls nothing. Units are the tool timer's.
class VyxTimer {
public:
  /// \name Construction, copying and destruction
  ///@{
  /// A tool timer as VyxTechTimer's constructor makes it.
  VYXHLR_EXPORT VyxTimer();
  /// Calls nothing: the tool timer needs no stopping or release.
  VYXHLR_EXPORT ~VyxTimer();  // NOLINT(performance-trivially-destructible): exported
  /// Copies the tool timer member for member; inline, so not exported.
  VyxTimer(const VyxTimer&) = default;
  /// Copies the tool timer member for member.
  VYXHLR_EXPORT VyxTimer& operator=(const VyxTimer& other);
  ///@}

  /// Calls VyxTechTimer::_Start.
  VYXHLR_EXPORT void Start();
  /// Calls VyxTechTimer::_Stop.
  VYXHLR_EXPORT void Stop();
  /// Calls VyxTechTimer::_Reset.
  VYXHLR_EXPORT void Reset();
  /// The elapsed value with its fraction dropped toward zero; a value beyond the
  /// int range gives the nearest int limit, one that is not a number gives 0.
  VYXHLR_EXPORT int GetElapsed();
  /// VyxTechTimer::_GetCPU, unchanged.
  VYXHLR_EXPORT double GetCPU();

private:
  VyxTechTimer _ToolTimer;  // the whole state
};

#endif
