// The process helper with real child processes: what the child receives
// (arguments, environment, folder, streams) and how it ends.
#include "common/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace velmar;
using namespace std::chrono_literals;
using velmar::test::ReadAll;
using velmar::test::ReadFile;
using velmar::test::TempDir;
using velmar::test::WriteFile;

namespace {

SpawnOptions Program(std::vector<std::string> argv) {
  SpawnOptions o;
  o.argv = std::move(argv);
  return o;
}

SpawnOptions Shell(const std::string& script) { return Program({"/bin/sh", "-c", script}); }

// Runs to the end with standard output on a pipe.
std::string OutputOf(SpawnOptions o) {
  o.out = StreamTarget::Pipe();
  Process p = Process::Spawn(o);
  EXPECT_TRUE(p.Started()) << p.Error();
  std::string text = ReadAll(p.StdoutFd());
  EXPECT_TRUE(p.Wait().Success());
  return text;
}

pid_t ParsePid(const std::string& text) {
  pid_t pid = 0;
  std::from_chars(text.data(), text.data() + text.size(), pid);
  return pid;
}

// Gone, or a zombie nobody reaped yet: either way it runs no more.
bool Ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto p = stat.rfind(')');
  return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'Z';
}

// Waits for something a detached or orphaned process does; bounded.
bool Eventually(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

void ExpectEnded(pid_t pid) {
  EXPECT_TRUE(Eventually([pid] { return Ended(pid); })) << pid;
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  SpawnOptions o;
  o.argv = {"/usr/bin/printf", "%s\\n", "two words", "\"quoted\"", "$HOME", "a;b|c", "", "*"};
  EXPECT_EQ(OutputOf(o), "two words\n\"quoted\"\n$HOME\na;b|c\n\n*\n");
}

TEST(Process, EnvironmentAndFolder) {
  TempDir tmp;
  ::setenv("VELMAR_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("VELMAR_PROCESS_TEST_GONE", "gone", 1);
  SpawnOptions o = Shell(
      "echo \"$VELMAR_PROCESS_TEST_KEPT|${VELMAR_PROCESS_TEST_GONE-unset}|$VELMAR_PROCESS_TEST_NEW|"
      "$(pwd -P)\"");
  o.env = {{"VELMAR_PROCESS_TEST_NEW", "a b=c"}};
  o.unsetEnv = {"VELMAR_PROCESS_TEST_GONE"};
  o.workDir = tmp.path();
  const std::string real = std::filesystem::canonical(tmp.path()).string();
  EXPECT_EQ(OutputOf(o), "kept|unset|a b=c|" + real + "\n");
  // The caller's own environment is left as it was.
  EXPECT_STREQ(std::getenv("VELMAR_PROCESS_TEST_GONE"), "gone");
  EXPECT_EQ(std::getenv("VELMAR_PROCESS_TEST_NEW"), nullptr);
  ::unsetenv("VELMAR_PROCESS_TEST_KEPT");
  ::unsetenv("VELMAR_PROCESS_TEST_GONE");
}

TEST(Process, BareNameIsFoundOnTheChildsPath) {
  TempDir tmp;
  WriteFile(tmp / "bin/velmar-stand-in", "#!/bin/sh\necho stand-in \"$@\"\n");
  ::chmod((tmp / "bin/velmar-stand-in").c_str(), 0755);
  SpawnOptions o;
  o.argv = {"velmar-stand-in", "x"};
  o.env = {{"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"}};
  EXPECT_EQ(OutputOf(o), "stand-in x\n");

  // Not found, not runnable, or nothing to run: an error, no child.
  WriteFile(tmp / "bin/not-executable", "#!/bin/sh\n");
  for (const std::vector<std::string>& argv :
       std::vector<std::vector<std::string>>{{"velmar-no-such-program"},
                                             {(tmp / "bin/not-executable").string()},
                                             {(tmp / "missing/prog").string()},
                                             {}}) {
    o.argv = argv;
    Process p = Process::Spawn(o);
    EXPECT_FALSE(p.Started()) << (argv.empty() ? "" : argv[0]);
    EXPECT_FALSE(p.Error().empty());
    if (!argv.empty()) {
      EXPECT_NE(p.Error().find(argv[0]), std::string::npos) << p.Error();
    }
  }
  // A folder that does not exist stops the start too.
  o = Shell("true");
  o.workDir = tmp / "missing";
  EXPECT_FALSE(Process::Spawn(o).Started());
}

TEST(Process, StreamsToFilesPipesAndNull) {
  TempDir tmp;
  WriteFile(tmp / "in.txt", "from file\n");
  WriteFile(tmp / "err.txt", "earlier\n");
  WriteFile(tmp / "out.txt", "replaced\n");
  SpawnOptions o = Shell("cat; echo to-err >&2");
  o.in = StreamTarget::File(tmp / "in.txt");
  o.out = StreamTarget::File(tmp / "out.txt");
  o.err = StreamTarget::AppendTo(tmp / "err.txt");
  EXPECT_TRUE(Process::Spawn(o).Wait().Success());
  EXPECT_EQ(ReadFile(tmp / "out.txt"), "from file\n");
  EXPECT_EQ(ReadFile(tmp / "err.txt"), "earlier\nto-err\n");

  // Input through a pipe: closing it ends the child's read.
  o.in = StreamTarget::Pipe();
  o.out = StreamTarget::Pipe();
  o.err = StreamTarget::Pipe();
  Process p = Process::Spawn(o);
  ASSERT_TRUE(p.Started()) << p.Error();
  ASSERT_EQ(::write(p.StdinFd(), "piped\n", 6), 6);
  p.CloseStdin();
  EXPECT_EQ(ReadAll(p.StdoutFd()), "piped\n");
  EXPECT_EQ(ReadAll(p.StderrFd()), "to-err\n");
  EXPECT_TRUE(p.Wait().Success());

  // Null input reads as empty at once.
  o.in = StreamTarget::Null();
  o.err = StreamTarget::Null();
  EXPECT_EQ(OutputOf(o), "");

  // Only standard error can follow standard output.
  o.in = StreamTarget::SameAsStdout();
  EXPECT_FALSE(Process::Spawn(o).Started());
}

TEST(Process, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code, signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"kill -TERM $$", -1, SIGTERM},
      // The parent's ignored SIGPIPE is not inherited: writing to a closed
      // pipe kills the child as it would from a terminal.
      {"kill -PIPE $$", -1, SIGPIPE},
  };
  auto old = ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    Process p = Process::Spawn(Shell(c.script));
    ASSERT_TRUE(p.Started()) << p.Error();
    const ExitStatus st = p.Wait();
    EXPECT_EQ(st.code, c.code) << c.script;
    EXPECT_EQ(st.signal, c.signal) << c.script;
    EXPECT_EQ(st.Success(), c.code == 0) << c.script;
    // Reaped once; asking again answers the same.
    EXPECT_EQ(p.WaitFor(0ms)->signal, c.signal);
  }
  ::signal(SIGPIPE, old);
}

