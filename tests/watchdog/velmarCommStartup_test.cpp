// The built watchdog against a real dummy program in a temporary program
// folder: it is started, killed, and must come back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace velmar {
namespace {

using test::ReadFile;
using test::TempDir;

struct Started {
  pid_t pid;
  std::string cwd;
};

std::vector<Started> ReadStarted(const std::filesystem::path& file) {
  std::vector<Started> out;
  std::ifstream in(file);
  Started s;
  while (in >> s.pid >> s.cwd) out.push_back(s);
  return out;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

std::string DebugFileStartingWith(const std::filesystem::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return ReadFile(e.path());
  return {};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A program folder holding a copy of the dummy under the kiosk's name, and
// the watchdogs started on it; everything started is stopped at the end.
class WatchdogProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(DUMMY_PROGRAM, app.path() / "velmarScalora");
    std::filesystem::permissions(app.path() / "velmarScalora", std::filesystem::perms::owner_all);
    // The shared temporary folder, open to every account as /tmp is.
    std::filesystem::create_directories(app.path() / "tmp");
    std::filesystem::permissions(app.path() / "tmp",
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  }
  void TearDown() override {
    watchdogs.clear();  // killed and reaped
    for (const auto& s : ReadStarted(app.path() / "started.txt")) ::kill(s.pid, SIGKILL);
  }

  // interval: the time between two checks of the program.
  Process& StartWatchdog(std::chrono::milliseconds interval = std::chrono::milliseconds(200)) {
    SpawnOptions o;
    o.argv = {(test::BinDir() / "velmarCommStartup").string()};
    o.env = {
        {"VELMAR_APP_DIR", app.path().string()},
        {"VELMAR_WATCHDOG_INTERVAL_MS", std::to_string(interval.count())},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"TMPDIR", (app.path() / "tmp").string()},
        {"HOME", app.path().string()},
    };
    // No runtime folder: the single-instance lock and socket go to the
    // program folder, apart from other tests.
    o.unsetEnv.push_back("XDG_RUNTIME_DIR");
    // No setting of the test run's own reaches the watchdog.
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (s.rfind("VELMAR_", 0) == 0) o.unsetEnv.push_back(s.substr(0, s.find('=')));
    }
    return watchdogs.emplace_back(Process::Spawn(o));
  }

  TempDir app;
  std::deque<Process> watchdogs;
};

TEST_F(WatchdogProgramTest, RestartsKilledProgramAndStaysSingle) {
  const auto started = app.path() / "started.txt";
  constexpr std::chrono::milliseconds interval(100);
  Process& first = StartWatchdog(interval);
  ASSERT_TRUE(first.Started()) << first.Error();

  // Not running at the first check: started in its own folder.
  ASSERT_TRUE(WaitFor([&] { return ReadStarted(started).size() == 1; }, std::chrono::seconds(20)));
  Started one = ReadStarted(started)[0];
  EXPECT_EQ(std::filesystem::path(one.cwd), app.path());

  // Gone: back within a few checks, and only once.
  ASSERT_EQ(::kill(one.pid, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadStarted(started).size() >= 2; }, std::chrono::seconds(20)));
  // No check announces itself: four of them run meanwhile, and none may
  // start a second copy.
  std::this_thread::sleep_for(4 * interval);
  auto all = ReadStarted(started);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[1].pid, one.pid);
  EXPECT_EQ(::kill(all[1].pid, 0), 0);

  const auto debug = app.path() / "Log" / "Debug";
  std::string restarts = DebugFileStartingWith(debug, "velmarScalora_");
  EXPECT_EQ(Count(restarts, " velmarScalora意外退出,重启启动\r\n"), 2u) << restarts;
  EXPECT_NE(DebugFileStartingWith(debug, "debugLog_").find(" 启动定时服务 --- 1分钟 \r\n"),
            std::string::npos);

  // A second start hands over to the first and ends.
  Process& second = StartWatchdog(interval);
  ASSERT_TRUE(second.Started()) << second.Error();
  auto status = second.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Success());
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(ReadStarted(started).size(), 2u);
}

TEST_F(WatchdogProgramTest, LocksLeftInTheSharedFolderByAnotherAccountDoNotKeepItFromStarting) {
  // Planted beforehand where the temporary folder's lock of this user's
  // watchdog would be: a lock naming a process that does not exist, and the
  // guard taken before a stale lock is removed, naming a live process of
  // theirs (this test) — together what the sticky folder does to a lock it
  // forbids us to remove, even where the test runs as root.
  const std::string lockName =
      "velmar-" + std::to_string(::getuid()) + "-5bd4ecb3ea64369f30cb.lock";
  const std::string pidMax = ReadFile("/proc/sys/kernel/pid_max");
  const std::string dead = pidMax.substr(0, pidMax.find('\n'));  // never a process id
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const std::string staleLock = dead + "\nvelmarCommStartup\n\n";
  const std::string guard = std::to_string(::getpid()) + "\n" + self + "\n\n";
  test::WriteFile(app.path() / "tmp" / lockName, staleLock);
  test::WriteFile(app.path() / "tmp" / (lockName + ".rmlock"), guard);

  Process& first = StartWatchdog();
  ASSERT_TRUE(first.Started()) << first.Error();
  ASSERT_TRUE(WaitFor([&] { return ReadStarted(app.path() / "started.txt").size() == 1; },
                      std::chrono::seconds(20)));
  EXPECT_TRUE(first.Running());

  // Its lock is in a folder of its own account that no one else may enter.
  const auto run = app.path() / ("run-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  bool lock = false;
  for (const auto& e : std::filesystem::directory_iterator(run))
    lock = lock || e.path().extension() == ".lock";
  EXPECT_TRUE(lock);

  // A real second start of the same account is still refused.
  Process& second = StartWatchdog();
  ASSERT_TRUE(second.Started()) << second.Error();
  auto status = second.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Success());
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(ReadStarted(app.path() / "started.txt").size(), 1u);
  // Nothing of the other account's was touched.
  EXPECT_EQ(ReadFile(app.path() / "tmp" / lockName), staleLock);
  EXPECT_EQ(ReadFile(app.path() / "tmp" / (lockName + ".rmlock")), guard);
}

TEST_F(WatchdogProgramTest, AProgramOfTheSameNameElsewhereIsNotTheWatchedOne) {
  // The same program under the same name in another folder, already running.
  TempDir other;
  std::filesystem::copy_file(DUMMY_PROGRAM, other / "velmarScalora");
  std::filesystem::permissions(other / "velmarScalora", std::filesystem::perms::owner_all);
  SpawnOptions o;
  o.argv = {(other / "velmarScalora").string()};
  o.workDir = other.path();
  Process stranger = Process::Spawn(o);
  ASSERT_TRUE(stranger.Started()) << stranger.Error();
  ASSERT_TRUE(WaitFor([&] { return ReadStarted(other / "started.txt").size() == 1; },
                      std::chrono::seconds(20)));

  Process& watchdog = StartWatchdog();
  ASSERT_TRUE(watchdog.Started()) << watchdog.Error();
  // Its own program is not running: started in its own folder.
  ASSERT_TRUE(WaitFor([&] { return ReadStarted(app.path() / "started.txt").size() == 1; },
                      std::chrono::seconds(20)));
  EXPECT_EQ(std::filesystem::path(ReadStarted(app.path() / "started.txt")[0].cwd), app.path());
  EXPECT_TRUE(stranger.Running());
  EXPECT_EQ(ReadStarted(other / "started.txt").size(), 1u);
}

}  // namespace
}  // namespace velmar
