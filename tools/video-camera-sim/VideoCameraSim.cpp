/*
 * Plays a network camera on two loopback ports, one for logins and one for video. Start opens both
 * listeners and gives each an accept thread; each accepted connection gets its own thread, which
 * reads one request line, checks the user and password, and then either holds the session for
 * events or sends frames at the set rate. The lists of descriptors and threads are shared under
 * m_, the journal file under its own mutex. Stop raises stop_, shuts the connections down so
 * blocked threads wake, and joins the threads before the listeners are closed.
 */
#include "tools/video-camera-sim/VideoCameraSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>

#include "kiosk/devices/NetSDKWire.h"
#include "tools/video-camera-sim/TestPattern.h"

namespace velmar::videosim {
namespace {

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendText(int fd, const std::string& s) {
  return SendAll(fd, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Reads byte by byte so that nothing after the line end is consumed. The 100 ms poll lets a silent
// peer's thread notice stop; a closed connection, or 1024 characters without a line end, gives
// nullopt.
std::optional<std::string> ReadLine(int fd, const std::atomic<bool>& stop) {
  std::string line;
  char c;
  while (!stop && line.size() < 1024) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 100);
    if (n == 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || ::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
  return std::nullopt;
}

}  // namespace

VideoCameraSim::VideoCameraSim(Options options) : options_(std::move(options)) {}

VideoCameraSim::~VideoCameraSim() { Stop(); }

void VideoCameraSim::Journal(nlohmann::ordered_json j) {
  std::lock_guard l(journalMutex_);
  if (!journal_.is_open()) return;
  using namespace std::chrono;
  // Added to the by-value copy, so it comes last in the ordered object: milliseconds since the
  // epoch.
  j["time"] = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  journal_ << j.dump() << "\n";
  // Flushed per line, so a reader can follow the journal while the simulator runs.
  journal_.flush();
}

int VideoCameraSim::Listen(uint16_t port, uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr) != 1 ||
      (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
    error_ = "address must be a loopback address 127.x.x.x: " + options_.address;
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    // The message is built before the close, which could change errno.
    error_ = "cannot listen on " + options_.address + ":" + std::to_string(port) + ": " +
             std::generic_category().message(errno);
    ::close(fd);
    return -1;
  }
  // Port 0 lets the system choose, so the port really bound is read back from the socket.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return fd;
}

bool VideoCameraSim::Start() {
  if (options_.width < 16 || options_.height < 16 || options_.width > 1920 ||
      options_.height > 1080 || options_.fps < 1 || options_.fps > 60) {
    error_ = "picture size 16x16 to 1920x1080 and 1 to 60 frames a second";
    return false;
  }
  if (!options_.journal.empty()) {
    journal_.open(options_.journal, std::ios::app);
    if (!journal_) {
      error_ = "cannot open journal " + options_.journal;
      return false;
    }
  }
  loginFd_ = Listen(options_.loginPort, loginPort_);
  if (loginFd_ < 0) return false;
  streamFd_ = Listen(options_.streamPort, streamPort_);
  if (streamFd_ < 0) {
    ::close(loginFd_);
    // A failed start leaves neither listener open.
    loginFd_ = -1;
    return false;
  }
  // Journaled before the threads exist, so it precedes the entries of any connection.
  Journal({{"event", "start"},
           {"address", options_.address},
           {"loginPort", loginPort_},
           {"streamPort", streamPort_}});
  // The accept loops add to threads_ under the same mutex, so neither can touch the list until
  // both are in it.
  std::lock_guard l(m_);
  threads_.emplace_back([this] { AcceptLoop(loginFd_, false); });
  threads_.emplace_back([this] { AcceptLoop(streamFd_, true); });
  return true;
}

void VideoCameraSim::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop. The flag
  // goes up before DropAll: a connection accepted after that sees it under m_ and is closed at
  // once.
  if (stop_.exchange(true)) return;
  DropAll();
  // Threads only add threads while not stopping; take them all now.
  std::list<std::thread> threads;
  {
    std::lock_guard l(m_);
    threads.swap(threads_);
  }
  // Joined without m_, because each connection thread takes it on its way out and would otherwise
  // wait forever.
  for (auto& t : threads) t.join();
  {
    std::lock_guard l(m_);
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  // Closed only after the accept loops have ended, so they never poll a descriptor number that was
  // closed or reused.
  if (loginFd_ >= 0) ::close(loginFd_);
  if (streamFd_ >= 0) ::close(streamFd_);
  loginFd_ = streamFd_ = -1;
  Journal({{"event", "stop"}});
}

// Shuts down without closing: the thread serving the connection wakes, leaves its loop and closes
// the descriptor itself.
void VideoCameraSim::DropAll() {
  std::lock_guard l(m_);
  for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
}

// Ends the running video only; login sessions stay up and the stream port still accepts new
// connections.
void VideoCameraSim::DropStreams() {
  std::lock_guard l(m_);
  for (int fd : streamFds_) ::shutdown(fd, SHUT_RDWR);
}

// Returns how many sessions the line was sent to. Holding m_ keeps the descriptors open meanwhile,
// since a session's thread needs it to remove and close its own.
int VideoCameraSim::SendEvent(int eventType) {
  std::lock_guard l(m_);
  int sent = 0;
  for (int fd : loggedIn_)
    if (SendText(fd, "EVENT " + std::to_string(eventType) + "\n")) ++sent;
  // Taking the journal's mutex inside m_ cannot deadlock, as Journal never takes m_.
  Journal({{"event", "status-event"}, {"type", eventType}, {"sessions", sent}});
  return sent;
}

void VideoCameraSim::AcceptLoop(int listenFd, bool stream) {
  while (!stop_) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard l(m_);
    if (stop_) {
      ::close(fd);
      break;
    }
    // Listed before its thread starts, so DropAll can reach the connection from the beginning.
    openFds_.push_back(fd);
    if (stream) streamFds_.push_back(fd);
    threads_.emplace_back([this, fd, stream] {
      if (stream)
        ServeStream(fd);
      else
        ServeLogin(fd);
      // Removal and close share one lock, so the lists never hold a closed descriptor that the
      // system may already have given to another connection.
      std::lock_guard l(m_);
      openFds_.remove(fd);
      streamFds_.remove(fd);
      loggedIn_.remove(fd);
      ::close(fd);
    });
  }
}

void VideoCameraSim::ServeLogin(int fd) {
  auto line = ReadLine(fd, stop_);
  if (!line) return;
  std::istringstream in(*line);
  std::string cmd, user, password;
  in >> cmd >> user >> password;
  auto u = videowire::DecodeField(user), pw = videowire::DecodeField(password);
  bool ok = cmd == "LOGIN" && u && pw && *u == options_.userName && *pw == options_.password;
  // The password is never journaled.
  Journal({{"event", "login"}, {"user", u.value_or("")}, {"ok", ok}});
  if (!ok) {
    SendText(fd, "DENIED\n");
    return;
  }
  {
    // The reply and the listing share one lock, so an EVENT line cannot reach the client ahead of
    // its OK.
    std::lock_guard l(m_);
    if (!SendText(fd, "OK\n")) return;
    loggedIn_.push_back(fd);
  }
  ++logins_;
  char c;
  while (!stop_) {  // until the library logs out or the camera drops it
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 100);
    // Bytes the client sends after login are read and ignored; end of stream or an error ends the
    // session.
    if (n > 0 && ::recv(fd, &c, 1, 0) <= 0) break;
  }
  Journal({{"event", "logout"}, {"user", *u}});
}

