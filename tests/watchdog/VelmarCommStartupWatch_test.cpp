#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "tests/support/LocalTime.h"
#include "tests/support/TempDir.h"
#include "watchdog/UFrmVelmarCommStartup_Watch.h"

namespace velmar {
namespace {

using test::LocalTime;
using test::ReadFile;
using test::TempDir;

// Arguments of one start request, kept so a test can check the folder and visibility as well as
// the program.
struct StartCall {
  std::filesystem::path exe, workDir;
  bool shown;
};

// A process list in memory: programs started by the watchdog appear in it,
// killed ones leave it unless they refuse to die.
class FakeOps : public WatchProcessOps {
 public:
  std::set<std::string> running;
  // Another account's processes, known by their command line alone.
  std::map<std::string, std::vector<pid_t>> othersByCommandLine;
  bool stubborn = false;  // kill reports success but the process stays
  bool startOk = true;
  std::vector<std::string> kills;
  std::vector<StartCall> starts;

  // A program counts as running if it is in either list. With running empty and 4242 listed for
  // its name, the result is running with byCommandLine {4242}, which lets the caller tell a
  // foreign process from one of its own.
  ProgramPresence FindProgram(const WatchedProgram& p) override {
    ProgramPresence found{running.count(p.exeName) > 0, {}};
    if (auto it = othersByCommandLine.find(p.exeName); it != othersByCommandLine.end())
      found.byCommandLine = it->second;
    found.running = found.running || !found.byCommandLine.empty();
    return found;
  }
  // Looks only at running, so a process of another account gives false and stays. The request is
  // recorded before that check, so kills counts attempts rather than successes.
  bool KillProcess(const WatchedProgram& p) override {
    kills.push_back(p.exeName);
    if (!running.count(p.exeName)) return false;
    if (!stubborn) running.erase(p.exeName);
    return true;
  }
  // Records the request even when it fails. With startOk false the list is unchanged, so the next
  // check finds the program missing again.
  bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                    bool shown) override {
    starts.push_back({exe, workDir, shown});
    if (startOk) running.insert(exe.filename().string());
    return startOk;
  }
};

class WatchTest : public ::testing::Test {
 protected:
  // The callbacks capture this and work on stored, settingCalls and installed, so a test can
  // change these after construction and the watch sees the new values at its next call.
  WatchTest()
      : log(dir / "Log", DebugLayout::Watchdog, time),
        watch(
            log, ops,
            [this](std::string_view s, std::string_view k, std::string& v, int m) {
              settingCalls.push_back({std::string(s), std::string(k), m});
              // Mode 0 acts as the read: it hands out stored, or returns false when nothing is
              // stored. Of the other modes just 1 reports success.
              if (m == 0 && stored) {
                v = *stored;
                return true;
              }
              return m == 1;
            },
            [this](const std::filesystem::path& p) { return installed.count(p.string()) > 0; },
            time) {}

  // Adds path strings and writes no file. The file check compares these strings exactly, so they
  // must be built from the same folder that is given to the watch.
  void Install(std::initializer_list<const char*> names) {
    for (auto n : names) installed.insert((dir.path() / n).string());
  }
  // The date in the name comes from the manual clock, which starts at 08:30 on 2 February 2021.
  // Advancing it by a few seconds stays within that day, so the fixed suffix holds.
  std::string DebugFile(const std::string& category) {
    return ReadFile(dir.path() / "Log" / "Debug" / (category + "_20210202.txt"));
  }

