#include "kiosk/tickets/WarmOffice.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "kiosk/tickets/Programs.h"

namespace velmar {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kOfficeBridgeScript =
    R"py(# Ticket conversions for the kiosk: connects to the warm LibreOffice and
# converts one workbook a request. Request: "<workbook URL>\t<PDF URL>\n";
# reply: "ok\n" or "error <reason>\n". Written by the kiosk; do not edit.
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2])
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    while True:
        try:
            ctx = resolver.resolve(url)
            break
        except Exception:
            # The instance accepts only once its start-up is done.
            if time.monotonic() > deadline:
                return 3
            time.sleep(0.05)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    out = sys.stdout
    out.write("ready\n")
    out.flush()
    for line in sys.stdin:
        parts = line.rstrip("\n").split("\t")
        if len(parts) != 2:
            out.write("error bad request\n")
            out.flush()
            continue
        doc = None
        try:
            # Never run a macro of a workbook.
            doc = desktop.loadComponentFromURL(
                parts[0], "_blank", 0,
                (prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0)))
            if doc is None:
                raise RuntimeError("LibreOffice cannot open the workbook")
            doc.storeToURL(parts[1], (prop("FilterName", "calc_pdf_Export"),))
            out.write("ok\n")
        except Exception as e:
            try:
                desktop.getCurrentComponent()
            except Exception:
                return 4  # the instance is gone: the kiosk starts another
            out.write("error %s\n" % str(e).replace("\n", " ")[:300])
        finally:
            if doc is not None:
                try:
                    doc.close(True)
                except Exception:
                    pass
        out.flush()
    return 0


sys.exit(main())
)py";