void VideoCameraSim::ServeStream(int fd) {
  auto line = ReadLine(fd, stop_);
  if (!line) return;
  std::istringstream in(*line);
  std::string cmd, user, password;
  // Both are only journaled and do not change the picture. Numbers missing from the request stay
  // -1.
  int stream = -1, transport = -1;
  in >> cmd >> user >> password >> stream >> transport;
  auto u = videowire::DecodeField(user), pw = videowire::DecodeField(password);
  bool ok = cmd == "PLAY" && u && pw && *u == options_.userName && *pw == options_.password;
  Journal({{"event", "play"},
           {"user", u.value_or("")},
           {"ok", ok},
           {"stream", stream},
           {"transport", transport}});
  if (!ok) {
    SendText(fd, "DENIED\n");
    return;
  }
  if (!SendText(fd, "OK\n")) return;
  ++plays_;
  videowire::StreamFormat format{static_cast<uint32_t>(options_.width),
                                 static_cast<uint32_t>(options_.height),
                                 static_cast<uint32_t>(options_.fps)};
  auto block = videowire::MakeHeaderBlock(format, true);
  auto msg = videowire::MakeMessage(videowire::kMsgHeader, block.data(),
                                    static_cast<uint32_t>(block.size()));
  if (!SendAll(fd, msg.data(), msg.size())) return;
  using namespace std::chrono;
  // The steady clock paces the frames, so setting the system time does not disturb the rate; the
  // system clock supplies the time that is shown.
  auto next = steady_clock::now();
  uint32_t number = 0, sent = 0;
  bool peerGone = false;
  while (!stop_ && !peerGone) {
    auto now = system_clock::now();
    // Eight bytes go before the pixels: the frame number, then the low 32 bits of the milliseconds
    // since the epoch, which wrap after about 49.7 days. A 1920x1080 payload is 8 + 6220800 bytes.
    std::vector<uint8_t> payload(8);
    videowire::PutU32(payload.data(), number);
    videowire::PutU32(
        payload.data() + 4,
        static_cast<uint32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count()));
    // Uses the same instant as the stamp above, so the drawn clock and the payload agree.
    auto picture = TestPattern(options_.width, options_.height, now, number);
    payload.insert(payload.end(), picture.begin(), picture.end());
    auto frame = videowire::MakeMessage(videowire::kMsgFrame, payload.data(),
                                        static_cast<uint32_t>(payload.size()));
    if (!SendAll(fd, frame.data(), frame.size())) break;
    ++number;
    ++sent;
    ++frames_;
    // Counted from the previous due time, not from now, so drawing and sending do not lengthen the
    // interval: 25 frames a second gives 40000 microseconds. After a slow frame the next ones
    // follow without waiting until the schedule is met.
    next += microseconds(1000000 / options_.fps);
    while (!stop_ && !peerGone && steady_clock::now() < next) {
      // Notice a closed peer while waiting for the next frame.
      pollfd p{fd, POLLIN, 0};
      auto left = duration_cast<milliseconds>(next - steady_clock::now()).count();
      // Waits at most 50 ms at a time so that stop_ is noticed at low frame rates; the lower bound
      // matters because poll takes a negative timeout as forever.
      if (::poll(&p, 1, static_cast<int>(left > 50 ? 50 : (left < 0 ? 0 : left))) > 0) {
        char c;
        if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) peerGone = true;
      }
    }
  }
  Journal({{"event", "play-end"}, {"frames", sent}});
}

}  // namespace velmar::videosim
