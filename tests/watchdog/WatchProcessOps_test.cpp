// The watchdog's process operations on the real process table: the watched
// program is its own executable file and the process it started, never
// another program of the same name.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"
#include "watchdog/UFrmVelmarCommStartup_Process.h"

namespace velmar {
namespace {

using test::TempDir;

// Pids the dummy wrote to started.txt in its working folder.
std::vector<pid_t> StartedIn(const std::filesystem::path& dir) {
  std::vector<pid_t> pids;
  std::ifstream in(dir / "started.txt");
  pid_t pid = 0;
  std::string cwd;
  while (in >> pid >> cwd) pids.push_back(pid);
  return pids;
}

template <class Pred>
bool Eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto p = stat.rfind(')');
  return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

// Two program folders, each with the dummy under the kiosk's name; what the
// watchdog starts is ended at the end.
class WatchProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* dir : {&watched_, &other_}) {
      std::filesystem::copy_file(DUMMY_PROGRAM, *dir / "velmarScalora");
      std::filesystem::permissions(*dir / "velmarScalora", std::filesystem::perms::owner_all);
    }
  }
  void TearDown() override {
    for (const auto* dir : {&watched_, &other_, &script_})
      for (pid_t pid : StartedIn(dir->path())) ::kill(pid, SIGKILL);
  }
  WatchedProgram Program(const TempDir& dir) const {
    return WatchedProgram{"velmarScalora", dir / "velmarScalora", false};
  }
  // The other folder's copy, started by someone else than the watchdog.
  Process StartStranger() {
    SpawnOptions o;
    o.argv = {(other_ / "velmarScalora").string()};
    o.workDir = other_.path();
    Process p = Process::Spawn(o);
    EXPECT_TRUE(p.Started()) << p.Error();
    EXPECT_TRUE(Eventually([&] { return StartedIn(other_.path()).size() == 1; }));
    return p;
  }

  TempDir watched_, other_, script_;
};

TEST_F(WatchProcessesTest, ASameNamedProgramElsewhereIsNeitherCountedNorEnded) {
  Process stranger = StartStranger();
  WatchProcessOpsQt ops;
  const WatchedProgram kiosk = Program(watched_);
  EXPECT_FALSE(ops.FindProgram(kiosk).running);
  EXPECT_FALSE(ops.KillProcess(kiosk));
  EXPECT_TRUE(stranger.Running());

  ASSERT_TRUE(ops.StartProgram(kiosk.exePath, watched_.path(), false));
  ASSERT_TRUE(Eventually([&] { return StartedIn(watched_.path()).size() == 1; }));
  const pid_t own = StartedIn(watched_.path())[0];
  EXPECT_TRUE(ops.FindProgram(kiosk).running);
  // A watchdog started again knows the program by its file alone.
  WatchProcessOpsQt fresh;
  EXPECT_TRUE(fresh.FindProgram(kiosk).running);

  EXPECT_TRUE(fresh.KillProcess(kiosk));
  EXPECT_TRUE(Eventually([&] { return !Alive(own); }));
  EXPECT_FALSE(ops.FindProgram(kiosk).running);
  EXPECT_TRUE(stranger.Running());
}

TEST_F(WatchProcessesTest, TheProcessItStartedCountsThoughItRunsAnotherFile) {
  // A program that is a script runs as its interpreter, so its file is
  // never a process's executable.
  const auto wrapper = script_ / "velmarScalora";
  test::WriteFile(wrapper, "#!/bin/sh\nexec '" + std::string(DUMMY_PROGRAM) + "'\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  Process stranger = StartStranger();
  WatchProcessOpsQt ops;
  const WatchedProgram kiosk = Program(script_);
  EXPECT_FALSE(ops.FindProgram(kiosk).running);

  ASSERT_TRUE(ops.StartProgram(wrapper, script_.path(), false));
  ASSERT_TRUE(Eventually([&] { return StartedIn(script_.path()).size() == 1; }));
  const pid_t own = StartedIn(script_.path())[0];
  EXPECT_TRUE(ops.FindProgram(kiosk).running);
  EXPECT_FALSE(WatchProcessOpsQt().FindProgram(kiosk).running);

  EXPECT_TRUE(ops.KillProcess(kiosk));
  EXPECT_TRUE(Eventually([&] { return !Alive(own); }));
  EXPECT_FALSE(ops.FindProgram(kiosk).running);
  EXPECT_FALSE(ops.KillProcess(kiosk));
  EXPECT_TRUE(stranger.Running());
}

// Another account's copy, as the process table shows it to us: its
// executable link cannot be read, its command line can. A live process of
// ours stands for it, so a stop would be seen.
TEST_F(WatchProcessesTest, AnotherAccountsCopyCountsAsRunningButIsNeverStopped) {
  Process stranger = StartStranger();
  const std::string pid = std::to_string(stranger.Pid());
  const WatchedProgram kiosk = Program(watched_);
  TempDir proc;
  test::WriteFile(proc / pid / "cmdline", kiosk.exePath.string() + std::string(1, '\0'));
  test::WriteFile(proc / pid / "stat", pid + " (velmarScalora) S 1 1 1 0 -1 0\n");

  WatchProcessOpsQt ops(proc.path());
  const ProgramPresence found = ops.FindProgram(kiosk);
  EXPECT_TRUE(found.running);
  EXPECT_EQ(found.byCommandLine, std::vector<pid_t>{stranger.Pid()});
  EXPECT_FALSE(ops.KillProcess(kiosk));
  EXPECT_TRUE(stranger.Running());
  EXPECT_FALSE(ops.FindProgram(Program(other_)).running);
}

}  // namespace
}  // namespace velmar
