/*
 * Runs real child processes from a private copy of /bin/sleep to check how processes are found, by
 * name or by executable file, and how they are stopped. The fixture keeps the pids it must still
 * clean up, and TearDown kills and reaps them. Because the children belong to the test process, an
 * ended one stays a zombie until waitpid collects it, so the order of checks and reaping matters.
 * One test replaces the process table with a folder of hand-made entries, for cases that are hard
 * to stage with live processes.
 */
#include "common/velmarToolUnit_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace velmar {
namespace {

class ChildProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of our own, so a real program of another test run is never hit.
    name_ = "velmarCommT" + std::to_string(::getpid());
    exe_ = dir_ / name_;
    // A copy rather than a symlink: /proc/<pid>/exe names the resolved file, which for a link
    // would be the system's sleep.
    std::filesystem::copy_file("/bin/sleep", exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    // SIGKILL cannot be ignored, so the blocking waitpid after it comes back even for a child that
    // ignores SIGTERM.
    for (pid_t p : children_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  pid_t Start() {
    const std::string path = exe_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    return pid;
  }
  // Waits (bounded) for the child to end; true with its signal when it did.
  bool Ended(pid_t pid, int* sig) {
    // 500 tries 10 ms apart make about 5 seconds, far below the 60 the child sleeps, so a child
    // seen to end was stopped and did not just run out.
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // Once reaped, the pid may be given to another process, so TearDown must no longer signal
        // it.
        std::erase(children_, pid);
        *sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // waitpid returns 0 while the child lives. If the child has ended, this call reaps it, and a
  // later Ended would no longer get its status.
  bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  test::TempDir dir_;
  std::string name_;
  std::filesystem::path exe_;
  std::vector<pid_t> children_;
};

TEST_F(ChildProcesses, FoundByNameInAnyCaseWithOrWithoutExe) {
  EXPECT_FALSE(ProcessExists(name_));
  Start();
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upperPath = exe_.string();
  for (char& c : upperPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& n : {name_, name_ + ".exe", upper + ".EXE", exe_.string(), upperPath})
    EXPECT_TRUE(ProcessExists(n)) << n;
  // The whole name has to match: a prefix, a longer name, an empty name, a bare ".exe" and the
  // program's folder all find nothing.
  for (const std::string& n : {std::string("velmarCommT"), name_ + "x", std::string(""),
                               std::string(".exe"), dir_.path().string()})
    EXPECT_FALSE(ProcessExists(n)) << n;
}

TEST_F(ChildProcesses, KillStopsOnlyTheFirstMatch) {
  const pid_t first = Start();
  const pid_t second = Start();
  // The test counts on the first match being the lower pid. Should pid numbering wrap between the
  // two starts, it stops here instead of blaming KillProcess.
  ASSERT_LT(first, second);
  EXPECT_TRUE(KillProcess(name_ + ".exe"));
  int sig = 0;
  ASSERT_TRUE(Ended(first, &sig));
  EXPECT_EQ(sig, SIGTERM);
  EXPECT_TRUE(Running(second));
  EXPECT_TRUE(ProcessExists(name_));

  // Killed but not yet reaped: a zombie is no longer "running".
  EXPECT_TRUE(KillProcess(name_));
  // Nothing polls between the kill and this check, so KillProcess may return only after the
  // process has ended. The zombie is still there until Ended reaps it below.
  EXPECT_FALSE(ProcessExists(name_));
  EXPECT_FALSE(KillProcess(name_));
  ASSERT_TRUE(Ended(second, &sig));
}

TEST_F(ChildProcesses, ByExecutableOnlyThatFileCountsAndOnlyItIsStopped) {
  // The same program under the same name in another folder.
  test::TempDir otherDir;
  const auto other = otherDir / name_;
  std::filesystem::copy_file(exe_, other);
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  const std::string otherPath = other.string();
  char* argv[] = {const_cast<char*>(otherPath.c_str()), const_cast<char*>("60"), nullptr};
  pid_t stranger = 0;
  ASSERT_EQ(posix_spawn(&stranger, otherPath.c_str(), nullptr, nullptr, argv, environ), 0);
  children_.push_back(stranger);

  EXPECT_TRUE(ProcessesOfExecutable(exe_).empty());
  // With nothing to stop the result is false, and the stranger of the same name must survive the
  // call.
  EXPECT_FALSE(StopProcesses(ProcessesOfExecutable(exe_)));
  EXPECT_TRUE(Running(stranger));

  const pid_t watched = Start();
  EXPECT_EQ(ProcessesOfExecutable(exe_), std::vector<pid_t>{watched});
  // Reached through a link to its folder: still the same file.
  std::filesystem::create_directory_symlink(dir_.path(), otherDir / "link");
  EXPECT_EQ(ProcessesOfExecutable(otherDir / "link" / name_), std::vector<pid_t>{watched});
  EXPECT_TRUE(ProcessStartTime(watched).has_value());

  EXPECT_TRUE(StopProcesses(ProcessesOfExecutable(exe_)));
  int sig = 0;
  ASSERT_TRUE(Ended(watched, &sig));
  EXPECT_EQ(sig, SIGTERM);
  // Ended has reaped the child by now, so its process entry is gone and there is no start time to
  // read.
  EXPECT_FALSE(ProcessStartTime(watched).has_value());
  EXPECT_TRUE(Running(stranger));
  EXPECT_EQ(ProcessesOfExecutable(other), std::vector<pid_t>{stranger});
}

// A process table of our own: what each process's entries say about it.
// A process whose link cannot be read stands for another account's.
TEST(ProcessesOfExecutable, AReadableLinkToTheFileOrElseTheCommandThatStartedIt) {
  test::TempDir root;
  const auto app = root / "app";
  const auto elsewhere = root / "elsewhere";
  std::filesystem::create_directories(app);
  std::filesystem::create_directories(elsewhere);
  test::WriteFile(app / "velmarScalora", "");
  test::WriteFile(elsewhere / "velmarScalora", "");
  std::filesystem::create_directory_symlink(app, root / "link");
  // Resolved first, so the link targets below still agree if the temporary folder is itself
  // reached through a symlink.
  const std::string watched = std::filesystem::weakly_canonical(app / "velmarScalora").string();
  const std::string stranger =
      std::filesystem::weakly_canonical(elsewhere / "velmarScalora").string();
  const auto proc = root / "proc";
  enum Counts { No, ByLink, ByCommandLine };
  struct Entry {
    int pid;
    std::string exe;  // link target; empty: the link cannot be read
    std::string cmdline;
    char state;
    Counts counts;
  } entries[] = {
      {101, watched, "velmarScalora", 'S', ByLink},
      {102, watched + " (deleted)", "velmarScalora", 'S', ByLink},  // replaced while it runs
      {103, stranger, watched, 'S', No},                            // same name, other folder
      {104, "", watched, 'S', ByCommandLine},
      {105, "", "velmarScalora", 'R', ByCommandLine},  // found on the PATH
      {106, watched, "velmarScalora", 'Z', No},        // ended, not yet reaped
      {107, watched + "2", "velmarScalora2", 'S', No},
      {108, "", "./velmarScalora" + std::string(1, '\0') + "-x", 'S', ByCommandLine},
      {109, "", (root / "link" / "velmarScalora").string(), 'S', ByCommandLine},
      {110, "", stranger, 'S', No},                                 // a full path elsewhere
      {111, "", "less" + std::string(1, '\0') + watched, 'S', No},  // an argument names it
      {112, "", watched, 'Z', No},
      {113, "", "", 'S', No},  // a kernel thread
      {114, "", "velmarScalora2", 'S', No},
  };
  for (const Entry& e : entries) {
    const auto dir = proc / std::to_string(e.pid);
    std::filesystem::create_directories(dir);
    // The target need not exist, which lets an entry point at a name such as "velmarScalora
    // (deleted)".
    if (!e.exe.empty()) std::filesystem::create_symlink(e.exe, dir / "exe");
    // As in the real /proc, each argument ends with a NUL: entry 108 becomes "./velmarScalora",
    // NUL, "-x", NUL. A kernel thread's file stays empty.
    test::WriteFile(dir / "cmdline", e.cmdline.empty() ? "" : e.cmdline + std::string(1, '\0'));
    test::WriteFile(dir / "stat", std::to_string(e.pid) + " (velmarScalora) " +
                                      std::string(1, e.state) + " 1 1 1 0 -1 0\n");
  }
  // A folder whose name is not a number must be passed over.
  std::filesystem::create_directories(proc / "self");
  std::vector<pid_t> byLink, byCommandLine;
  for (const Entry& e : entries) {
    if (e.counts == ByLink) byLink.push_back(e.pid);
    if (e.counts == ByCommandLine) byCommandLine.push_back(e.pid);
  }
  // The lists are compared in order, so pids must come back ascending: 101, 102 by link and 104,
  // 105, 108, 109 by command line.
  const ExecutableProcesses found = FindProcessesOfExecutable(app / "velmarScalora", proc);
  EXPECT_EQ(found.running, byLink);
  EXPECT_EQ(found.byCommandLine, byCommandLine);
  // The plain list leaves out the command line matches, which are weaker evidence than a readable
  // link.
  EXPECT_EQ(ProcessesOfExecutable(app / "velmarScalora", proc), byLink);
  const ExecutableProcesses none = FindProcessesOfExecutable(app / "missing", proc);
  EXPECT_TRUE(none.running.empty());
  EXPECT_TRUE(none.byCommandLine.empty());
}

TEST_F(ChildProcesses, ProgramIgnoringTermIsKilled) {
  // sleep started with SIGTERM ignored (spawn attribute): the caller still
  // expects it gone.
  const std::string path = exe_.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // An empty set means no signal is put back to its default, so the ignored SIGTERM survives the
  // exec.
  posix_spawnattr_setsigdefault(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ign, &old);  // inherited as ignored by the child
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ), 0);
  // Put back right after the spawn, so the test process ignores SIGTERM no longer than it must.
  sigaction(SIGTERM, &old, nullptr);
  posix_spawnattr_destroy(&attr);
  children_.push_back(pid);

  EXPECT_TRUE(KillProcess(name_));
  int sig = 0;
  ASSERT_TRUE(Ended(pid, &sig));
  // SIGTERM had no effect, so the signal that ended the child shows that KillProcess went on to
  // SIGKILL.
  EXPECT_EQ(sig, SIGKILL);
}

}  // namespace
}  // namespace velmar
