// Handing work to the GUI thread and running blocking calls beside it.
#include "common/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/UnitContext.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContext.h"

using namespace velmar;

TEST(ManualExecutor, TasksWaitForTheOwnerAndRunOnItsThreadInOrder) {
  ManualExecutor ex;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  auto record = [&](int n) {
    return [&, n] {
      ran.push_back(n);
      threads.push_back(std::this_thread::get_id());
    };
  };
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) ex.Post(record(i));
  });
  poster.join();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(ex.Pending(), 3u);
  // A task that posts again: the new task runs in the same turn, after it.
  ex.Post([&] {
    ran.push_back(3);
    ex.Post(record(4));
  });
  ex.Post({});
  EXPECT_EQ(ex.RunPending(), 5u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(ex.RunPending(), 0u);
}

TEST(BackgroundRunner, CallRunsOnAWorkerWhileTheCallerPumps) {
  // The call cannot finish until the caller has pumped: a runner that
  // waited without pumping would hang here.
  std::promise<void> pumped;
  std::atomic<int> pumps{0};
  BackgroundRunner runner([&] {
    if (++pumps == 2) pumped.set_value();
  });
  const auto caller = std::this_thread::get_id();
  auto r = runner.Run([&] {
    pumped.get_future().wait();
    return std::this_thread::get_id();
  });
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_NE(*r.value, caller);
  EXPECT_GE(pumps.load(), 2);
}

TEST(BackgroundRunner, WorkerPostsRunOnTheCallingThreadWhilePumping) {
  // The kiosk's pattern: the pump runs the GUI executor, so what the worker
  // hands over (progress, a picture) reaches window state during the call.
  // The counter is plain: touched from two threads, it would be a race.
  ManualExecutor gui;
  BackgroundRunner runner([&] { gui.RunPending(); });
  int handedOver = 0;
  std::vector<std::thread::id> threads;
  auto r = runner.Run([&] {
    std::promise<void> last;
    for (int i = 0; i < 100; ++i)
      gui.Post([&, i] {
        ++handedOver;
        threads.push_back(std::this_thread::get_id());
        if (i == 99) last.set_value();
      });
    last.get_future().wait();
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(handedOver, 100);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(BackgroundRunner, ResultsAndFailuresComeBackAsValues) {
  BackgroundRunner runner;  // nothing to pump: the caller just waits
  auto moved = runner.Run([] { return std::make_unique<int>(7); });
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(**moved.value, 7);

  int sideEffect = 0;
  auto done = runner.Run([&] { sideEffect = 1; });
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(sideEffect, 1);

  auto thrown = runner.Run([]() -> int { throw std::runtime_error("PLC read failed"); });
  EXPECT_FALSE(thrown.ok());
  EXPECT_FALSE(thrown.value.has_value());
  EXPECT_EQ(thrown.error, "PLC read failed");

  auto odd = runner.Run([] { throw 42; });
  EXPECT_FALSE(odd.ok());
  EXPECT_FALSE(odd.error.empty());
}

TEST(BackgroundRunner, PumpedEventMayRunAnotherCallMeanwhile) {
  // The outer call waits for the inner one, which a pumped "GUI event"
  // starts: one worker for both would never finish.
  std::promise<void> innerDone;
  BackgroundRunner* self = nullptr;
  bool started = false;
  int inner = 0;
  BackgroundRunner runner([&] {
    if (started) return;
    started = true;
    auto r = self->Run([] { return 5; });
    inner = r.value.value_or(-1);
    innerDone.set_value();
  });
  self = &runner;
  auto outer = runner.Run([&] {
    innerDone.get_future().wait();
    return 1;
  });
  EXPECT_TRUE(outer.ok());
  EXPECT_EQ(inner, 5);
}

TEST(BackgroundRunner, ThrowingPumpStopsPumpingNotTheCall) {
  std::promise<void> pumpedOnce;
  int pumps = 0;
  BackgroundRunner runner([&] {
    if (++pumps == 1) pumpedOnce.set_value();
    throw std::runtime_error("window gone");
  });
  auto r = runner.Run([&] {
    pumpedOnce.get_future().wait();
    return 3;
  });
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.value, 3);
  EXPECT_EQ(pumps, 1);
}

TEST(UnitContext, WorkerHandsItsResultToTheOwnerThroughTheExecutor) {
  velmar::test::TempDir tmp;
  velmar::test::TestContext tc(
      tmp / "Log", std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50));
  UnitContext ctx = tc.Context();
  std::string seen;
  auto r = ctx.background.Run([&] {
    ctx.executor.Post([&] { seen = "photo saved"; });
    return true;
  });
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(tc.executor.RunPending(), 1u);
  EXPECT_EQ(seen, "photo saved");
  EXPECT_EQ(ctx.WallClock()(), ctx.time.Now());
  tc.time.Advance(std::chrono::seconds(5));
  EXPECT_EQ(ctx.WallClock()(), tc.time.Now());
}
