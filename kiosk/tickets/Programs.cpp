/*
 * Finds, starts and watches outside programs. RunProgram waits for the end and collects the output
 * through the shared helper; StartDetached forks twice and leaves the program running, with a pipe
 * telling the caller its process id or why exec failed. ProcessRunning can later test that id.
 * FindProgram turns a name into the path StartDetached needs, since execv does no PATH search.
 */
#include "kiosk/tickets/Programs.h"

#include "common/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

extern char** environ;

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string FileUrl(const fs::path& p) {
  std::string out = "file://";
  // Unsigned, so that bytes from 0x80 up index kHex correctly: 0xC3 splits into 12 and 3 and gives
  // "%C3".
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<fs::path> MakePrivateDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp demands a name ending in six X's; removing the folder is left to the caller.
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return std::nullopt;  // mkdtemp creates it 0700
  return fs::path(tmpl);
}

std::optional<fs::path> FindProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    if (access(std::string(name).c_str(), X_OK) == 0) return fs::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets an empty last entry count: for "/bin:" start reaches 5, the length, and the entry
  // becomes ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    fs::path candidate = dir / std::string(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ProgramResult r;
  if (argv.empty()) return r;
  SpawnOptions options;
  options.argv = argv;
  // With no input, a program that asks a question reads end of file instead of waiting.
  options.in = StreamTarget::Null();
  RunResult run = velmar::RunProgram(options, timeout, 64 * 1024);
  if (!run.error.empty()) {
    r.output = "cannot start " + argv[0] + ": " + run.error;
    return r;
  }
  r.timedOut = run.timedOut;
  r.output = std::move(run.output);
  // Only a normal exit sets status; after a signal or a time-out it stays -1 and cannot pass for
  // success.
  if (!run.timedOut && run.status.signal == 0) r.status = run.status.code;
  return r;
}

bool StartDetached(const std::vector<std::string>& argv, std::string& error, pid_t* started) {
  if (argv.empty()) return false;
  // Built before fork, because allocating memory in the child is not async-signal-safe.
  auto args = ArgvOf(argv);
  int errpipe[2];
  // Close-on-exec makes a successful exec close the write end, which the caller sees as end of
  // file.
  if (pipe2(errpipe, O_CLOEXEC) != 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    error = std::generic_category().message(errno);
    close(errpipe[0]);
    close(errpipe[1]);
    return false;
  }
  if (child == 0) {
    // Middle process: a new session, then the program as a grandchild that
    // init adopts, so the kiosk leaves no zombie behind. Only async-signal-safe
    // calls from here on: the caller may have threads.
    setsid();
    pid_t grand = fork();
    if (grand == 0) {
      // A group of its own, so the program and its helpers can be ended together.
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execv(args[0], args.data());
      int e = errno;
      ssize_t ignored = write(errpipe[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    if (grand > 0) {
      // The grandchild's id goes first; an exec failure follows it.
      ssize_t ignored = write(errpipe[1], &grand, sizeof grand);
      (void)ignored;
    }
    _exit(grand < 0 ? 1 : 0);
  }
  // The caller's own write end must be closed first, or the reads below would never see end of
  // file.
  close(errpipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  pid_t grand = 0;
  ssize_t n = read(errpipe[0], &grand, sizeof grand);
  int e = 0;
  ssize_t m = n == static_cast<ssize_t>(sizeof grand) ? read(errpipe[0], &e, sizeof e) : 0;
  close(errpipe[0]);
  if (m == static_cast<ssize_t>(sizeof e)) {
    error = "cannot start " + argv[0] + ": " + std::generic_category().message(e);
    return false;
  }
  // Covers a failed second fork, where the middle process exits with 1 and no id arrives.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != static_cast<ssize_t>(sizeof grand)) {
    error = "cannot start " + argv[0];
    return false;
  }
  if (started) *started = grand;
  return true;
}

bool ProcessRunning(pid_t pid) {
  // For 0 or a negative number kill addresses whole groups of processes and could succeed.
  if (pid <= 0) return false;
  // Signal 0 only tests; EPERM means the process exists but belongs to another user.
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; its parent just has not collected it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in brackets may itself hold blanks or ")", so the last ")" counts; in "412 (calc) Z
  // 1" the state stands two places after it. Without a stat line the process counts as running.
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    // A variable set to an empty text names no display.
    if (v && *v) return true;
  }
  return false;
}

}  // namespace velmar
