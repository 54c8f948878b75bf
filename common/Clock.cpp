/*
 * Forwards both time calls to the std::chrono clocks.
 */
#include "common/Clock.h"

namespace velmar {

std::chrono::system_clock::time_point SystemTimeSource::Now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemTimeSource::SteadyNow() const {
  return std::chrono::steady_clock::now();
}

const TimeSource& SystemTime() {
  static const SystemTimeSource clock;
  return clock;
}

Clock WallClockOf(const TimeSource& time) {
  // Captured by reference: the source must outlive every copy of the returned function.
  return [&time] { return time.Now(); };
}

}  // namespace velmar
