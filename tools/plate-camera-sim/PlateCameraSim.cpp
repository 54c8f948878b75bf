/*
 * Plays one or more plate cameras over TCP, each on its own address but sharing a port, and logs
 * what happens as JSON lines. A single thread in Run polls the signals, standard input, listeners
 * and connections, so handlers need no locks but a slow one delays all others. Client bytes go
 * through a decoder to Answer, while text lines from standard input or a control connection go to
 * Command. Commands change the Camera fields that Answer reads, or push a plate to connected
 * clients. Open must succeed before Run is called.
 */
#include "tools/plate-camera-sim/PlateCameraSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <sstream>
#include <system_error>

#include "kiosk/devices/ICESDK.h"
#include "kiosk/devices/ICESDKGbk.h"
#include "tools/plate-camera-sim/FrameDecode.h"
#include "tools/plate-camera-sim/Jpeg.h"

namespace platesim {

using velmar::icewire::Message;
using velmar::icewire::Type;
using json = nlohmann::ordered_json;

// State of one simulated camera, shared by all its clients. The fail flags change the result a
// client is told; the request is still journaled.
struct Simulator::Camera {
  std::string ip;
  int listenFd = -1;
  bool online = true;
  bool failGate = false, failSerial = false, failVoice = false;
  // What a manual capture answers: set from outside, else the last plate.
  bool triggerSet = false, triggerFails = false;
  std::string triggerPlate, triggerColor;
  std::string lastPlate, lastColor;
  // Raised for each capture and used as the picture seed, so successive pictures differ.
  unsigned pictures = 0;
};

// `camera` points into `cameras_`, which owns it. The decoder lives here because a message may
// arrive spread over several reads.
struct Simulator::Client {
  int fd;
  Camera* camera;
  std::string peer;
  velmar::icewire::Decoder decoder;
};

struct Simulator::Control {
  int fd;
  std::string buffer;
};

namespace {

// Bytes 0F and A0 become "0F A0". Reading them as unsigned char keeps the shift from giving a
// negative index.
std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Local time with three digits of milliseconds, so 7 ms ends in ".007".
std::string Stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
  return out;
}

// Splits on any white space, so a plate or colour in a command cannot contain a blank.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Takes a numeric IPv4 address, not a host name, and returns -1 on any failure with the socket
// closed. Port 0 lets the system choose; BoundPort then tells which it was.
int Listen(const std::string& ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets a restarted simulator bind again while old connections on the port are still winding
  // down.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

// Opens no sockets; that is left to Open. The journal is appended to, so earlier runs are kept,
// and an empty path turns it off.
Simulator::Simulator(const std::vector<std::string>& ips, std::uint16_t port,
                     const std::string& journal)
    : port_(port) {
  for (auto& ip : ips) {
    auto c = std::make_unique<Camera>();
    c->ip = ip;
    cameras_.push_back(std::move(c));
  }
  if (!journal.empty()) journal_.open(journal, std::ios::app);
}

// After Run the maps are empty and the listeners are -1, so nothing is closed twice.
Simulator::~Simulator() {
  for (auto& [fd, cl] : clients_) ::close(fd);
  for (auto& [fd, ctl] : controls_) ::close(fd);
  CloseListeners();
}

// Can be called repeatedly, because each closed descriptor is set to -1.
void Simulator::CloseListeners() {
  for (auto& c : cameras_) {
    if (c->listenFd >= 0) ::close(c->listenFd);
    c->listenFd = -1;
  }
  if (controlFd_ >= 0) ::close(controlFd_);
  controlFd_ = -1;
}

bool Simulator::Open(int controlPort) {
  // Every camera answers on the same port of its own address. Asked for any
  // port, the first address picks one and the others take it; when one of
  // them has it in use already, all start over with another.
  const bool anyPort = port_ == 0;
  // A fixed port gets one try, since retrying would meet the same conflict; a free choice gets up
  // to 20.
  for (int attempt = 0; attempt < (anyPort ? 20 : 1); ++attempt) {
    CloseListeners();
    if (anyPort) port_ = 0;
    bool all = true;
    for (auto& c : cameras_) {
      c->listenFd = Listen(c->ip, port_);
      if (c->listenFd < 0) {
        all = false;
        break;
      }
      // Only the first camera binds with port 0; from here on the others must take the port it
      // got.
      if (port_ == 0) port_ = BoundPort(c->listenFd);
    }
    if (all) break;
  }
  for (auto& c : cameras_) {
    // The loop above stops at the first failure, so a camera left at -1 means that no attempt
    // succeeded for all.
    if (c->listenFd < 0) {
      std::cerr << "cannot listen on " << c->ip << ":" << port_ << ": "
                << std::generic_category().message(errno) << "\n";
      return false;
    }
  }
  for (auto& c : cameras_) Journal(c->ip, "listen", {{"port", port_}});
  // A negative number means no control listener, and 0 asks for any free port. The listener is on
  // loopback only.
  if (controlPort >= 0) {
    controlFd_ = Listen("127.0.0.1", static_cast<std::uint16_t>(controlPort));
    if (controlFd_ < 0) {
      std::cerr << "cannot listen on 127.0.0.1:" << controlPort << ": "
                << std::generic_category().message(errno) << "\n";
      return false;
    }
    controlPort_ = BoundPort(controlFd_);
  }
  return true;
}

int Simulator::Run() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  // Blocked signals are not delivered the usual way; they wait on the signalfd, which turns them
  // into an ordinary event for the loop and lets it shut down in order.
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC);
  // Writing to a peer that has gone then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Ready: whoever started the simulator learns the ports it got.
  std::cout << "listening " << port_ << " " << controlPort_ << std::endl;
  bool stdinOpen = true;
  std::string stdinBuffer;
  while (!quit_) {
    // Rebuilt every round, because handlers open and close connections.
    std::vector<pollfd> fds;
    std::vector<std::function<void(short)>> handlers;
    // Both vectors grow together, so handlers[i] belongs to fds[i].
    auto add = [&](int fd, std::function<void(short)> h) {
      fds.push_back({fd, POLLIN, 0});
      handlers.push_back(std::move(h));
    };
    add(sigFd, [&](short) { quit_ = true; });
    if (stdinOpen)
      add(0, [&](short) {
        char buf[4096];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
          // End of input only stops the polling of standard input; the simulator keeps running for
          // its clients. Left in the list, the descriptor would report ready at once each round
          // and spin the loop.
          stdinOpen = false;
          return;
        }
        stdinBuffer.append(buf, static_cast<std::size_t>(n));
        // A read may end in mid-line; the part after the last newline stays in the buffer for the
        // next one.
        for (std::size_t nl; (nl = stdinBuffer.find('\n')) != std::string::npos;) {
          const std::string line = stdinBuffer.substr(0, nl);
          stdinBuffer.erase(0, nl + 1);
          std::cout << Command(line) << std::endl;
        }
      });
    if (controlFd_ >= 0) add(controlFd_, [&](short) { AcceptControl(); });
    for (auto& c : cameras_) add(c->listenFd, [&, cam = c.get()](short) { AcceptClient(cam); });
    // The descriptor is captured by value, as the loop variables are gone when the handler runs.
    // ReadClient looks the client up again by number.
    for (auto& [fd, cl] : clients_) add(fd, [&, fd = fd](short) { ReadClient(fd); });
    for (auto& [fd, ctl] : controls_) add(fd, [&, fd = fd](short) { ReadControl(fd); });
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Once a handler has set `quit_`, the remaining events of this round are skipped.
    for (std::size_t i = 0; i < fds.size() && !quit_; ++i)
      if (fds[i].revents) handlers[i](fds[i].revents);
  }
  for (auto& [fd, cl] : clients_) ::close(fd);
  for (auto& [fd, ctl] : controls_) ::close(fd);
  clients_.clear();
  controls_.clear();
  CloseListeners();
  if (sigFd >= 0) ::close(sigFd);
  Journal("", "stop", {});
  return 0;
}

