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
# reply: "ok\n" or "error <reason>\n"; the end of the input ends the bridge.
# Written by the kiosk; do not edit.
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(name, deadline):
    local = uno.getComponentContext()
    smgr = local.ServiceManager
    connector = smgr.createInstanceWithContext("com.sun.star.connection.Connector", local)
    factory = smgr.createInstanceWithContext("com.sun.star.bridge.BridgeFactory", local)
    while True:
        bridge = None
        try:
            conn = connector.connect("pipe,name=%s" % name)
            bridge = factory.createBridge("", "urp", conn, None)
            ctx = bridge.getInstance("StarOffice.ComponentContext")
            if ctx is not None:
                return bridge, ctx
        except Exception:
            pass
        if bridge is not None:
            try:
                bridge.dispose()
            except Exception:
                pass
        # The instance accepts only once its start-up is done.
        if time.monotonic() > deadline:
            return None, None
        time.sleep(0.05)


def serve(desktop):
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
                # The last reference goes now: the instance holds a document
                # (and its file) for as long as a bridge refers to it.
                doc = None
        out.flush()
    return 0


def main():
    bridge, ctx = connect(sys.argv[1], time.monotonic() + float(sys.argv[2]))
    if bridge is None:
        return 3
    try:
        return serve(ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx))
    finally:
        # The end of the input: the bridge is let go of, so the instance
        # keeps nothing of it for the next program that connects.
        try:
            bridge.dispose()
        except Exception:
            pass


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

std::optional<long> ReadNumber(const std::string& text) {
  long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc()) return std::nullopt;
  return n;
}

std::optional<pid_t> ReadPid(const fs::path& p) {
  auto pid = ReadNumber(ReadAll(p));
  if (!pid || *pid <= 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Resident bytes of the process and of every process below it: the
// launcher's own is small, the office it starts holds the documents.
std::uint64_t ResidentOfTree(pid_t pid, int depth = 0) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string statm = ReadAll(proc + "/statm");
  size_t blank = statm.find(' ');
  std::uint64_t bytes = 0;
  if (blank != std::string::npos)
    if (auto pages = ReadNumber(statm.substr(blank + 1)); pages && *pages > 0)
      bytes =
          static_cast<std::uint64_t>(*pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  if (depth > 4) return bytes;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc + "/task", ec)) {
    std::string children = ReadAll(task.path() / "children");
    const char* p = children.data();
    const char* end = p + children.size();
    while (p < end) {
      long child = 0;
      auto [next, err] = std::from_chars(p, end, child);
      if (err != std::errc()) {
        ++p;
        continue;
      }
      if (child > 0) bytes += ResidentOfTree(static_cast<pid_t>(child), depth + 1);
      p = next;
    }
  }
  return bytes;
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
  // A replacement under way finishes: the program that leaves the instance
  // running leaves the new one, not a half-started one.
  AwaitReplacement();
  std::lock_guard lock(mutex_);
  CloseBridge(link_, true);
}

fs::path WarmOffice::SlotDir(int slot) const { return options_.dir / (slot == 0 ? "0" : "1"); }

std::string WarmOffice::PipeName(int slot) const {
  // One pipe per place (FNV-1a of its path): the pipe is what a second
  // instance of the same profile would meet.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : fs::absolute(SlotDir(slot)).lexically_normal().string()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  auto [end, ec] = std::to_chars(hex, hex + 16, h, 16);
  return "velmar_office_" + std::string(hex, end);
}

std::string WarmOffice::ProfileUrl(int slot) const {
  return FileUrl(fs::absolute(SlotDir(slot)) / "profile");
}

int WarmOffice::CurrentSlot() const {
  auto slot = ReadNumber(ReadAll(options_.dir / "current"));
  return slot && *slot == 1 ? 1 : 0;
}

std::optional<pid_t> WarmOffice::RunningIn(int slot) const {
  auto pid = ReadPid(SlotDir(slot) / "soffice.pid");
  if (!pid || !ProcessRunning(*pid)) return std::nullopt;
  // A recycled process id belongs to another program: its command line
  // does not name this profile.
  std::string cmdline = ReadAll("/proc/" + std::to_string(*pid) + "/cmdline");
  if (cmdline.find(ProfileUrl(slot)) == std::string::npos) return std::nullopt;
  return pid;
}

std::optional<pid_t> WarmOffice::Running() const { return RunningIn(CurrentSlot()); }

std::uint64_t WarmOffice::ResidentBytes() const {
  auto pid = Running();
  return pid ? ResidentOfTree(*pid) : 0;
}

