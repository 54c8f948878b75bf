/*
 * Starts programs either as children the caller keeps hold of, through posix_spawn, or as
 * independent ones, through a double fork. Both ways first run Prepare, which settles the
 * environment, the program path and the three streams into a Prepared object that closes whatever
 * descriptors are left in it when it goes out of scope. A kept child is then waited for and
 * signalled through Process, where a filled status_ means the child is gone and stops further
 * waits on its id. RunProgram builds on those calls with a loop that alternates between checking
 * for the end and reading output.
 */
#include "common/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace velmar {
namespace {

using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what, int e) {
  return what + ": " + std::generic_category().message(e);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Everything the child needs, built before it exists: after fork() in a
// threaded program only async-signal-safe calls are allowed, so no string
// is built and no variable set once the child runs.
struct Prepared {
  std::string program;
  std::vector<std::string> args, envs;
  // These point into the strings of args and envs, so neither vector may change once they are
  // filled.
  std::vector<char*> argv, envp;
  int fds[3] = {-1, -1, -1};         // what becomes 0, 1, 2 in the child (-1: inherit)
  int parentEnds[3] = {-1, -1, -1};  // the parent's ends of pipes
  bool errToOut = false;
  std::string error;

  ~Prepared() {
    for (int& fd : fds) CloseFd(fd);
    for (int& fd : parentEnds) CloseFd(fd);
  }
};

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Inherited entries that are set or unset by the options are dropped first, so a name does not end
// up twice: FOO=1 in the caller and FOO=2 in env leave just FOO=2. A name in both env and unsetEnv
// is set.
void BuildEnvironment(const SpawnOptions& o, Prepared& p) {
  auto overridden = [&o](const std::string& name) {
    return std::any_of(o.env.begin(), o.env.end(), [&](auto& kv) { return kv.first == name; }) ||
           std::find(o.unsetEnv.begin(), o.unsetEnv.end(), name) != o.unsetEnv.end();
  };
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (!overridden(NameOf(entry))) p.envs.push_back(std::move(entry));
  }
  for (const auto& [k, v] : o.env) p.envs.push_back(k + "=" + v);
}

bool IsExecutableFile(const std::string& path) {
  std::error_code ec;
  // The file type is checked too, because a folder with search permission also passes X_OK.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name is looked up on the child's own PATH, as `env PATH=... name`
// does, so a test can put a stand-in program first.
bool ResolveProgram(const std::string& name, Prepared& p) {
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(name, ec);
    // Made absolute because the child changes to workDir before the exec, which would give a
    // relative path another meaning.
    p.program = ec ? name : abs.string();
    return true;
  }
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  // Reads the finished child environment, so BuildEnvironment must have run. The default above
  // holds when there is no PATH entry.
  for (const auto& e : p.envs)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  size_t start = 0;
  // The <= lets a trailing colon yield one last empty entry. With "/a:/b" (5 characters) start
  // goes 0, 3, 6 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) {
      p.program = candidate;
      return true;
    }
    start = end + 1;
  }
  p.error = "cannot find program " + name + " on PATH";
  return false;
}

bool OpenStream(const StreamTarget& t, int which, bool allowPipe, Prepared& p) {
  // Close-on-exec keeps these originals out of the started program; the copies dup2 makes on 0, 1
  // and 2 do not carry the flag.
  int flags = O_CLOEXEC;
  switch (t.kind) {
    case StreamTarget::Kind::Inherit:
      return true;
    case StreamTarget::Kind::SameAsStdout:
      if (which != 2) {
        p.error = "only standard error can follow standard output";
        return false;
      }
      // Just noted here: the copy from 1 to 2 has to wait until the child's standard output is in
      // place.
      p.errToOut = true;
      return true;
    case StreamTarget::Kind::Null:
      p.fds[which] = ::open("/dev/null", O_RDWR | flags);
      break;
    case StreamTarget::Kind::File:
      flags |= which == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
      p.fds[which] = ::open(t.file.c_str(), flags, 0644);
      break;
    case StreamTarget::Kind::AppendFile:
      flags |= which == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_APPEND);
      p.fds[which] = ::open(t.file.c_str(), flags, 0644);
      break;
    case StreamTarget::Kind::Pipe: {
      if (!allowPipe) {
        p.error = "a detached program cannot keep a pipe to its starter";
        return false;
      }
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) {
        p.error = ErrnoText("pipe", errno);
        return false;
      }
      // ends[0] is the reading end. The child reads its standard input, so it gets ends[0] there
      // and ends[1] for an output; the parent keeps the opposite one.
      p.fds[which] = which == 0 ? ends[0] : ends[1];
      p.parentEnds[which] = which == 0 ? ends[1] : ends[0];
      return true;
    }
  }
  if (p.fds[which] < 0) {
    p.error = ErrnoText(
        "cannot open " + (t.file.empty() ? std::string("/dev/null") : t.file.string()), errno);
    return false;
  }
  return true;
}

