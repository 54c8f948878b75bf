#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>

#include "common/Clock.h"
#include "common/Executor.h"
#include "common/UnitContext.h"
#include "common/velmarLogUnit.h"

namespace velmar::test {

// A unit context over stand-ins: a clock that moves only when told, an
// executor whose tasks wait for RunPending, a pump that counts its calls,
// and a log in the given folder.
class TestContext {
 public:
  explicit TestContext(const std::filesystem::path& logDir,
                       std::chrono::system_clock::time_point now = {},
                       DebugLayout layout = DebugLayout::Kiosk)
      : time(now), background([this] { ++pumps; }), log(logDir, layout, time) {}

  UnitContext Context() { return UnitContext{time, background.Pump(), executor, background, log}; }

  ManualTimeSource time;
  ManualExecutor executor;
  std::atomic<int> pumps{0};
  BackgroundRunner background;
  LogUnit log;
};

}  // namespace velmar::test
