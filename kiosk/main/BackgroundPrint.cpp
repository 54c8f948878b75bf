/*
 * Runs one ticket delivery at a time away from the calling thread and reports how it ended. Start
 * returns at once: a watcher thread times a second thread that does the delivery, and posts the
 * outcomes. DeliverWaiting delivers on the watcher thread itself while the caller waits and pumps
 * events. Both share state_->running, raised before the thread starts and lowered as its last
 * step, so Busy refuses a second delivery and the join before a new start is short.
 */
#include "kiosk/main/BackgroundPrint.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmar {

BackgroundPrint::~BackgroundPrint() { Wait(); }

bool BackgroundPrint::Busy() const {
  std::lock_guard lock(state_->m);
  return state_->running;
}

void BackgroundPrint::Wait() {
  if (watcher_.joinable()) watcher_.join();
}

bool BackgroundPrint::Start(Deliver deliver, std::chrono::milliseconds timeout, Done done) {
  if (Busy()) return false;
  Wait();  // the last watcher has ended: reap its thread
  {
    std::lock_guard lock(state_->m);
    state_->delivered = false;
    state_->running = true;
  }
  try {
    // The watcher keeps its own reference to the state and owns both callbacks. It is noexcept, so
    // an exception escaping the body would end the program; failures of the delivery are therefore
    // caught inside.
    watcher_ = std::thread([state = state_, &executor = executor_, deliver = std::move(deliver),
                            timeout, done = std::move(done)]() noexcept {
      bool printed = false;
      std::string error;
      std::thread worker;
      try {
        // Captures the watcher's locals by reference, which holds because the watcher joins this
        // thread before it reads printed and error or leaves their scope.
        worker = std::thread([&]() noexcept {
          try {
            printed = deliver(error);
          } catch (const std::exception& e) {
            printed = false;
            error = e.what();
          } catch (...) {
            printed = false;
            error = "the ticket delivery failed";
          }
          {
            std::lock_guard lock(state->m);
            state->delivered = true;
          }
          state->cv.notify_all();
        });
      } catch (const std::exception& e) {
        error = std::string("cannot start a print thread: ") + e.what();
        std::lock_guard lock(state->m);
        // With no print thread, nobody else would raise delivered, and the wait below would run
        // its full time-out before the failure was reported.
        state->delivered = true;
      }
      bool inTime = false;
      {
        std::unique_lock lock(state->m);
        inTime = state->cv.wait_for(lock, timeout, [&] { return state->delivered; });
      }
      // With a time-out of 5 s and a delivery of 8 s, done gets timedOut at 5 s and the real
      // result with late set at 8 s. A delivery of 3 s gives a single call with both flags false.
      if (!inTime) executor.Post([done] { done(false, true, false, {}); });
      if (worker.joinable()) worker.join();
      executor.Post([done, printed, error, late = !inTime] { done(printed, false, late, error); });
      std::lock_guard lock(state->m);
      state->running = false;
    });
  } catch (const std::exception&) {
    std::lock_guard lock(state_->m);
    state_->running = false;
    return false;
  }
  return true;
}

// Returns kPrinted or kFailed only when the result came before the wait was given up; after
// kTimedOut the result goes to late instead, if one was given.
BackgroundPrint::Waited BackgroundPrint::DeliverWaiting(Deliver deliver,
                                                        std::chrono::milliseconds timeout,
                                                        const PumpHook& pump,
                                                        std::function<void(bool printed)> late,
                                                        std::string& error) {
  if (Busy()) {
    error = "another ticket is still printing";
    return Waited::kBusy;
  }
  Wait();
  // What the waiter and the delivery share; the delivery may outlive the wait.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false, printed = false;
    std::string error;
  };
  // Held by both sides through a shared pointer, because after a time-out this function returns
  // while the thread still has to write its result.
  const auto shared = std::make_shared<Shared>();
  {
    std::lock_guard lock(state_->m);
    state_->running = true;
  }
  try {
    watcher_ = std::thread([state = state_, shared, &executor = executor_,
                            deliver = std::move(deliver), late = std::move(late)]() noexcept {
      bool printed = false;
      std::string error;
      try {
        printed = deliver(error);
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "the ticket delivery failed";
      }
      bool abandoned = false;
      {
        // Storing the result and reading abandoned under one lock means exactly one side reports:
        // either the waiter sees done, or this thread sees abandoned and posts late.
        std::lock_guard lock(shared->m);
        shared->done = true;
        shared->printed = printed;
        shared->error = error;
        abandoned = shared->abandoned;
      }
      shared->cv.notify_all();
      if (abandoned && late) executor.Post([late, printed] { late(printed); });
      std::lock_guard lock(state->m);
      state->running = false;
    });
  } catch (const std::exception& e) {
    std::lock_guard lock(state_->m);
    state_->running = false;
    error = std::string("cannot start a print thread: ") + e.what();
    return Waited::kFailed;
  }
  // The thread is reaped by the next delivery or by Wait: an event pumped
  // here may already have started the next one.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Without a pump there is nothing to do between looks, so the first wait runs right up to the
  // deadline.
  bool pumping = static_cast<bool>(pump);
  for (;;) {
    {
      std::unique_lock lock(shared->m);
      const auto until =
          pumping ? std::min(deadline, std::chrono::steady_clock::now() + kPumpEvery) : deadline;
      // The result is looked at before the deadline, so a delivery that ends just as time runs out
      // still counts. With 25 ms left and a pump that takes no time, the waits last about 10, 10
      // and 5 ms.
      if (shared->cv.wait_until(lock, until, [&] { return shared->done; })) {
        error = shared->error;
        return shared->printed ? Waited::kPrinted : Waited::kFailed;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        shared->abandoned = true;
        error = "the ticket did not print within the time-out";
        return Waited::kTimedOut;
      }
    }
    // A window message that throws must not unwind past a waiting delivery.
    try {
      // Runs with shared->m released, so the delivery can store its result meanwhile. A handler
      // that tries to start another ticket here is refused while this one runs.
      pump();
    } catch (...) {
      // The wait goes on without pumping, in one stretch up to the deadline.
      pumping = false;
    }
  }
}

}  // namespace velmar
