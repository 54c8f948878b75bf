#pragma once
#include <QObject>
#include <memory>

#include "common/Executor.h"

namespace velmar {

// Runs posted tasks on the thread that created it (the GUI thread) from its
// event loop, in the order they were posted. Tasks still queued when it is
// destroyed are dropped.
class QtExecutor final : public Executor {
 public:
  QtExecutor();
  ~QtExecutor() override;
  void Post(std::function<void()> task) override;

 private:
  std::unique_ptr<QObject> target_;
};

// Runs the window messages waiting on the calling thread and returns.
PumpHook QtEventPump();

}  // namespace velmar
