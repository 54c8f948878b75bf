#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string FileUrl(const fs::path& p) {
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string Tail(const std::string& s, size_t n = 400) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

}  // namespace

TicketMode ParseTicketMode(std::string_view mode) {
  std::string m = Lower(mode);
  if (m == "excelout" || m == "out") return TicketMode::Show;
  if (m == "preview") return TicketMode::Preview;
  return TicketMode::Print;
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

bool StartDetached(const std::vector<std::string>& argv, std::string& error) {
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
    // init adopts, so the kiosk leaves no zombie behind.
    setsid();
    pid_t grand = fork();
    if (grand == 0) {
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
    _exit(grand < 0 ? 1 : 0);
  }
  close(errpipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int e = 0;
  ssize_t n = read(errpipe[0], &e, sizeof e);
  close(errpipe[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    error = "cannot start " + argv[0] + ": " + std::strerror(e);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "cannot start " + argv[0];
    return false;
  }
  return true;
}

LibreOfficeOutput::LibreOfficeOutput(LibreOfficeOptions options) : options_(std::move(options)) {}

LibreOfficeOutput::~LibreOfficeOutput() {
  std::error_code ec;
  if (!profile_.empty()) fs::remove_all(profile_, ec);
}

bool LibreOfficeOutput::Available() { return FindProgram(options_.soffice).has_value(); }

bool LibreOfficeOutput::EnsureProfile(std::string& error) {
  if (!profile_.empty()) return true;
  auto dir = MakePrivateDir("velmar-lo-");
  if (!dir) {
    error = "cannot create a private LibreOffice profile folder";
    return false;
  }
  profile_ = *dir;
  return true;
}

bool LibreOfficeOutput::ConvertToPdf(const fs::path& workbook, const fs::path& outDir,
                                     fs::path& pdf, std::string& error) {
  if (!EnsureProfile(error)) return false;
  auto soffice = FindProgram(options_.soffice);
  if (!soffice) {
    error = "LibreOffice (" + options_.soffice + ") not found";
    return false;
  }
  pdf = outDir / (workbook.stem().string() + ".pdf");
  std::error_code ec;
  fs::remove(pdf, ec);
  ProgramResult r =
      RunProgram({soffice->string(), "-env:UserInstallation=" + FileUrl(profile_), "--headless",
                  "--norestore", "--nologo", "--nolockcheck", "--convert-to", "pdf", "--outdir",
                  outDir.string(), workbook.string()},
                 options_.timeout);
  if (r.timedOut) {
    error = "LibreOffice did not finish the conversion in time";
    return false;
  }
  if (r.status != 0 || !fs::is_regular_file(pdf, ec)) {
    error = "LibreOffice could not convert the ticket (status " + std::to_string(r.status) +
            "): " + Tail(r.output);
    return false;
  }
  return true;
}

bool LibreOfficeOutput::PrintPdf(const fs::path& pdf, std::string_view printer,
                                 std::string_view caption, std::string& error) {
  std::vector<std::string> argv = {options_.lp};
  std::string name = Trim(printer);
  if (!name.empty()) {
    argv.push_back("-d");
    argv.push_back(name);
  }
  argv.insert(argv.end(), {"-n", "1"});
  if (!caption.empty()) {
    argv.push_back("-t");
    argv.push_back(std::string(caption));
  }
  argv.push_back(pdf.string());
  ProgramResult r = RunProgram(argv, options_.timeout);
  if (r.status != 0) {
    error = "lp could not print the ticket" + std::string(r.timedOut ? " (time-out)" : "") + ": " +
            Tail(r.output);
    return false;
  }
  return true;
}

bool LibreOfficeOutput::Deliver(TicketMode mode, const fs::path& workbook, std::string_view printer,
                                std::string_view caption, std::string& error) {
  if (mode == TicketMode::Show) {
    // The workbook stays with the user: it gets a folder of its own that
    // outlives this call, and Calc a profile of its own so later conversions
    // do not talk to that running instance.
    auto keep = MakePrivateDir("velmar-ticket-shown-");
    if (!keep) {
      error = "cannot create a folder for the shown ticket";
      return false;
    }
    fs::path shown = *keep / workbook.filename();
    std::error_code ec;
    fs::copy_file(workbook, shown, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot keep the shown ticket: " + ec.message();
      return false;
    }
    auto soffice = FindProgram(options_.soffice);
    if (!soffice) {
      error = "LibreOffice (" + options_.soffice + ") not found";
      return false;
    }
    fs::create_directories(*keep / "profile", ec);
    return StartDetached({soffice->string(), "-env:UserInstallation=" + FileUrl(*keep / "profile"),
                          "--calc", "--norestore", "--nologo", shown.string()},
                         error);
  }
  fs::path pdf;
  if (!ConvertToPdf(workbook, workbook.parent_path(), pdf, error)) return false;
  if (mode == TicketMode::Preview) {
    if (!options_.preview) {
      error = "no preview window is available";
      return false;
    }
    if (!options_.preview(pdf, std::string(caption))) {
      error = "the preview could not be shown";
      return false;
    }
    return true;
  }
  return PrintPdf(pdf, printer, caption, error);
}

}  // namespace velmar
