#include "kiosk/tickets/Programs.h"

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

extern char** environ;

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string FileUrl(const fs::path& p) {
  std::string out = "file://";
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
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    r.output = std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a helper it starts goes with it on a time-out.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  auto args = ArgvOf(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    r.output = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  bool open = true, exited = false;
  int status = 0;
  // Reads the output until the program ends; a helper it leaves behind may keep
  // the pipe open, so the end of the program, not of the pipe, decides.
  while (!exited) {
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timedOut = true;
      break;
    }
    if (open) {
      pollfd p{pipefd[0], POLLIN, 0};
      int n = poll(&p, 1, 20);
      if (n > 0) {
        ssize_t got = read(pipefd[0], buf, sizeof buf);
        if (got > 0) {
          if (r.output.size() < 64 * 1024) r.output.append(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          open = false;
        }
      }
    } else {
      usleep(2000);
    }
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid)
      exited = true;
    else if (w < 0 && errno != EINTR)
      break;
  }
  if (exited && open) {
    pollfd p{pipefd[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t got = read(pipefd[0], buf, sizeof buf);
      if (got <= 0) break;
      if (r.output.size() < 64 * 1024) r.output.append(buf, static_cast<size_t>(got));
    }
  }
  close(pipefd[0]);
  if (r.timedOut) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return r;
  }
  if (!exited) return r;
  if (!r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

bool StartDetached(const std::vector<std::string>& argv, std::string& error, pid_t* started) {
  if (argv.empty()) return false;
  auto args = ArgvOf(argv);
  int errpipe[2];
  if (pipe2(errpipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    error = std::strerror(errno);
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
      execvp(args[0], args.data());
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
  close(errpipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  pid_t grand = 0;
  ssize_t n = read(errpipe[0], &grand, sizeof grand);
  int e = 0;
  ssize_t m = n == static_cast<ssize_t>(sizeof grand) ? read(errpipe[0], &e, sizeof e) : 0;
  close(errpipe[0]);
  if (m == static_cast<ssize_t>(sizeof e)) {
    error = "cannot start " + argv[0] + ": " + std::strerror(e);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != static_cast<ssize_t>(sizeof grand)) {
    error = "cannot start " + argv[0];
    return false;
  }
  if (started) *started = grand;
  return true;
}

bool ProcessRunning(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; its parent just has not collected it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace velmar