// Writes one JSON object per line, starting with time, camera and event; an empty `ip` leaves the
// camera out.
void Simulator::Journal(const std::string& ip, const char* event, json fields) {
  if (!journal_.is_open()) return;
  json line = json::object();
  line["time"] = Stamp();
  if (!ip.empty()) line["camera"] = ip;
  line["event"] = event;
  for (auto& [k, v] : fields.items()) line[k] = v;
  // Bytes that are not valid UTF-8 are replaced; by default the library would throw on them.
  journal_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  // Flushed per line, so a test reading along sees each event without waiting for the exit.
  journal_.flush();
}

Simulator::Camera* Simulator::Find(const std::string& ip) {
  for (auto& c : cameras_)
    if (c->ip == ip) return c.get();
  return nullptr;
}

void Simulator::AcceptClient(Camera* cam) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int fd = ::accept4(cam->listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Sends are given two seconds. With one thread, a client that stops reading would otherwise hold
  // up every camera.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Sends small replies at once instead of holding them back to be joined with later data.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char addr[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
  Client c{fd, cam, std::string(addr) + ":" + std::to_string(ntohs(peer.sin_port)), {}};
  Journal(cam->ip, "connect", {{"peer", c.peer}});
  clients_.emplace(fd, std::make_unique<Client>(std::move(c)));
}