namespace {

std::chrono::milliseconds Left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<pid_t> ReadPid(const fs::path& p) {
  std::string text = ReadAll(p);
  long pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Holds an advisory lock on the folder's lock file, so two programs of the
// same folder never start two instances.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& file) {
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

WarmOffice::WarmOffice(WarmOfficeOptions options) : options_(std::move(options)) {}

WarmOffice::~WarmOffice() {
  if (starter_.joinable()) starter_.join();
  std::lock_guard lock(mutex_);
  CloseBridge();
}

std::string WarmOffice::PipeName() const {
  // One pipe per folder (FNV-1a of its path): the pipe is what a second
  // instance of the same profile would meet.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : fs::absolute(options_.dir).lexically_normal().string()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  auto [end, ec] = std::to_chars(hex, hex + 16, h, 16);
  return "velmar_office_" + std::string(hex, end);
}

std::string WarmOffice::ProfileUrl() const {
  return FileUrl(fs::absolute(options_.dir) / "profile");
}

std::optional<pid_t> WarmOffice::Running() const {
  auto pid = ReadPid(options_.dir / "soffice.pid");
  if (!pid || !ProcessRunning(*pid)) return std::nullopt;
  // A recycled process id belongs to another program: its command line
  // does not name this profile.
  std::string cmdline = ReadAll("/proc/" + std::to_string(*pid) + "/cmdline");
  if (cmdline.find(ProfileUrl()) == std::string::npos) return std::nullopt;
  return pid;
}

void WarmOffice::KillInstance() {
  FolderLock lock(options_.dir / "lock");
  if (auto pid = Running()) {
    // Its own session: the group holds the launcher and soffice.bin.
    kill(-*pid, SIGKILL);
    kill(*pid, SIGKILL);
  }
  std::error_code ec;
  fs::remove(options_.dir / "soffice.pid", ec);
}

bool WarmOffice::EnsureInstance(Deadline deadline, std::string& error) {
  std::error_code ec;
  fs::create_directories(options_.dir / "profile", ec);
  if (!fs::is_directory(options_.dir / "profile", ec)) {
    error = "cannot create the LibreOffice profile folder below " + options_.dir.string();
    return false;
  }
  // The profile holds the instance's settings and the bridge script: the user's only.
  fs::permissions(options_.dir, fs::perms::owner_all, ec);
  FolderLock lock(options_.dir / "lock");
  if (Running()) return true;
  auto soffice = FindProgram(options_.soffice);
  if (!soffice) {
    error = "LibreOffice (" + options_.soffice + ") not found";
    return false;
  }
  pid_t pid = 0;
  if (!StartDetached({soffice->string(), "-env:UserInstallation=" + ProfileUrl(), "--headless",
                      "--invisible", "--norestore", "--nologo", "--nolockcheck", "--nodefault",
                      "--accept=pipe,name=" + PipeName() + ";urp;StarOffice.ComponentContext"},
                     error, &pid))
    return false;
  std::ofstream(options_.dir / "soffice.pid") << pid << "\n";
  (void)deadline;  // the bridge waits for the instance to accept
  return true;
}

bool WarmOffice::EnsureBridge(Deadline deadline, std::string& error) {
  if (bridge_.Started() && bridge_.Running() && Running()) return true;
  CloseBridge();
  if (!EnsureInstance(deadline, error)) return false;
  fs::path script = options_.dir / "bridge.py";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << kOfficeBridgeScript;
    if (!out) {
      error = "cannot write " + script.string();
      return false;
    }
  }
  auto wait = std::chrono::duration<double>(std::min(Left(deadline), options_.startTimeout));
  SpawnOptions spawn;
  spawn.argv = {options_.python, script.string(), PipeName(),
                std::to_string(static_cast<long long>(wait.count() + 1))};
  spawn.in = StreamTarget::Pipe();
  spawn.out = StreamTarget::Pipe();
  spawn.err = StreamTarget::Null();
  bridge_ = Process::Spawn(spawn);
  if (!bridge_.Started()) {
    error = "cannot start " + options_.python + ": " + bridge_.Error();
    CloseBridge();
    return false;
  }
  pending_.clear();
  fresh_ = true;
  auto ready = ReadLine(std::min(deadline, Clock::now() + options_.startTimeout));
  if (!ready || *ready != "ready") {
    CloseBridge();
    error = "LibreOffice did not accept conversions in time";
    return false;
  }
  return true;
}

void WarmOffice::CloseBridge() {
  // The helper kills the bridge's group and reaps it as the old handle goes.
  { Process gone = std::move(bridge_); }
  bridge_ = Process();
  pending_.clear();
}

std::optional<std::string> WarmOffice::ReadLine(Deadline deadline) {
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = Left(deadline);
    if (left.count() == 0) return std::nullopt;
    pollfd p{bridge_.StdoutFd(), POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    char buf[512];
    ssize_t got = read(bridge_.StdoutFd(), buf, sizeof buf);
    if (got == 0) return std::nullopt;  // the bridge ended
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    pending_.append(buf, static_cast<size_t>(got));
  }
}

bool WarmOffice::TryConvert(const std::string& request, Deadline deadline, std::string& reply) {
  // A bridge that just ended must not take the kiosk with it: SIGPIPE is
  // held back for this write and a pending one taken away again.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const char* p = request.data();
  size_t left = request.size();
  bool written = true;
  while (left > 0) {
    ssize_t n = write(bridge_.StdinFd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!written) {
    timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!written) {
    reply = "the bridge to LibreOffice is gone";
    return false;
  }
  if (options_.afterRequest) options_.afterRequest();
  const auto wait = std::exchange(fresh_, false)
                        ? std::max(options_.convertTimeout, options_.startTimeout)
                        : options_.convertTimeout;
  auto line = ReadLine(std::min(deadline, Clock::now() + wait));
  if (!line) {
    reply = "LibreOffice did not answer in time or ended";
    return false;
  }
  reply = *line;
  return true;
}

bool WarmOffice::Start(std::string& error) {
  std::lock_guard lock(mutex_);
  return EnsureBridge(Clock::now() + options_.startTimeout, error);
}

void WarmOffice::StartInBackground() {
  if (starter_.joinable()) return;
  starter_ = std::thread([this] {
    std::string error;
    Start(error);
  });
}

void WarmOffice::Stop() {
  if (starter_.joinable()) starter_.join();
  std::lock_guard lock(mutex_);
  CloseBridge();
  KillInstance();
}

bool WarmOffice::Convert(const fs::path& workbook, const fs::path& pdf,
                         std::chrono::milliseconds budget, std::string& error) {
  std::lock_guard lock(mutex_);
  Deadline deadline = Clock::now() + budget;
  std::error_code ec;
  std::string request = FileUrl(fs::absolute(workbook)) + "\t" + FileUrl(fs::absolute(pdf)) + "\n";
  // A second try after a restart: the instance may have died or hung
  // between two tickets or in the middle of this one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    fs::remove(pdf, ec);
    if (!EnsureBridge(deadline, error)) {
      CloseBridge();
      KillInstance();
      continue;
    }
    std::string reply;
    if (!TryConvert(request, deadline, reply)) {
      error = reply;
      CloseBridge();
      KillInstance();
      continue;
    }
    if (reply == "ok") return true;
    // The instance answered: the workbook itself is the trouble.
    error = "LibreOffice could not convert the ticket: " +
            (reply.rfind("error ", 0) == 0 ? reply.substr(6) : reply);
    return false;
  }
  return false;
}

}  // namespace velmar