  struct SettingCall {
    std::string section, key;
    int mode;
  };
  TempDir dir;
  ManualTimeSource time{LocalTime(2021, 2, 2, 8, 30, 0)};
  FakeOps ops;
  LogUnit log;
  std::optional<std::string> stored;
  std::vector<SettingCall> settingCalls;
  std::set<std::string> installed;
  // Declared last because its constructor takes log, ops and time, and members are built in order
  // of declaration.
  VelmarCommStartupWatch watch;
};

TEST_F(WatchTest, ChoosesFirstInstalledOfKioskCameraScaleService) {
  struct Case {
    std::vector<const char*> installed;
    std::optional<std::string> watched;
    // False just for velmarComm, the one program here that is started without being shown.
    bool shown;
  } cases[] = {
      {{"velmarScalora", "velmarCamera", "velmarComm"}, "velmarScalora", true},
      {{"velmarScalora", "velmarComm"}, "velmarScalora", true},
      {{"velmarCamera", "velmarComm"}, "velmarCamera", true},
      {{"velmarComm"}, "velmarComm", false},
      {{}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    installed.clear();
    for (auto n : c.installed) Install({n});
    // Repeated for each case after installed has changed. With velmarCamera and velmarComm
    // present, for example, velmarScalora is missing and velmarCamera wins as the next in order.
    watch.SetupPaths(dir.path());
    auto p = watch.ChooseProgram();
    ASSERT_EQ(p.has_value(), c.watched.has_value()) << c.installed.size();
    // The assertion above has already matched presence with expectation, so an empty result here
    // is the case with nothing installed and there is nothing to dereference.
    if (!p) continue;
    EXPECT_EQ(p->exeName, *c.watched);
    EXPECT_EQ(p->exePath, dir.path() / *c.watched);
    EXPECT_EQ(p->shown, c.shown) << *c.watched;
  }
}

TEST_F(WatchTest, MinuteCheckStartsOnlyTheWatchedProgramAndLogsWhateverTheSwitch) {
  Install({"velmarCamera", "velmarComm"});
  watch.SetupPaths(dir.path());
  // SetupPaths() leaves debug logging off, unlike FormCreate(). The line found below thus shows
  // that an unexpected exit is logged with the switch off.
  ASSERT_FALSE(log.DebugLogEnabled());

  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Started);
  ASSERT_EQ(ops.starts.size(), 1u);
  EXPECT_EQ(ops.starts[0].exe, dir.path() / "velmarCamera");
  EXPECT_EQ(ops.starts[0].workDir, dir.path());
  EXPECT_TRUE(ops.starts[0].shown);
  EXPECT_NE(DebugFile("velmarCamera").find(" velmarCamera意外退出,重启启动\r\n"),
            std::string::npos);

  // Running now: the next checks leave it alone, and the scale service is
  // never started although it is installed and not running.
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
  EXPECT_EQ(ops.starts.size(), 1u);
  EXPECT_FALSE(ops.running.count("velmarComm"));

  // Installing the kiosk changes the choice at the next check.
  Install({"velmarScalora"});
  // velmarCamera is still running at this point, but the check now looks at velmarScalora, which
  // isn't, and so starts it.
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Started);
  EXPECT_EQ(ops.starts.back().exe, dir.path() / "velmarScalora");
}

TEST_F(WatchTest, FailedStartIsLoggedAndTriedAgainNextCheck) {
  Install({"velmarComm"});
  watch.SetupPaths(dir.path());
  ops.startOk = false;
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::StartFailed);
  ops.startOk = true;
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Started);
  ASSERT_EQ(ops.starts.size(), 2u);
  EXPECT_FALSE(ops.starts[1].shown);
  std::string lines = DebugFile("velmarComm");
  auto first = lines.find("velmarComm意外退出,重启启动");
  ASSERT_NE(first, std::string::npos);
  // Searching from just past the first hit needs a second line, so the failed attempt and the
  // successful one were each logged.
  EXPECT_NE(lines.find("velmarComm意外退出,重启启动", first + 1), std::string::npos);
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
}

TEST_F(WatchTest, NothingInstalledStartsNothing) {
  watch.SetupPaths(dir.path());
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::NothingInstalled);
  // With no program to choose, a restart ends at once: no wait, no message, and neither a kill nor
  // a start.
  RestartView v = watch.BeginRestart();
  EXPECT_FALSE(v.busy);
  EXPECT_FALSE(v.message);
  EXPECT_TRUE(ops.kills.empty());
  EXPECT_TRUE(ops.starts.empty());
}

// Outer blanks are trimmed but no separator is added. "/opt/velmar" followed by "velmarScalora"
// gives "/opt/velmarvelmarScalora", so a prefix meant as a folder has to end in a slash.
TEST_F(WatchTest, PrefixIsGluedToTheNamesAsWrittenAndLogged) {
  struct Case {
    const char* stored;
    std::string kioskPath;
  } cases[] = {
      {"  /opt/velmar/  ", "/opt/velmar/velmarScalora"},
      {"/opt/velmar", "/opt/velmarvelmarScalora"},
  };
  for (const auto& c : cases) {
    stored = c.stored;
    watch.FormCreate(dir.path());
    EXPECT_EQ(watch.FKioskExePath().string(), c.kioskPath);
    std::string debug = DebugFile("debugLog");
    // Both cases write to the same file. Their paths differ, so the second search can't be
    // satisfied by the line of the first.
    EXPECT_NE(debug.find(" " + c.kioskPath + "\r\n"), std::string::npos) << debug;
  }
  // The watch still holds the prefix of the last case, the one without a slash.
  EXPECT_EQ(watch.FCommExePath().string(), "/opt/velmarvelmarComm");
  EXPECT_EQ(watch.FCameraExePath().string(), "/opt/velmarvelmarCamera");
  ASSERT_FALSE(settingCalls.empty());
  EXPECT_EQ(settingCalls[0].section, "FrmVelmarCommStartup");
  EXPECT_EQ(settingCalls[0].key, "rkx_prefixPath");
  EXPECT_EQ(settingCalls[0].mode, 0);
}