// A number that is no longer in the map is ignored. The journal entry comes first because it needs
// the client's data, which the erase destroys.
void Simulator::DropClient(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  Journal(it->second->camera->ip, "disconnect", {{"peer", it->second->peer}});
  ::close(fd);
  clients_.erase(it);
}

void Simulator::ReadClient(int fd) {
  char buf[65536];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  // Zero means the peer closed the connection; errors other than an interrupted call end it as
  // well.
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return;
    DropClient(fd);
    return;
  }
  Client& c = *clients_.at(fd);
  c.decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  // One read can hold several messages or only part of one. DropClient destroys `c`, so the code
  // must return right after it.
  while (auto m = c.decoder.Next()) {
    if (!Answer(c, *m)) {
      DropClient(fd);
      return;
    }
  }
  // Checked after the loop, so messages that were complete before the damage are still answered.
  if (c.decoder.Broken()) {
    Journal(c.camera->ip, "broken-stream", {{"peer", c.peer}});
    DropClient(fd);
  }
}

// Repeats the request's id so the client can match the answer. False means that the write failed.
bool Simulator::Reply(Client& c, std::uint32_t id, std::vector<std::string> fields) {
  return velmar::icewire::WriteAll(c.fd,
                                   velmar::icewire::Encode({Type::Reply, id, std::move(fields)}));
}

// Turns a comma list of clip numbers into texts joined by '|', with "?" for each item that is not
// a known number. An empty list gives a single "?".
std::string ClipTexts(const std::string& clips) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = clips.find(',', start);
    const std::string item =
        clips.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string text = "?";
    try {
      std::size_t used = 0;
      const int n = std::stoi(item, &used);
      // stoi stops at the first non-digit, so "3a" would pass as 3 without the length check. Items
      // with no number, or one too large, throw and keep the "?".
      if (used == item.size() && n >= 0 && n < velmar::kVoiceClipCount)
        text = std::string(velmar::VoiceClipText(n));
    } catch (...) {
    }
    if (!out.empty()) out += '|';
    out += text;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Returns false only when a reply cannot be written, on which ReadClient drops the client.
