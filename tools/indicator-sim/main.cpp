// velmar-indicator-sim: a weighing indicator (or the light-curtain input) on a
// pseudo-terminal. The device appears under the path given with --link.
//
//   velmar-indicator-sim --link PATH [--layout 0-4] [--weight W] [--status HH]
//                        [--period MS] [--silent] [--unplugged] [--journal FILE]
//
// Commands on stdin, one a line: weight W, status HH, layout N, period MS,
// silent, noise, talk, hangup, plug, raw HEX, quit. "noise" sends, in place
// of frames, bytes no layout reads (an indicator reset to another baud rate);
// "talk" ends silence and noise. SIGUSR1 toggles silence, SIGUSR2
// pulls or re-plugs the device, SIGTERM and SIGINT stop it.
// Every state change is printed on stdout ("plugged /dev/pts/N", "hungup", ...).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "tools/indicator-sim/IndicatorFrames.h"

namespace {

// The signal handler only sets these flags and the main loop acts on them, since little else may
// be done inside a handler. Two SIGUSR1 that arrive before the loop looks count as one toggle.
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gToggleSilent = 0;
volatile sig_atomic_t gTogglePlug = 0;

void OnSignal(int sig) {
  if (sig == SIGUSR1)
    gToggleSilent = 1;
  else if (sig == SIGUSR2)
    gTogglePlug = 1;
  else
    gStop = 1;
}

// Bytes 0x01 0xF4 become "01 F4".
std::string Hex(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : b) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Blanks are dropped first, so "01 F4" and "01F4" read alike; an odd number of characters is
// refused, and an empty text gives no bytes.
std::optional<std::string> FromHex(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < clean.size(); i += 2) {
    char* end;
    const std::string pair = clean.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character that is no hex digit, so "4G" leaves end on the G.
    if (*end) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

std::string JsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Owns both ends of the pseudo-terminal and the link to it, and holds the settings that the
// options, the commands and the signals change. Tick reads the settings afresh for each frame, so
// a change shows in the next one. Everything runs on the main thread, so there is no locking.
class Indicator {
 public:
  std::string link;
  int layout = 0;
  std::string weight = "12340";
  uint8_t statusB = 0x20;
  int periodMs = 20;
  bool silent = false;
  bool noise = false;
  std::ofstream journal;

  ~Indicator() { Unplug(); }

  // endl flushes, so a program reading stdout through a pipe sees each state change at once.
  void Say(const std::string& line) { std::cout << line << std::endl; }
  // Only detail is escaped; event has to be a plain word, as it goes into the JSON as it is.
  void Journal(const std::string& event, const std::string& detail = "") {
    if (!journal.is_open()) return;
    journal << "{\"event\":\"" << event << "\"";
    if (!detail.empty()) journal << ",\"detail\":\"" << JsonEscape(detail) << "\"";
    journal << "}\n" << std::flush;
  }

  bool Plug() {
    if (master_ >= 0) return true;
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
      std::cerr << "pseudo-terminal: " << std::generic_category().message(errno) << "\n";
      if (m >= 0) close(m);
      return false;
    }
    char name[128];
    device_ = ptsname_r(m, name, sizeof name) == 0 ? name : "";
    // Holding the device open keeps the line raw and our writes accepted
    // while no reader has it open.
    slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      std::cerr << "open " << device_ << ": " << std::generic_category().message(errno) << "\n";
      close(m);
      return false;
    }
    termios t{};
    tcgetattr(slave_, &t);
    // Without raw mode the terminal would echo our frames back to the master and turn their CR
    // into a newline.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    // With a non-blocking master a full buffer gives EAGAIN, which Send handles, rather than
    // stalling the main loop.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    // Set before the link is made, because Unplug does nothing while master_ is negative and has
    // to clean up if symlink fails.
    master_ = m;
    // symlink fails on an existing path, so a link left by an earlier run has to go first. An
    // error here is ignored, as there is often nothing to remove.
    unlink(link.c_str());
    if (symlink(device_.c_str(), link.c_str()) != 0) {
      std::cerr << "symlink " << link << ": " << std::generic_category().message(errno) << "\n";
      Unplug();
      return false;
    }
    Say("plugged " + device_);
    Journal("plugged", device_);
    return true;
  }

