#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/Executor.h"

namespace velmar {

// One ticket delivery (conversion and printer) on a thread of its own, so
// the window keeps reading weights and plates meanwhile. Its outcome is
// posted to the executor; when the delivery has not ended within the
// time-out, a time-out is posted first and the real outcome, marked late,
// once the delivery ends (the output's own time-outs bound it).
class BackgroundPrint {
 public:
  using Deliver = std::function<bool(std::string& error)>;
  using Done =
      std::function<void(bool printed, bool timedOut, bool late, const std::string& error)>;

  explicit BackgroundPrint(Executor& executor) : executor_(executor) {}
  // Waits for a delivery still running.
  ~BackgroundPrint();
  BackgroundPrint(const BackgroundPrint&) = delete;
  BackgroundPrint& operator=(const BackgroundPrint&) = delete;

  // False when a delivery still runs (or no thread could be started):
  // nothing was started then.
  bool Start(Deliver deliver, std::chrono::milliseconds timeout, Done done);
  // How a delivery that was waited for ended.
  enum class Waited { kPrinted, kFailed, kTimedOut, kBusy };
  // Runs the delivery on a thread of its own and waits for it, pumping the
  // window's events between looks, for at most timeout. A delivery that
  // outlives the wait goes on (Busy meanwhile), and late is posted with its
  // outcome once it ends. kBusy: another delivery still runs, nothing was
  // started.
  Waited DeliverWaiting(Deliver deliver, std::chrono::milliseconds timeout, const PumpHook& pump,
                        std::function<void(bool printed)> late, std::string& error);
  // A delivery runs (its outcome may not be posted yet).
  bool Busy() const;
  // Waits until the running delivery has ended and its outcome was posted.
  void Wait();

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool delivered = false;
    bool running = false;
  };

  static constexpr std::chrono::milliseconds kPumpEvery{10};

  Executor& executor_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread watcher_;
};

}  // namespace velmar
