#include "kiosk/main/BackgroundPrint.h"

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
    watcher_ = std::thread([state = state_, &executor = executor_, deliver = std::move(deliver),
                            timeout, done = std::move(done)]() noexcept {
      bool printed = false;
      std::string error;
      std::thread worker;
      try {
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
        state->delivered = true;
      }
      bool inTime = false;
      {
        std::unique_lock lock(state->m);
        inTime = state->cv.wait_for(lock, timeout, [&] { return state->delivered; });
      }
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

}  // namespace velmar