TEST_F(WatchTest, FormCreateWithoutPrefixUsesOwnFolderAndLogsStart) {
  stored = "   ";  // blank: keeps the empty prefix
  watch.FormCreate(dir.path());
  EXPECT_TRUE(log.DebugLogEnabled());
  EXPECT_EQ(watch.FPrefixPath(), "");
  EXPECT_EQ(watch.FKioskExePath(), dir.path() / "velmarScalora");
  std::string debug = DebugFile("debugLog");
  EXPECT_NE(debug.find(" 启动定时服务 --- 1分钟 \r\n"), std::string::npos) << debug;
  // The program path is logged when a prefix is in use; with a blank one no such line appears.
  EXPECT_EQ(debug.find("velmarScalora"), std::string::npos);
}

TEST_F(WatchTest, PrefixSettingModesThreeToFiveActAsZeroToTwo) {
  // Each call passes one request on to the settings callback, with 3, 4 and 5 turned into 0, 1 and
  // 2 and the lower modes unchanged. Six calls therefore leave six recorded modes.
  for (int mode : {3, 4, 5, 0, 1, 2}) watch.PrefixPathSetting(mode);
  std::vector<int> modes;
  for (const auto& c : settingCalls) modes.push_back(c.mode);
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(WatchTest, RestartStopsWaitsThreeSecondsThenStartsShown) {
  Install({"velmarScalora", "velmarComm"});
  watch.FormCreate(dir.path());
  ops.running = {"velmarScalora"};

  RestartView v = watch.BeginRestart();
  EXPECT_TRUE(v.busy);
  EXPECT_EQ(v.panelText, "正在关闭velmarScalora, 请稍等3秒......");
  EXPECT_EQ(v.waitMs, 3000);
  // The stop is requested right away and the start is held back, which leaves the old process time
  // to end.
  EXPECT_EQ(ops.kills, std::vector<std::string>{"velmarScalora"});
  EXPECT_TRUE(ops.starts.empty());

  // A second early: still waiting, and the minute check keeps its hands off.
  time.Advance(std::chrono::milliseconds(2500));
  v = watch.ContinueRestart();
  EXPECT_TRUE(v.busy);
  // 3000 ms less the 2500 ms already passed: the view returns what is left, so the caller can set
  // its timer again for just that long.
  EXPECT_EQ(v.waitMs, 500);
  // The killed program is already missing from the list, so without this deferral the minute check
  // would start it during the wait and the restart would then meet a second copy.
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Deferred);
  EXPECT_TRUE(ops.starts.empty());

  // Brings the total to exactly 3000 ms, which already counts as waited out.
  time.Advance(std::chrono::milliseconds(500));
  v = watch.ContinueRestart();
  EXPECT_FALSE(v.busy);
  EXPECT_TRUE(v.success);
  ASSERT_TRUE(v.message);
  EXPECT_EQ(*v.message, "velmarScalora 服务重启成功！");
  ASSERT_EQ(ops.starts.size(), 1u);
  EXPECT_EQ(ops.starts[0].exe, dir.path() / "velmarScalora");
  EXPECT_EQ(ops.starts[0].workDir, dir.path());
  EXPECT_TRUE(ops.starts[0].shown);
  EXPECT_NE(DebugFile("velmarScalora").find(" velmarScalora重启成功！\r\n"), std::string::npos);
  EXPECT_FALSE(watch.RestartBusy());
}

