#pragma once
#include <chrono>
#include <functional>
#include <mutex>

namespace velmar {

// Both times a unit may need: the wall time it stamps into logs, records and
// file names, and the steady time it measures waits and time-outs with (the
// wall time jumps when the site's clock is set). Units take one by reference
// from whoever owns it; the source outlives every unit that holds it.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;
};

// The machine's clocks. One stateless instance serves the whole program.
class SystemTimeSource final : public TimeSource {
 public:
  std::chrono::system_clock::time_point Now() const override;
  std::chrono::steady_clock::time_point SteadyNow() const override;
};
const TimeSource& SystemTime();

// A clock that only moves when told: tests and scripted runs set the wall
// time and step both clocks together. Safe to read from any thread.
class ManualTimeSource final : public TimeSource {
 public:
  explicit ManualTimeSource(std::chrono::system_clock::time_point now = {}) : now_(now) {}

  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard lock(m_);
    return now_;
  }
  std::chrono::steady_clock::time_point SteadyNow() const override {
    std::lock_guard lock(m_);
    return steady_;
  }
  // Setting the wall time leaves the steady time alone, as a clock change
  // on a running machine does.
  void Set(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(m_);
    now_ = now;
  }
  void Advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(m_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }

 private:
  mutable std::mutex m_;
  std::chrono::system_clock::time_point now_;
  // Away from zero so "no time yet" stays distinguishable from the start.
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
};

// The wall-time function some units still take as their clock; an empty one
// means the system clock. WallClockOf bridges a TimeSource to it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
Clock WallClockOf(const TimeSource& time);

}  // namespace velmar