TEST(Process, TimeOutAndGroupKill) {
  SpawnOptions o = Shell("sleep 60 & echo $!; wait");
  o.out = StreamTarget::Pipe();
  Process p = Process::Spawn(o);
  ASSERT_TRUE(p.Started()) << p.Error();
  const pid_t grandchild = ParsePid(velmar::test::ReadLine(p.StdoutFd()));
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(::getpgid(p.Pid()), p.Pid());
  EXPECT_EQ(::getpgid(grandchild), p.Pid());
  EXPECT_FALSE(p.WaitFor(0ms).has_value());
  EXPECT_FALSE(p.WaitFor(20ms).has_value());
  EXPECT_TRUE(p.Running());
  ASSERT_TRUE(p.Signal(SIGKILL));
  EXPECT_EQ(p.Wait().signal, SIGKILL);
  ExpectEnded(grandchild);
}

TEST(Process, DestructionKillsWhatIsStillRunningReleaseDoesNot) {
  pid_t owned = 0, grandchild = 0;
  {
    SpawnOptions o = Shell("sleep 60 & echo $!; wait");
    o.out = StreamTarget::Pipe();
    Process p = Process::Spawn(o);
    ASSERT_TRUE(p.Started()) << p.Error();
    grandchild = ParsePid(velmar::test::ReadLine(p.StdoutFd()));
    owned = p.Pid();
    Process moved = std::move(p);
    // A moved-from process owns nothing.
    EXPECT_FALSE(p.Started());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.Pid(), owned);
  }
  // Reaped by the destructor: the pid is no child of ours any more.
  EXPECT_EQ(::waitpid(owned, nullptr, WNOHANG), -1);
  ExpectEnded(grandchild);

  pid_t released = 0;
  {
    Process p = Process::Spawn(Shell("exec sleep 60"));
    ASSERT_TRUE(p.Started());
    released = p.Release();
  }
  EXPECT_EQ(::waitpid(released, nullptr, WNOHANG), 0);
  ::kill(released, SIGKILL);
  int st = 0;
  EXPECT_EQ(::waitpid(released, &st, 0), released);
  EXPECT_TRUE(WIFSIGNALED(st));
}

