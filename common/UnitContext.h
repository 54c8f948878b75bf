#pragma once
#include "common/Clock.h"
#include "common/Executor.h"
#include "common/velmarLogUnit.h"

namespace velmar {

// What a unit may need from the program around it, handed to its
// constructor in one piece: the kiosk builds one at start-up, tests build
// one over stand-ins. Everything referred to outlives the units.
struct UnitContext {
  const TimeSource& time;
  PumpHook pump;  // empty: nothing to pump
  Executor& executor;
  BackgroundRunner& background;
  LogUnit& log;

  // For units that still take a wall-time function.
  Clock WallClock() const { return WallClockOf(time); }
};

}  // namespace velmar
