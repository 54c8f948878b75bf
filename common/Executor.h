#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmar {

// Lets pending window messages run while the caller waits for something;
// the kiosk points it at its event loop, the core and the tests leave it
// empty (nothing to pump).
using PumpHook = std::function<void()>;

// Hands work to one thread, the GUI thread in the kiosk: a library thread
// (a camera callback, a background call) posts what must touch the window
// or unit state owned there. Post may be called from any thread and never
// runs the task before returning, except the inline executor. Tasks must
// not throw. The executor outlives every thread that posts to it.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void Post(std::function<void()> task) = 0;
};

// Runs each task at once on the posting thread: for code under test that
// only needs the hand-over to happen, not to be deferred.
class InlineExecutor final : public Executor {
 public:
  void Post(std::function<void()> task) override {
    if (task) task();
  }
};

// Keeps tasks until the owner runs them: a test decides when the "GUI
// thread" gets to them and checks what was handed over in between.
class ManualExecutor final : public Executor {
 public:
  void Post(std::function<void()> task) override;
  // Runs the queued tasks on the calling thread, and the tasks they post,
  // until none is left; answers how many ran.
  std::size_t RunPending();
  std::size_t Pending() const;

 private:
  mutable std::mutex m_;
  std::deque<std::function<void()>> tasks_;
};

// The outcome of a call made on a worker thread: its value, or why there
// is none (the call threw, or no worker thread could be started).
template <class T>
struct BackgroundResult {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
};

template <>
struct BackgroundResult<void> {
  bool done = false;
  std::string error;
  bool ok() const { return done; }
};

// Runs a call that blocks for a long time (a PLC read, a ticket conversion,
// a camera capture) on a worker thread of its own while the calling thread
// keeps pumping, so the window stays alive; the caller still gets the
// call's result in line, as if it had made the call itself. A GUI event
// pumped meanwhile may start another Run: each has its own worker, so the
// nested call does not wait behind the outer one.
class BackgroundRunner {
 public:
  explicit BackgroundRunner(PumpHook pump = {},
                            std::chrono::milliseconds pumpEvery = std::chrono::milliseconds(10))
      : pump_(std::move(pump)), pumpEvery_(pumpEvery) {}

  // The call runs on the worker with whatever it captured: references it
  // holds stay valid because Run returns only after the call has.
  template <class F>
  auto Run(F&& call) -> BackgroundResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<T>, "a background call returns a value");
    BackgroundResult<T> result;
    auto job = [&call, &result]() noexcept {
      try {
        if constexpr (std::is_void_v<T>) {
          call();
          result.done = true;
        } else {
          result.value.emplace(call());
        }
      } catch (const std::exception& e) {
        result.error = e.what();
      } catch (...) {
        result.error = "the background call failed with an unknown exception";
      }
    };
    std::string error;
    if (!RunOnWorker(job, error)) result.error = std::move(error);
    return result;
  }

  const PumpHook& Pump() const { return pump_; }

 private:
  bool RunOnWorker(const std::function<void()>& job, std::string& error) noexcept;

  PumpHook pump_;
  std::chrono::milliseconds pumpEvery_;
};

}  // namespace velmar