bool Prepare(const SpawnOptions& o, bool allowPipes, Prepared& p) {
  if (o.argv.empty() || o.argv[0].empty()) {
    p.error = "no program to start";
    return false;
  }
  BuildEnvironment(o, p);
  if (!ResolveProgram(o.argv[0], p)) return false;
  p.args = o.argv;
  // Pointers are taken after the vector is complete, since growing it could move the strings they
  // point into.
  for (auto& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.envs) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  // Stops at the first stream that fails; those already opened are closed by the destructor of
  // Prepared.
  return OpenStream(o.in, 0, allowPipes, p) && OpenStream(o.out, 1, allowPipes, p) &&
         OpenStream(o.err, 2, allowPipes, p);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Whole milliseconds left, cut to what poll can take as an int. A remainder of 0.9 ms counts as 0,
// that is, expired.
int RemainingMs(SteadyTime::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyTime::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

Process::~Process() { Reset(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  // The source is left with -1 everywhere, so its destructor neither kills the child nor closes
  // the descriptors.
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  in_ = std::exchange(other.in_, -1);
  out_ = std::exchange(other.out_, -1);
  err_ = std::exchange(other.err_, -1);
  ownGroup_ = other.ownGroup_;
  status_ = std::exchange(other.status_, std::nullopt);
  error_ = std::move(other.error_);
  return *this;
}

void Process::Reset() noexcept {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  // A child already reaped is skipped, as its id may have been reused. SIGKILL cannot be caught,
  // so the blocking wait below is not held up by a handler.
  if (pid_ > 0 && !status_) {
    Signal(SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(pidfd_);
  pid_ = -1;
  status_.reset();
}

Process Process::Spawn(const SpawnOptions& options) {
  Process proc;
  Prepared p;
  if (!Prepare(options, true, p)) {
    proc.error_ = p.error;
    return proc;
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // The file actions run in the order they are added: streams first, then standard error onto the
  // new standard output, then the folder change, then closing everything from 3 up, which includes
  // the originals.
  for (int i = 0; i < 3; ++i)
    if (p.fds[i] >= 0) posix_spawn_file_actions_adddup2(&fa, p.fds[i], i);
  if (p.errToOut) posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workDir.c_str());
  // Descriptors the caller opened without close-on-exec stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered like the child's own pid, which is what lets Signal
    // address it as -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  // A program must not inherit what the parent ignores or blocks (a server
  // ignores SIGPIPE; a test runner may block signals).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, p.program.c_str(), &fa, &attr, p.argv.data(), p.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so rc is used for the text and not errno.
  if (rc != 0) {
    proc.error_ = ErrnoText("cannot start " + options.argv[0], rc);
    return proc;
  }
  proc.pid_ = pid;
  proc.ownGroup_ = options.ownProcessGroup;
  proc.pidfd_ = OpenPidFd(pid);
  // Taken out of p so its destructor does not close them. The child's ends stay in p and are
  // closed on return; otherwise the parent would hold a writer itself and not see the end of the
  // output.
  proc.in_ = std::exchange(p.parentEnds[0], -1);
  proc.out_ = std::exchange(p.parentEnds[1], -1);
  proc.err_ = std::exchange(p.parentEnds[2], -1);
  return proc;
}

void Process::CloseStdin() { CloseFd(in_); }

int Process::TakeStdout() { return std::exchange(out_, -1); }

int Process::TakeStderr() { return std::exchange(err_, -1); }

// Exit code 3 gives code 3 and signal 0; a death by SIGKILL leaves code at -1 and sets signal to
// 9.
void Process::Reaped(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  status_ = s;
  CloseFd(pidfd_);
}

std::optional<ExitStatus> Process::WaitFor(milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = SteadyTime::now() + timeout;
  for (;;) {
    int st = 0;
    // Looked at before the deadline is checked, so a time-out of zero still gets one look.
    const pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
      Reaped(st);
      return status_;
    }
    if (w < 0 && errno != EINTR) {
      // Someone else reaped it (a SIGCHLD handler set to ignore): gone, status unknown.
      status_ = ExitStatus{};
      return status_;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // A process descriptor becomes readable when the process ends. The result of poll is ignored
      // because waitpid decides on the next round.
      pollfd pfd{pidfd_, POLLIN, 0};
      ::poll(&pfd, 1, left);
    } else {
      // No process descriptors on this kernel: look again shortly.
      std::this_thread::sleep_for(milliseconds(std::min(left, 5)));
    }
  }
}

ExitStatus Process::Wait() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  int st = 0;
  pid_t w;
  while ((w = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
  }
  if (w == pid_)
    Reaped(st);
  else
    status_ = ExitStatus{};
  return *status_;
}

bool Process::Signal(int sig) {
  // Without this, an object with pid_ -1 would reach kill(-1), which signals every process the
  // caller may signal.
  if (pid_ <= 0) return false;
  // Once reaped, the number may belong to someone else; a group of our
  // own keeps its number while any member lives, so it is still ours.
  if (ownGroup_ && ::kill(-pid_, sig) == 0) return true;
  if (status_) return false;
  return ::kill(pid_, sig) == 0;
}

pid_t Process::Release() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  CloseFd(pidfd_);
  status_.reset();
  // With pid_ back at -1 the destructor leaves the child alone.
  return std::exchange(pid_, -1);
}

RunResult RunProgram(SpawnOptions options, milliseconds timeout, std::size_t maxOutput) {
  RunResult r;
  options.out = StreamTarget::Pipe();
  options.err = StreamTarget::SameAsStdout();
  Process proc = Process::Spawn(options);
  if (!proc.Started()) {
    r.error = proc.Error();
    return r;
  }
  const auto deadline = SteadyTime::now() + timeout;
  const int fd = proc.StdoutFd();
  char buf[4096];
  bool open = true;
  auto readSome = [&](int waitMs) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, waitMs) <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Past the limit output is still read but dropped, so the program does not block on a full
      // pipe. With maxOutput 5000 and 4096 bytes kept, a further 4096 adds 904.
      const size_t room = maxOutput - std::min(maxOutput, r.output.size());
      r.output.append(buf, std::min(room, static_cast<size_t>(n)));
      return true;
    }
    if (n == 0 || errno != EINTR) open = false;
    return false;
  };
  for (;;) {
    if (auto st = proc.WaitFor(milliseconds(0))) {
      // Ended: take what is already written and stop, whoever else still
      // holds the pipe.
      while (open && readSome(0)) {
      }
      r.status = *st;
      return r;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) break;
    if (open) {
      // Waits in slices of at most 50 ms, so the end of the program is noticed even when a process
      // it left behind keeps the pipe open and silent.
      readSome(std::min(left, 50));
    } else {
      // Output is closed but the program still runs. The status found here is remembered and
      // picked up by WaitFor at the top of the loop.
      proc.WaitFor(milliseconds(left));
    }
  }
  r.timedOut = true;
  proc.Signal(SIGKILL);
  r.status = proc.Wait();
  return r;
}