void WarmOffice::KillSlot(int slot) {
  if (auto pid = RunningIn(slot)) {
    // Its own session: the group holds the launcher and soffice.bin.
    kill(-*pid, SIGKILL);
    kill(*pid, SIGKILL);
  }
  std::error_code ec;
  fs::remove(SlotDir(slot) / "soffice.pid", ec);
}

void WarmOffice::KillInstance() {
  FolderLock lock(options_.dir / "lock");
  KillSlot(CurrentSlot());
}

bool WarmOffice::EnsureInstance(int& slot, bool replace, std::string& error) {
  std::error_code ec;
  fs::create_directories(options_.dir, ec);
  // The profiles hold the instances' settings and the bridge script: the user's only.
  fs::permissions(options_.dir, fs::perms::owner_all, ec);
  FolderLock lock(options_.dir / "lock");
  if (replace) {
    // Another program of the folder may have replaced the instance already.
    if (CurrentSlot() == slot) {
      error = "the instance was replaced meanwhile";
      return false;
    }
    // Whatever was left in the other place (a successor given up, a program
    // that ended in the middle of a change) is old.
    KillSlot(slot);
  } else {
    slot = CurrentSlot();
    if (RunningIn(slot)) return true;
  }
  const fs::path profile = SlotDir(slot) / "profile";
  fs::create_directories(profile, ec);
  if (!fs::is_directory(profile, ec)) {
    error = "cannot create the LibreOffice profile folder below " + options_.dir.string();
    return false;
  }
  auto soffice = FindProgram(options_.soffice);
  if (!soffice) {
    error = "LibreOffice (" + options_.soffice + ") not found";
    return false;
  }
  pid_t pid = 0;
  if (!StartDetached({soffice->string(), "-env:UserInstallation=" + ProfileUrl(slot), "--headless",
                      "--invisible", "--norestore", "--nologo", "--nolockcheck", "--nodefault",
                      "--accept=pipe,name=" + PipeName(slot) + ";urp;StarOffice.ComponentContext"},
                     error, &pid))
    return false;
  std::ofstream(SlotDir(slot) / "soffice.pid") << pid << "\n";
  return true;
}

bool WarmOffice::Connect(Link& link, Deadline deadline, std::string& error) {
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
  spawn.argv = {options_.python, script.string(), PipeName(link.slot),
                std::to_string(static_cast<long long>(wait.count() + 1))};
  spawn.in = StreamTarget::Pipe();
  spawn.out = StreamTarget::Pipe();
  spawn.err = StreamTarget::Null();
  link.bridge = Process::Spawn(spawn);
  if (!link.bridge.Started()) {
    error = "cannot start " + options_.python + ": " + link.bridge.Error();
    CloseBridge(link, false);
    return false;
  }
  link.pending.clear();
  link.fresh = true;
  auto ready = ReadLine(link, std::min(deadline, Clock::now() + options_.startTimeout));
  if (!ready || *ready != "ready") {
    CloseBridge(link, false);
    error = "LibreOffice did not accept conversions in time";
    return false;
  }
  return true;
}

bool WarmOffice::EnsureBridge(Deadline deadline, std::string& error) {
  const int slot = CurrentSlot();
  if (link_.slot == slot && link_.bridge.Started() && link_.bridge.Running() && RunningIn(slot))
    return true;
  // Gone, or replaced by another program of the folder: a bridge to the
  // instance in service.
  CloseBridge(link_, false);
  conversions_ = 0;
  if (!EnsureInstance(link_.slot, false, error)) return false;
  return Connect(link_, deadline, error);
}

void WarmOffice::CloseBridge(Link& link, bool letGo) {
  // Letting go: the end of its input makes the bridge release what it holds
  // of the instance and end. Otherwise, and when it does not end soon, the
  // helper kills the bridge's group and reaps it as the old handle goes.
  if (letGo && link.bridge.Started()) {
    link.bridge.CloseStdin();
    link.bridge.WaitFor(std::chrono::seconds(5));
  }
  { Process gone = std::move(link.bridge); }
  link.bridge = Process();
  link.pending.clear();
}

std::optional<std::string> WarmOffice::ReadLine(Link& link, Deadline deadline) {
  for (;;) {
    size_t nl = link.pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = link.pending.substr(0, nl);
      link.pending.erase(0, nl + 1);
      return line;
    }
    auto left = Left(deadline);
    if (left.count() == 0 || stopping_) return std::nullopt;
    pollfd p{link.bridge.StdoutFd(), POLLIN, 0};
    // Short rounds, so a Stop is not held up by a start under way.
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n <= 0) continue;
    char buf[512];
    ssize_t got = read(link.bridge.StdoutFd(), buf, sizeof buf);
    if (got == 0) return std::nullopt;  // the bridge ended
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    link.pending.append(buf, static_cast<size_t>(got));
  }
}