  // The link goes first, so nobody opens a device about to vanish. Closing the master is what a
  // program with the device open sees as a hangup. A second call does nothing.
  void Unplug() {
    if (master_ < 0) return;
    unlink(link.c_str());
    close(slave_);
    close(master_);
    master_ = slave_ = -1;
    Say("hungup");
    Journal("hungup", device_);
  }

  bool Plugged() const { return master_ >= 0; }
  int Master() const { return master_; }

  void Send(const std::string& bytes) {
    if (master_ < 0) return;
    // A reader that does not keep up loses frames, never halves of them.
    int queued = 0;
    // FIONREAD on the slave tells how many bytes the reader has left waiting. Layout 0 frames have
    // 10 bytes, so at 20 ms each the limit is passed after 205 unread frames, about 4 seconds.
    if (ioctl(slave_, FIONREAD, &queued) == 0 && queued > 2048) return;
    size_t off = 0;
    while (off < bytes.size()) {
      // write may take only part of the bytes, so off marks where the next round goes on.
      ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        // Bounds each wait for room to 200 ms, so a stalled reader cannot hold up commands and
        // signals for good.
        if (poll(&p, 1, 200) <= 0) return;
      } else {
        return;
      }
    }
  }

  void Tick() {
    // Silence is tested before noise and wins when both are set.
    if (silent || master_ < 0) return;
    // What a line at the wrong baud rate makes of frames: no sign, no
    // equals sign, no STX, no curtain address.
    if (noise) {
      // The length is given because the bytes include a zero, which would otherwise end the
      // string.
      const std::string garbage("\xE0\xF8\x80\x00\xFE\x78\xF0\x86", 8);
      return Send(garbage + garbage + garbage);
    }
    // A layout change can leave a weight the new layout cannot hold, such as "12.34" after "layout
    // 2"; then nothing is sent until a weight that fits is set.
    if (auto f = velmar::sim::BuildFrame(layout, weight, statusB)) Send(*f);
  }

  // One command line; false for "quit".
  bool Command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd;
    // The rest of the line keeps its leading blank, which the loop below strips: "weight 12.5"
    // gives "weight" and "12.5".
    std::getline(in, arg);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front()))) arg.erase(0, 1);
    // Written before the command is carried out, so the journal shows it ahead of the events it
    // causes, such as "hungup".
    Journal("command", line);
    if (cmd == "quit") return false;
    // Tried in the current layout first, so a weight that cannot be sent never replaces the one in
    // use.
    if (cmd == "weight" && velmar::sim::BuildFrame(layout, arg, statusB)) {
      weight = arg;
    } else if (cmd == "status" && !arg.empty()) {
      statusB = static_cast<uint8_t>(std::strtoul(arg.c_str(), nullptr, 16));
    } else if (cmd == "layout" && !arg.empty() && arg[0] >= '0' && arg[0] <= '4') {
      layout = arg[0] - '0';
    } else if (cmd == "period" && std::atoi(arg.c_str()) > 0) {
      periodMs = std::atoi(arg.c_str());
    } else if (cmd == "silent") {
      silent = true;
    } else if (cmd == "noise") {
      noise = true;
    } else if (cmd == "talk") {
      // Both flags are cleared, since either one alone keeps Tick from sending frames.
      silent = false;
      noise = false;
    } else if (cmd == "hangup") {
      Unplug();
    } else if (cmd == "plug") {
      Plug();
    } else if (cmd == "raw") {
      auto bytes = FromHex(arg);
      if (!bytes) {
        Say("error bad hex");
        return true;
      }
      // Goes straight to Send, so raw bytes go out even during silence or noise, but not while
      // unplugged.
      Send(*bytes);
    } else {
      Say("error unknown command: " + line);
      // True keeps the simulator running; only "quit" ends it.
      return true;
    }
    Say("ok " + cmd);
    return true;
  }

 private:
  // Both are -1 while unplugged; master_ alone decides what counts as plugged.
  int master_ = -1, slave_ = -1;
  std::string device_;
};

