#include "common/qt/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <cstdio>
#include <cstdlib>

#include "common/velmarToolUnit_crypto.h"

namespace velmar {
namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_SingleInstance";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

QString UniqueName() { return QString::fromStdString("过磅系统 " + NewGuidHex()); }

// This same test binary, started as the first copy holding `name`.
std::unique_ptr<QProcess> StartHolder(const QString& name, const char* mode) {
  auto p = std::make_unique<QProcess>();
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("VELMAR_HOLD_NAME", name);
  env.insert("VELMAR_HOLD_MODE", mode);
  p->setProcessEnvironment(env);
  p->setProgram(QStringLiteral("/proc/self/exe"));
  p->setArguments({QStringLiteral("--gtest_filter=SingleInstanceHolder.Run")});
  p->start();
  return p;
}

bool WaitForLine(QProcess& p, const QByteArray& line) {
  QByteArray seen;
  for (int i = 0; i < 100; ++i) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput();
    if (seen.contains(line)) return true;
    if (p.state() == QProcess::NotRunning) break;
  }
  return false;
}

// Not a test on its own: the child side of the tests below.
TEST(SingleInstanceHolder, Run) {
  const char* name = std::getenv("VELMAR_HOLD_NAME");
  if (!name) GTEST_SKIP() << "only run as a child";
  EnsureApp();
  SingleInstance first(QString::fromUtf8(name));
  ASSERT_TRUE(first.Acquire());
  QSignalSpy shown(&first, &SingleInstance::showRequested);
  std::printf("ready\n");
  std::fflush(stdout);
  const bool untilKilled = std::string(std::getenv("VELMAR_HOLD_MODE")) == "hold";
  if (shown.wait(untilKilled ? 60000 : 10000)) {
    std::printf("shown\n");
    std::fflush(stdout);
  }
}

TEST(SingleInstance, SecondObjectIsRefusedAndAsksTheFirstToShow) {
  EnsureApp();
  const QString name = UniqueName();
  auto first = std::make_unique<SingleInstance>(name);
  ASSERT_TRUE(first->Acquire());
  QSignalSpy shown(first.get(), &SingleInstance::showRequested);

  SingleInstance second(name);
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
  EXPECT_EQ(shown.count(), 1);

  SingleInstance other(UniqueName());  // another name is not blocked
  EXPECT_TRUE(other.Acquire());

  first.reset();  // the first closes: the next start runs
  SingleInstance third(name);
  EXPECT_TRUE(third.Acquire());
}

TEST(SingleInstance, RunningProcessIsToldToShowItself) {
  EnsureApp();
  const QString name = UniqueName();
  auto holder = StartHolder(name, "notify");
  ASSERT_TRUE(WaitForLine(*holder, "ready"));
  SingleInstance second(name);
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(WaitForLine(*holder, "shown"));
  holder->waitForFinished(10000);
}

TEST(SingleInstance, LockOfKilledProcessDoesNotBlockANewStart) {
  EnsureApp();
  const QString name = UniqueName();
  auto holder = StartHolder(name, "hold");
  ASSERT_TRUE(WaitForLine(*holder, "ready"));
  holder->kill();  // SIGKILL: lock file and socket stay behind
  ASSERT_TRUE(holder->waitForFinished(10000));
  SingleInstance next(name);
  ASSERT_TRUE(QFile::exists(next.LockFilePath()));
  EXPECT_TRUE(next.Acquire());

  // And it serves later starts as the new first copy.
  QSignalSpy shown(&next, &SingleInstance::showRequested);
  SingleInstance later(name);
  EXPECT_FALSE(later.Acquire());
  EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
}

}  // namespace
}  // namespace velmar
