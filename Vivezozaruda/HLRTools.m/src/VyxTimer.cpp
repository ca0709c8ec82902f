#include "VyxTimer.h"

#include <climits>
#include <cmath>

VyxTimer::VyxTimer() = default;

// Calls nothing: the tool timer needs no stopping or release.
VyxTimer::~VyxTimer() = default;

VyxTimer& VyxTimer::operator=(const VyxTimer& other) = default;

void VyxTimer::Start() {
  _ToolTimer._Start();
}

void VyxTimer::Stop() {
  _ToolTimer._Stop();
}

void VyxTimer::Reset() {
  _ToolTimer._Reset();
}

int VyxTimer::GetElapsed() {
  const double elapsed = _ToolTimer._GetElapsed();
  if (std::isnan(elapsed)) {
    return 0;
  }
  // Bounds exclusive of what truncates into range: (INT_MIN - 1, INT_MAX + 1).
  if (elapsed >= static_cast<double>(INT_MAX) + 1.0) {
    return INT_MAX;
  }
  if (elapsed <= static_cast<double>(INT_MIN) - 1.0) {
    return INT_MIN;
  }
  return static_cast<int>(elapsed);  // toward zero
}

double VyxTimer::GetCPU() {
  return _ToolTimer._GetCPU();
}