int Usage() {
  std::cerr << "usage: velmar-indicator-sim --link PATH [--layout 0-4] [--weight W] [--status HH] "
               "[--period MS] [--silent] [--unplugged] [--journal FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Indicator ind;
  bool unplugged = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the value, so the loop does not read it as an option.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--silent") {
      ind.silent = true;
      continue;
    }
    if (a == "--unplugged") {
      unplugged = true;
      continue;
    }
    const char* v = value();
    if (!v) return Usage();
    if (a == "--link")
      ind.link = v;
    else if (a == "--layout")
      ind.layout = std::atoi(v);
    else if (a == "--weight")
      ind.weight = v;
    else if (a == "--status")
      ind.statusB = static_cast<uint8_t>(std::strtoul(v, nullptr, 16));
    else if (a == "--period")
      ind.periodMs = std::atoi(v);
    else if (a == "--journal")
      ind.journal.open(v, std::ios::app);
    else
      return Usage();
  }
  if (ind.link.empty() || ind.layout < 0 || ind.layout > 4 || ind.periodMs <= 0) return Usage();
  // Checked after all options are read, because --weight may come before the --layout it has to
  // fit.
  if (!velmar::sim::BuildFrame(ind.layout, ind.weight, ind.statusB)) {
    std::cerr << "weight " << ind.weight << " cannot be sent in layout " << ind.layout << "\n";
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Installed before Plug, so a stop signal that comes once the link exists ends the loop and the
  // link is still removed. SIGUSR1 and SIGUSR2 would by default kill the process.
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaction(s, &sa, nullptr);
  // If the reader of stdout goes away, a write then fails instead of ending the process with the
  // link left behind.
  signal(SIGPIPE, SIG_IGN);

  if (!unplugged && !ind.Plug()) return 1;

  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  // Holds input that has no newline yet, as a read may end in the middle of a command.
  std::string pending;
  bool stdinOpen = true;
  while (!gStop) {
    if (gToggleSilent) {
      gToggleSilent = 0;
      ind.silent = !ind.silent;
      ind.Say(ind.silent ? "ok silent" : "ok talk");
    }
    if (gTogglePlug) {
      gTogglePlug = 0;
      if (ind.Plugged())
        ind.Unplug();
      else
        ind.Plug();
    }
    const auto now = clock::now();
    if (now >= next) {
      ind.Tick();
      // Counted from now, not from the missed time, so a delay is not made up with a burst: with a
      // 20 ms period, a frame due at 100 but sent at 130 is followed by one at 150.
      next = now + std::chrono::milliseconds(ind.periodMs);
    }
    const int wait = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count());
    pollfd fds[2];
    int n = 0;
    // Rebuilt each round, because stdin may have closed and plugging gives a new descriptor.
    if (stdinOpen) fds[n++] = {STDIN_FILENO, POLLIN, 0};
    if (ind.Plugged()) fds[n++] = {ind.Master(), POLLIN, 0};
    // A signal interrupts poll, so the flags are looked at right away instead of after the rest of
    // the period. A negative wait would block without limit, hence the 0 when a frame is already
    // due.
    if (poll(fds, n, wait < 0 ? 0 : wait) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      char buf[512];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (fds[i].fd == STDIN_FILENO) {
        if (got <= 0) {
          // Left in the list, an stdin at its end would always be ready and the loop would spin.
          stdinOpen = false;  // no more commands; keep sending
          continue;
        }
        pending.append(buf, static_cast<size_t>(got));
        size_t nl;
        // One read may bring several commands; an unfinished last one stays in pending.
        while ((nl = pending.find('\n')) != std::string::npos) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          // Lines ending in CR LF are taken too.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!line.empty() && !ind.Command(line)) gStop = 1;
        }
      } else if (got > 0) {
        // What the reader writes to the device is only noted in the journal; no frame depends on
        // it.
        ind.Journal("received", Hex(std::string(buf, static_cast<size_t>(got))));
      }
    }
  }
  // Removes the link and reports "hungup" before exit; the destructor then finds nothing left to
  // do.
  ind.Unplug();
  return 0;
}
