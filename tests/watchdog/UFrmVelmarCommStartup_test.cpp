/*
 * Drives the watchdog window through its own buttons, menu actions, tray events and timers, with
 * processes replaced by an in-memory list and the presence of a tray host chosen per test. Make()
 * builds the log, then the watch, then the form, since each is handed the one before it. The tests
 * then read back widget state, the starts the fake recorded and the log text on disk. Waiting is
 * split in two: Qt timers run in real time, while the restart delay follows a manual clock the
 * test advances.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "tests/support/TempDir.h"
#include "watchdog/UFrmVelmarCommStartup.h"

namespace velmar {
namespace {

using test::ReadFile;
using test::TempDir;

// A process may hold one QApplication, so it lives in a function-local static and later calls
// return the same object. The environment must be set before it is built, and the final 0 keeps a
// platform that is already chosen.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_watchdog_form";
  static char* argv[] = {name, nullptr};
  // CTest passes only the first ENV entry of a test (the list is split in
  // the helper), so make sure no display is needed in any case.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps referring to argc and argv for its whole life, which is why they are static
  // too.
  static QApplication app(argc, argv);
  return app;
}

// A start adds the file name of the executable to the list, so the next FindProgram() with that
// exeName reports it running.
class FakeOps : public WatchProcessOps {
 public:
  std::set<std::string> running;
  std::vector<std::filesystem::path> starts;
  ProgramPresence FindProgram(const WatchedProgram& p) override {
    return {running.count(p.exeName) > 0, {}};
  }
  bool KillProcess(const WatchedProgram& p) override { return running.erase(p.exeName) > 0; }
  bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path&, bool) override {
    starts.push_back(exe);
    running.insert(exe.filename().string());
    return true;
  }
};

// The form over a fake process list, a fake clock and a chosen tray host.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  // Replaces log and watch, so call it once per test: a second call would destroy the watch that
  // the first form was given. The default interval is a full minute, which keeps the periodic
  // check from firing during an ordinary test.
  std::unique_ptr<TFrmVelmarCommStartup> Make(bool tray, int intervalMs = 60000) {
    log = std::make_unique<LogUnit>(dir.path() / "Log", DebugLayout::Watchdog);
    // The settings callback answers false, so no prefix is supplied. No file check is passed
    // either, and Install() therefore puts real files in the folder.
    watch = std::make_unique<VelmarCommStartupWatch>(
        *log, ops, [](std::string_view, std::string_view, std::string&, int) { return false; },
        FileExistsFn{}, time);
    TFrmVelmarCommStartup::Options o;
    o.ownDir = dir.path();
    o.intervalMs = intervalMs;
    o.trayAvailable = [tray] { return tray; };
    return std::make_unique<TFrmVelmarCommStartup>(*watch, o);
  }
  void Install(const char* name) { test::WriteFile(dir.path() / name, "#!/bin/sh\n"); }
  // This log is built without the manual clock, so the date in the file name isn't known
  // beforehand and the file is matched by its prefix. Gives an empty string when there is no such
  // file.
  std::string DefaultLog() {
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "Log" / "Debug"))
      if (e.path().filename().string().rfind("debugLog_", 0) == 0) return ReadFile(e.path());
    return {};
  }

  TempDir dir;
  FakeOps ops;
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<VelmarCommStartupWatch> watch;
  ManualTimeSource time;
};

TEST_F(FormTest, ControlsCaptionAndTray) {
  auto f = Make(true);
  EXPECT_EQ(f->objectName(), "FrmVelmarCommStartup");
  EXPECT_EQ(f->windowTitle(), QString::fromUtf8("Velmar地磅服务"));
  EXPECT_EQ(f->size(), QSize(504, 480));
  EXPECT_FALSE(f->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(f->BtnTestComm->text(), QString::fromUtf8("地磅服务重启"));
  EXPECT_EQ(f->LblShow->text(), QString::fromUtf8("正在处理数据，请稍等......"));
  // isHidden() is asked because the form itself isn't shown yet: isVisible() would be false for a
  // child in any case.
  EXPECT_TRUE(f->PnlShow->isHidden());
  EXPECT_EQ(f->PnlShow->font().pointSize(), 20);
  EXPECT_TRUE(f->PnlShow->font().bold());
  EXPECT_EQ(f->N1->text(), QString::fromUtf8("显示主界面"));
  EXPECT_EQ(f->N2->text(), QString::fromUtf8("隐藏主界面"));
  EXPECT_EQ(f->N3->text(), QString::fromUtf8("退出"));
  EXPECT_EQ(f->TrayIcon()->toolTip(), QString::fromUtf8("【Velmar地磅服务】"));
  EXPECT_TRUE(f->TrayIcon()->isVisible());
  EXPECT_TRUE(f->minuteTimer->isActive());
  EXPECT_EQ(f->minuteTimer->interval(), 60000);
  EXPECT_FALSE(f->FCanClose());
  // Not shown at start while a tray host takes it.
  f->ShowAtStart();
  EXPECT_FALSE(f->isVisible());
  EXPECT_NE(DefaultLog().find(" 启动定时服务 --- 1分钟 \r\n"), std::string::npos);
}

TEST_F(FormTest, CloseAndMinimiseHideToTheTray) {
  auto f = Make(true);
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  f->close();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(f->TrayIcon()->isVisible());

  f->TrayNotify(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(f->isVisible());
  f->showMinimized();
  // The hide may come only after the window state change has been delivered, so the event loop
  // runs until it happens, for at most two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f->isVisible(); }, 2000));
  EXPECT_FALSE(f->isMinimized());  // comes back in its normal size

  // A single click toggles, since many tray hosts report no double click.
  f->TrayNotify(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(f->isVisible());
  f->TrayNotify(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(f->isVisible());
  f->N1->trigger();
  EXPECT_TRUE(f->isVisible());
  f->N2->trigger();
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(f->FCanClose());
}

// With no tray icon to click, a hidden window could not be brought back. Closing and N2 therefore
// both end in a minimised window that still counts as visible.
TEST_F(FormTest, WithoutTrayHostTheWindowStaysReachableMinimised) {
  auto f = Make(false);
  f->ShowAtStart();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->isMinimized());
  f->showNormal();
  f->close();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->isMinimized());
  f->N1->trigger();
  EXPECT_FALSE(f->isMinimized());
  f->N2->trigger();
  // Delivers what N2 left queued, so the checks below see the settled state.
  QApplication::processEvents();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->isMinimized());
}

TEST_F(FormTest, ExitFromTrayMenuClosesAndLogs) {
  auto f = Make(true);
  // Must be connected before N3 is triggered, as a spy records only later emissions.
  QSignalSpy closed(f.get(), &TFrmVelmarCommStartup::closedForGood);
  f->show();
  f->N3->trigger();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(f->FCanClose());
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(f->TrayIcon()->isVisible());
  EXPECT_FALSE(f->minuteTimer->isActive());
  EXPECT_NE(DefaultLog().find(" 关闭定时服务 --- 1分钟 \r\n"), std::string::npos);
}

TEST_F(FormTest, SecondStartShowsTheWindowMaximised) {
  auto f = Make(true);
  f->ShowRequested();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->isMaximized());
}

TEST_F(FormTest, RestartButtonWaitsWithoutBlockingThenReports) {
  Install("velmarScalora");
  ops.running = {"velmarScalora"};
  auto f = Make(true);
  f->show();
  f->BtnTestComm->click();
  EXPECT_FALSE(f->BtnTestComm->isEnabled());
  EXPECT_FALSE(f->PnlShow->isHidden());
  EXPECT_EQ(f->LblShow->text(), QString::fromUtf8("正在关闭velmarScalora, 请稍等3秒......"));
  EXPECT_TRUE(f->restartTimer->isActive());
  EXPECT_TRUE(ops.starts.empty());

  // The full three seconds must have passed on the manual clock before the timer's slot is called
  // by hand; any less and the restart would still be waiting.
  time.Advance(std::chrono::seconds(3));
  f->restartTimerTimer();
  EXPECT_TRUE(f->PnlShow->isHidden());
  EXPECT_TRUE(f->BtnTestComm->isEnabled());
  ASSERT_EQ(ops.starts.size(), 1u);
  ASSERT_NE(f->LastMessage(), nullptr);
  EXPECT_EQ(f->LastMessage()->text(), QString::fromUtf8("velmarScalora 服务重启成功！"));
  // The message doesn't block, so the click and the slot have returned while it is open and the
  // test closes it itself.
  f->LastMessage()->close();
}

// Nothing is in the running list, so a tick of the real 20 ms timer finds the program gone and
// starts it. The 5000 ms is just an upper limit.
TEST_F(FormTest, MinuteTimerStartsTheGoneProgram) {
  Install("velmarComm");
  auto f = Make(true, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ops.starts.empty(); }, 5000));
  EXPECT_EQ(ops.starts[0], dir.path() / "velmarComm");
}

}  // namespace
}  // namespace velmar