bool WarmOffice::TryConvert(Link& link, const std::string& request, Deadline deadline,
                            std::string& reply) {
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
    ssize_t n = write(link.bridge.StdinFd(), p, left);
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
  if (&link == &link_ && options_.afterRequest) options_.afterRequest();
  const auto wait = std::exchange(link.fresh, false)
                        ? std::max(options_.convertTimeout, options_.startTimeout)
                        : options_.convertTimeout;
  auto line = ReadLine(link, std::min(deadline, Clock::now() + wait));
  if (!line) {
    reply = "LibreOffice did not answer in time or ended";
    return false;
  }
  reply = *line;
  return true;
}

bool WarmOffice::Due() const {
  if (options_.maxConversions > 0 && conversions_ >= options_.maxConversions) return true;
  if (options_.memoryCeiling == 0) return false;
  auto pid = RunningIn(link_.slot);
  return pid && ResidentOfTree(*pid) > options_.memoryCeiling;
}

void WarmOffice::Replace() {
  int next = 0;
  {
    std::lock_guard lock(mutex_);
    next = link_.slot == 0 ? 1 : 0;
  }
  Link link;
  link.slot = next;
  std::string error;
  const Deadline deadline = Clock::now() + options_.startTimeout;
  bool ready = EnsureInstance(link.slot, true, error) && Connect(link, deadline, error);
  std::error_code ec;
  const fs::path book = options_.dir / "warm-up.xlsx";
  if (ready) {
    // The first conversion of an instance also loads Calc, the workbook
    // import, the fonts and the PDF export: a copy of the last ticket pays
    // for that here, not the next truck's (an empty sheet when there is no
    // copy: it loads less).
    const std::string source =
        fs::is_regular_file(book, ec) ? FileUrl(fs::absolute(book)) : "private:factory/scalc";
    const std::string request =
        source + "\t" + FileUrl(fs::absolute(SlotDir(next)) / "warm-up.pdf") + "\n";
    std::string reply;
    ready = TryConvert(link, request, deadline, reply);
    fs::remove(SlotDir(next) / "warm-up.pdf", ec);
  }
  fs::remove(book, ec);
  if (ready && options_.beforeTakeover) options_.beforeTakeover();
  bool tookOver = false;
  {
    std::lock_guard lock(mutex_);
    FolderLock folder(options_.dir / "lock");
    // Between tickets: the old instance has finished the last one handed to it.
    if (ready && !stopping_ && CurrentSlot() == link_.slot && link_.slot != next) {
      const int old = link_.slot;
      CloseBridge(link_, false);
      link_ = std::move(link);
      conversions_ = 0;
      std::ofstream(options_.dir / "current") << next << "\n";
      KillSlot(old);
      tookOver = true;
    }
  }
  if (!tookOver) {
    CloseBridge(link, false);
    FolderLock folder(options_.dir / "lock");
    if (CurrentSlot() != next) KillSlot(next);
  }
  replacing_ = false;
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

void WarmOffice::AwaitReplacement() {
  std::lock_guard replacer(replacerMutex_);
  if (replacer_.joinable()) replacer_.join();
}

void WarmOffice::Stop() {
  // Held throughout: no replacement starts while the instances go.
  std::lock_guard replacer(replacerMutex_);
  stopping_ = true;
  if (starter_.joinable()) starter_.join();
  if (replacer_.joinable()) replacer_.join();
  std::lock_guard lock(mutex_);
  CloseBridge(link_, false);
  {
    FolderLock folder(options_.dir / "lock");
    KillSlot(0);
    KillSlot(1);
  }
  stopping_ = false;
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
      CloseBridge(link_, false);
      KillInstance();
      continue;
    }
    std::string reply;
    if (!TryConvert(link_, request, deadline, reply)) {
      error = reply;
      CloseBridge(link_, false);
      KillInstance();
      continue;
    }
    if (reply != "ok") {
      // The instance answered: the workbook itself is the trouble.
      error = "LibreOffice could not convert the ticket: " +
              (reply.rfind("error ", 0) == 0 ? reply.substr(6) : reply);
      return false;
    }
    ++conversions_;
    // Grown past its bounds: the next instance starts beside this one, and
    // takes over between two tickets once it accepts conversions.
    // (Not while a Stop or a wait for the last replacement holds the thread.)
    std::unique_lock replacer(replacerMutex_, std::try_to_lock);
    if (replacer && !replacing_ && Due()) {
      if (replacer_.joinable()) replacer_.join();
      fs::copy_file(workbook, options_.dir / "warm-up.xlsx", fs::copy_options::overwrite_existing,
                    ec);
      replacing_ = true;
      replacer_ = std::thread([this] { Replace(); });
    }
    return true;
  }
  return false;
}

}  // namespace velmar