// Covers the ways a restart can end. A program that isn't running skips the wait, one that
// survives the stop is not started again, and a failed start still counts as one request. Outcomes
// settled before a start go to debugLog, while a failed start goes to the file named after the
// program.
TEST_F(WatchTest, RestartOutcomes) {
  struct Case {
    const char* name;
    bool running, stubborn, startOk;
    bool success;
    const char* category;  // file the outcome line goes to
    const char* line;
    bool waits;
    size_t starts;
  } cases[] = {
      {"not running: started at once", false, false, true, true, "debugLog", "velmarComm未运行！",
       false, 1},
      {"survives the stop", true, true, true, false, "debugLog", "velmarComm正在运行！", true, 0},
      {"start fails", true, false, false, false, "velmarComm", "velmarComm重启失败！", true, 1},
  };
  Install({"velmarComm"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logDir;
    ManualTimeSource caseTime{LocalTime(2021, 2, 2, 9, 0, 0)};
    LogUnit caseLog(logDir.path(), DebugLayout::Watchdog, caseTime);
    FakeOps caseOps;
    // The watch runs on the fixture's clock, which is the one advanced below. The log has
    // caseTime, which stands still, so its file keeps the date 20210202.
    VelmarCommStartupWatch w(
        caseLog, caseOps, {},
        [this](const std::filesystem::path& p) { return installed.count(p.string()) > 0; }, time);
    // Runs with an empty settings callback, so no prefix is found and the programs are looked up
    // in the folder given here.
    w.FormCreate(dir.path());
    if (c.running) caseOps.running = {"velmarComm"};
    caseOps.stubborn = c.stubborn;
    caseOps.startOk = c.startOk;

    RestartView v = w.BeginRestart();
    EXPECT_EQ(v.busy, c.waits);
    if (v.busy) {
      time.Advance(std::chrono::seconds(3));
      v = w.ContinueRestart();
    }
    EXPECT_FALSE(v.busy);
    EXPECT_EQ(v.success, c.success);
    ASSERT_TRUE(v.message);
    EXPECT_EQ(*v.message, c.success ? "velmarComm 服务重启成功！" : "velmarComm 服务重启失败！");
    EXPECT_EQ(caseOps.starts.size(), c.starts);
    if (!caseOps.starts.empty()) {
      EXPECT_FALSE(caseOps.starts[0].shown);
    }
    std::string file =
        ReadFile(logDir.path() / "Debug" / (std::string(c.category) + "_20210202.txt"));
    // The line is looked for in the expected file alone, so an outcome logged under another
    // category fails the case.
    EXPECT_NE(file.find(c.line), std::string::npos) << file;
  }
}

TEST_F(WatchTest, AnotherAccountsCopyKnownByItsCommandLineIsNeverJoinedByASecond) {
  Install({"velmarScalora"});
  watch.FormCreate(dir.path());
  ops.othersByCommandLine["velmarScalora"] = {4242};
  const std::string seen42 = " velmarScalora 进程 4242 属于其他账户";
  const std::string seen51 = " velmarScalora 进程 5151 属于其他账户";

  // Counted as running at every check; said once, not every minute.
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
  // The notice is remembered per process number, not per program: 5151 is new and gets its own
  // line, while 4242, seen at three checks, must still appear once.
  ops.othersByCommandLine["velmarScalora"] = {4242, 5151};
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Running);
  EXPECT_TRUE(ops.starts.empty());
  std::string lines = DebugFile("velmarScalora");
  auto first = lines.find(seen42);
  ASSERT_NE(first, std::string::npos) << lines;
  EXPECT_EQ(lines.find(seen42, first + 1), std::string::npos) << lines;
  EXPECT_NE(lines.find(seen51), std::string::npos) << lines;

  // The restart button cannot stop it, so it starts no copy beside it.
  RestartView v = watch.BeginRestart();
  EXPECT_FALSE(v.busy);
  ASSERT_TRUE(v.message);
  EXPECT_FALSE(v.success);
  EXPECT_TRUE(ops.starts.empty());
  std::string debug = DebugFile("debugLog");
  EXPECT_EQ(debug.find("velmarScalora未运行！"), std::string::npos) << debug;
  EXPECT_NE(debug.find("velmarScalora正在运行！"), std::string::npos) << debug;

  // Once it has gone the watchdog starts its own.
  ops.othersByCommandLine.clear();
  EXPECT_EQ(watch.MinuteCheck(), VelmarCommStartupWatch::CheckResult::Started);
  EXPECT_EQ(ops.starts.size(), 1u);
}

// The whole text must be a positive number that fits an int, apart from outer blanks. "12abc"
// fails on its tail and "99999999999" exceeds 2147483647, so both give 60000, as do null, empty,
// zero and negative text.
TEST(WatchInterval, PositiveMillisecondsElseOneMinute) {
  struct Case {
    const char* text;
    int ms;
  } cases[] = {
      {nullptr, 60000}, {"", 60000},   {"200", 200},     {" 1500 ", 1500},
      {"0", 60000},     {"-5", 60000}, {"12abc", 60000}, {"99999999999", 60000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WatchIntervalMs(c.text), c.ms) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace velmar