TEST(RunProgram, OutputStatusAndTimeOut) {
  RunResult r = RunProgram(Shell("echo out; echo err >&2; exit 2"), 20s);
  EXPECT_TRUE(r.error.empty());
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status.code, 2);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_FALSE(r.Success());

  // Output past the limit is dropped, the program still runs to its end.
  r = RunProgram(Shell("printf 0123456789"), 20s, 4);
  EXPECT_TRUE(r.Success());
  EXPECT_EQ(r.output, "0123");

  r = RunProgram(Shell("echo started; exec sleep 60"), 100ms);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status.signal, SIGKILL);
  // On a busy machine the time-out may come before the echo: what was
  // written by then is kept, nothing else.
  EXPECT_TRUE(std::string("started\n").starts_with(r.output)) << r.output;

  r = RunProgram(Program({"velmar-no-such-program"}), 1s);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(r.Success());
}

TEST(RunProgram, EndsWithTheProgramNotWithWhatItLeftBehind) {
  // The background sleep keeps the output pipe open after the shell ends.
  RunResult r = RunProgram(Shell("sleep 60 & echo $!"), 30s);
  const pid_t left = ParsePid(r.output);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.Success()) << r.output;
  ASSERT_GT(left, 0);
  ::kill(left, SIGKILL);
}

TEST(StartDetached, RunsOnInItsOwnSessionAndReportsFailures) {
  TempDir tmp;
  SpawnOptions o =
      Shell("echo \"$$ $PPID $VELMAR_DETACHED\" > started.tmp && mv started.tmp started");
  o.workDir = tmp.path();
  o.env = {{"VELMAR_DETACHED", "yes"}};
  o.in = o.out = o.err = StreamTarget::Null();
  std::string error;
  pid_t told = 0;
  ASSERT_TRUE(StartDetached(o, &error, &told)) << error;
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tmp / "started"); }));
  const std::string line = ReadFile(tmp / "started");
  const pid_t pid = ParsePid(line);
  ASSERT_GT(pid, 0) << line;
  // The id it tells is the program's own, not the middle process's.
  EXPECT_EQ(told, pid);
  EXPECT_NE(line.find(" yes\n"), std::string::npos) << line;
  // Not our child: its parent was a short-lived middle process.
  EXPECT_NE(ParsePid(line.substr(line.find(' ') + 1)), ::getpid()) << line;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  const pid_t sid = ::getsid(pid);
  if (sid > 0) {
    EXPECT_NE(sid, ::getsid(0));
  }

  std::vector<SpawnOptions> bad(3, Program({"/bin/true"}));
  bad[0].argv = {(tmp / "missing").string()};
  bad[1].workDir = tmp / "missing";
  bad[2].out = StreamTarget::Pipe();
  for (const auto& b : bad) {
    error.clear();
    EXPECT_FALSE(StartDetached(b, &error));
    EXPECT_FALSE(error.empty());
  }
}