bool Simulator::Answer(Client& c, const Message& m) {
  Camera& cam = *c.camera;
  // A message without fields is treated as carrying an empty one.
  const std::string field0 = m.fields.empty() ? std::string() : m.fields[0];
  switch (m.type) {
    case Type::Hello:
      return Reply(c, m.id, {"1"});
    case Type::Status:
      return Reply(c, m.id, {cam.online ? "1" : "0"});
    case Type::Gate: {
      const int r = cam.failGate ? 0 : 1;
      Journal(cam.ip, "gate", {{"result", r}});
      return Reply(c, m.id, {std::to_string(r)});
    }
    case Type::Trigger: {
      // A plate set by command wins over the last recognised one. With neither, the plate is empty
      // and the capture fails.
      std::string plate = cam.triggerSet ? cam.triggerPlate : cam.lastPlate;
      std::string color = cam.triggerSet ? cam.triggerColor : cam.lastColor;
      const bool ok = !cam.triggerFails && !plate.empty();
      Journal(cam.ip, "trigger", {{"result", ok ? 1 : 0}, {"plate", ok ? plate : ""}});
      if (!ok) return Reply(c, m.id, {"0"});
      // Plate and colour are kept as UTF-8 here and in the journal, and become GBK only on the
      // wire.
      return Reply(c, m.id,
                   {"1", velmar::Utf8ToGbk(plate), velmar::Utf8ToGbk(color),
                    platesim::MakeJpeg(640, 360, ++cam.pictures)});
    }
    case Type::Serial: {
      const int r = cam.failSerial ? 0 : 1;
      const auto d = platesim::DecodeSerial(field0);
      json j = {{"result", r},
                {"hex", Hex(field0)},
                {"kind", d.kind},
                {"crc", d.crcOk ? "ok" : "bad"},
                {"text", d.text}};
      // Option and line start at -1, so they are logged only when the decoder found them.
      if (d.option >= 0) j["option"] = d.option;
      if (d.line >= 0) j["line"] = d.line;
      if (!d.problem.empty()) j["problem"] = d.problem;
      Journal(cam.ip, "serial", j);
      return Reply(c, m.id, {std::to_string(r)});
    }
    case Type::Voice: {
      const int r = cam.failVoice ? 0 : 1;
      Journal(cam.ip, "voice", {{"result", r}, {"clips", field0}, {"texts", ClipTexts(field0)}});
      return Reply(c, m.id, {std::to_string(r)});
    }
    case Type::EndTalk:
      Journal(cam.ip, "endtalk", {});
      return Reply(c, m.id, {"1"});
    case Type::Reply:
    case Type::Plate:
      // True keeps the connection open although nothing is sent.
      return true;  // not ours to answer
  }
  return true;
}

// Remembers the plate as the answer for later captures, then pushes it to every client of this
// camera. Returns "ok" with the number reached: "ok 2" for two clients.
std::string Simulator::Recognise(Camera& cam, const std::string& plate, const std::string& color) {
  cam.lastPlate = plate;
  cam.lastColor = color;
  const std::string full = platesim::MakeJpeg(640, 360, ++cam.pictures);
  // Uses the same seed as the full picture, so the pair counts as one capture.
  const std::string closeUp = platesim::MakeJpeg(160, 48, cam.pictures);
  const std::string msg = velmar::icewire::Encode(
      {Type::Plate,
       0,
       {cam.ip, velmar::Utf8ToGbk(plate), velmar::Utf8ToGbk(color), full, closeUp}});
  // Failed clients are only collected here, since DropClient erases from `clients_` and would
  // invalidate the loop running over it.
  std::vector<int> sentTo, failed;
  for (auto& [fd, c] : clients_) {
    if (c->camera != &cam) continue;
    (velmar::icewire::WriteAll(fd, msg) ? sentTo : failed).push_back(fd);
  }
  for (int fd : failed) DropClient(fd);
  Journal(cam.ip, "plate",
          {{"plate", plate},
           {"color", color},
           {"clients", sentTo.size()},
           {"fullBytes", full.size()},
           {"closeUpBytes", closeUp.size()}});
  return "ok " + std::to_string(sentTo.size());
}

