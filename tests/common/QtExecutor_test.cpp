// The GUI-thread executor: tasks from any thread run in the event loop of
// the thread that made it, in order; what is still queued when it goes is
// dropped.
#include "common/qt/QtExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

using namespace velmar;

namespace {

QCoreApplication& ExecutorApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace

TEST(QtExecutor, WorkerTasksRunOnTheGuiThreadInOrder) {
  ExecutorApp();
  QtExecutor ex;
  std::vector<int> ran;
  std::vector<QThread*> threads;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      ex.Post([&, i] {
        ran.push_back(i);
        threads.push_back(QThread::currentThread());
      });
  });
  worker.join();
  EXPECT_TRUE(ran.empty());  // posted, not run
  QDeadlineTimer deadline(10000);
  while (ran.size() < 5 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  for (QThread* t : threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());

  // A throwing task does not take the loop down; the next one still runs.
  bool after = false;
  ex.Post([] { throw 1; });
  ex.Post([&] { after = true; });
  QtEventPump()();
  EXPECT_TRUE(after);
}

TEST(QtExecutor, TasksQueuedAtDestructionAreDropped) {
  ExecutorApp();
  bool ran = false;
  {
    QtExecutor ex;
    ex.Post([&] { ran = true; });
  }
  QtEventPump()();
  EXPECT_FALSE(ran);
}
