#pragma once
// How long the window's thread was held: a short heartbeat timer runs while
// the work under measure does, and the longest gap between its beats is the
// longest stretch the thread ran nothing else (no clock, no weight reading).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

class WindowHold {
 public:
  WindowHold() {
    beat_.setInterval(5);
    QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
  }

  void Start() {
    last_ = 0;
    longest_ = 0;
    clock_.start();
    beat_.start();
  }

  // The gap up to now counts too: work that ends without another beat.
  qint64 StopMs() {
    Beat();
    beat_.stop();
    return longest_;
  }

  // Since Start.
  qint64 ElapsedMs() const { return clock_.elapsed(); }

 private:
  void Beat() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }

  QElapsedTimer clock_;
  QTimer beat_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};