// Runs one line and returns one answer, without a newline, that starts with "ok" or "error".
// Unknown commands, a missing address and an unknown camera are sorted out first, so the branches
// below can rely on `cam`.
std::string Simulator::Command(const std::string& line) {
  const auto w = Words(line);
  if (w.empty()) return "error empty command";
  const std::string& cmd = w[0];
  if (cmd == "help")
    return "ok commands: plate IP PLATE [COLOR] | trigger IP PLATE [COLOR] | trigger IP "
           "fail|last | "
           "status IP on|off | fail IP gate|serial|voice on|off | clients IP | quit";
  if (cmd == "quit") {
    quit_ = true;
    return "ok";
  }
  if (cmd != "plate" && cmd != "trigger" && cmd != "status" && cmd != "fail" && cmd != "clients")
    return "error unknown command " + cmd + " (help lists them)";
  if (w.size() < 2) return "error usage: " + cmd + " IP ...";
  Camera* cam = Find(w[1]);
  if (!cam) return "error no camera at " + w[1];
  if (cmd == "plate" && (w.size() == 3 || w.size() == 4))
    return Recognise(*cam, w[2], w.size() == 4 ? w[3] : "蓝色");
  // "fail" and "last" must be tested before the general form below, which would take them for
  // plates.
  if (cmd == "trigger" && w.size() == 3 && w[2] == "fail") {
    cam->triggerSet = true;
    cam->triggerFails = true;
    return "ok";
  }
  if (cmd == "trigger" && w.size() == 3 && w[2] == "last") {
    // Back to the last recognised plate; the plate set by command stays stored but is no longer
    // used.
    cam->triggerSet = false;
    cam->triggerFails = false;
    return "ok";
  }
  if (cmd == "trigger" && (w.size() == 3 || w.size() == 4)) {
    cam->triggerSet = true;
    cam->triggerFails = false;
    cam->triggerPlate = w[2];
    cam->triggerColor = w.size() == 4 ? w[3] : "蓝色";
    return "ok";
  }
  if (cmd == "status" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
    cam->online = w[2] == "on";
    return "ok";
  }
  if (cmd == "fail" && w.size() == 4 && (w[3] == "on" || w[3] == "off")) {
    const bool on = w[3] == "on";
    if (w[2] == "gate")
      cam->failGate = on;
    else if (w[2] == "serial")
      cam->failSerial = on;
    else if (w[2] == "voice")
      cam->failVoice = on;
    else
      return "error fail wants gate, serial or voice";
    return "ok";
  }
  if (cmd == "clients" && w.size() == 2) {
    int n = 0;
    // Adds 1 for each client whose camera is this one.
    for (auto& [fd, c] : clients_) n += c->camera == cam;
    return "ok " + std::to_string(n);
  }
  return "error unknown or malformed command (help lists them)";
}

void Simulator::AcceptControl() {
  const int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Control connections are kept apart from camera clients and do not appear in the journal.
  controls_.emplace(fd, std::make_unique<Control>(Control{fd, {}}));
}

void Simulator::ReadControl(int fd) {
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) {
    ::close(fd);
    controls_.erase(fd);
    return;
  }
  Control& c = *controls_.at(fd);
  c.buffer.append(buf, static_cast<std::size_t>(n));
  // Limits what a sender can pile up without a newline. The check covers the whole buffer before
  // any line in it is run.
  if (c.buffer.size() > 65536) {
    ::close(fd);
    controls_.erase(fd);
    return;
  }
  for (std::size_t nl; (nl = c.buffer.find('\n')) != std::string::npos;) {
    std::string line = c.buffer.substr(0, nl);
    c.buffer.erase(0, nl + 1);
    // Accepts lines ending in CR LF as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // After "quit" the answer is still sent, and lines already in the buffer still run, because
    // Run looks at `quit_` only once this handler returns.
    const std::string answer = Command(line) + "\n";
    if (!velmar::icewire::WriteAll(fd, answer)) {
      ::close(fd);
      // Destroys `c` along with its buffer, so the loop must not go on.
      controls_.erase(fd);
      return;
    }
  }
}

}  // namespace platesim
