#include "common/Executor.h"

#include <memory>
#include <thread>

namespace velmar {

void ManualExecutor::Post(std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(m_);
  tasks_.push_back(std::move(task));
}

std::size_t ManualExecutor::RunPending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Outside the lock: a task may post again.
    task();
    ++ran;
  }
}

std::size_t ManualExecutor::Pending() const {
  std::lock_guard lock(m_);
  return tasks_.size();
}

bool BackgroundRunner::RunOnWorker(const std::function<void()>& job, std::string& error) noexcept {
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared so the worker's last touch cannot outlive the waiter's state.
  std::shared_ptr<Done> state;
  std::thread worker;
  try {
    state = std::make_shared<Done>();
    worker = std::thread([&job, state] {
      job();
      {
        std::lock_guard lock(state->m);
        state->done = true;
      }
      state->cv.notify_all();
    });
  } catch (const std::exception& e) {
    error = std::string("cannot start a worker thread: ") + e.what();
    return false;
  }
  bool pumping = static_cast<bool>(pump_);
  for (;;) {
    {
      std::unique_lock lock(state->m);
      if (!pumping) {
        state->cv.wait(lock, [&] { return state->done; });
        break;
      }
      if (state->cv.wait_for(lock, pumpEvery_, [&] { return state->done; })) break;
    }
    // The pump runs window messages; one that throws has no business
    // unwinding through here while the worker still uses our frame.
    try {
      pump_();
    } catch (...) {
      pumping = false;
    }
  }
  worker.join();
  return true;
}

}  // namespace velmar