bool StartDetached(const SpawnOptions& options, std::string* error, pid_t* started) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  Prepared p;
  if (!Prepare(options, false, p)) return fail(p.error);
  const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
  // Carries the errno of a failed start back to the caller; a successful exec closes it with
  // nothing written.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(ErrnoText("pipe", errno));
  // The middle process tells the program's id on a pipe of its own.
  int ids[2];
  if (::pipe2(ids, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(ErrnoText("pipe", e));
  }
  sigset_t none;
  sigemptyset(&none);
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int e = errno;
    for (int fd : {report[0], report[1], ids[0], ids[1]}) ::close(fd);
    return fail(ErrnoText("cannot start " + options.argv[0], e));
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on.
    ::setsid();
    const pid_t grand = ::fork();
    if (grand > 0) {
      // Written before the middle process exits; so few bytes fit in the pipe, so the parent can
      // reap it first and read afterwards.
      ssize_t ignored = ::write(ids[1], &grand, sizeof grand);
      (void)ignored;
    }
    // The middle process leaves at once, which orphans the program. _exit skips exit handlers and
    // the flushing of stdio buffers copied from the caller.
    if (grand != 0) ::_exit(grand < 0 ? 1 : 0);
    for (int i = 0; i < 3; ++i)
      if (p.fds[i] >= 0) ::dup2(p.fds[i], i);
    if (p.errToOut) ::dup2(1, 2);
    int e = 0;
    if (workDir && ::chdir(workDir) != 0) e = errno;
    if (e == 0) {
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
      // The forked child runs one thread, and sigprocmask is async-signal-safe
      // where pthread_sigmask is not promised to be.
      ::sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe)
#ifdef SYS_close_range
      // Close-on-exec for whatever the caller left open; the report pipe
      // closes itself at exec and so says the start went through.
      ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
      ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
      e = errno;
    }
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(ids[1]);
  int st = 0;
  while (::waitpid(middle, &st, 0) < 0 && errno == EINTR) {
  }
  pid_t grand = 0;
  ssize_t got;
  while ((got = ::read(ids[0], &grand, sizeof grand)) < 0 && errno == EINTR) {
  }
  ::close(ids[0]);
  int e = 0;
  ssize_t n;
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A full int means the folder change or the exec failed; end of file with no bytes means the
  // exec went through.
  if (n == static_cast<ssize_t>(sizeof e))
    return fail(ErrnoText("cannot start " + options.argv[0], e));
  // The middle process exits with 1 when its own fork failed, a case in which nothing arrives on
  // the report pipe.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return fail("cannot start " + options.argv[0]);
  if (started) *started = got == static_cast<ssize_t>(sizeof grand) ? grand : 0;
  return true;
}

}  // namespace velmar
