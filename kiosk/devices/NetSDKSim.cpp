#include "kiosk/devices/NetSDKSim.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kiosk/devices/LoopbackAddress.h"
#include "kiosk/devices/NetSDKWire.h"

namespace velmar {
namespace {

using namespace std::chrono;

// Waits for events in slices so that a stop request is seen: short ones
// while connecting, before the socket is known to the stop. Once connected
// the stop shuts the socket down, which ends any wait at once, so the wait
// is one piece (a slice of -1) and an idle stream never wakes for nothing.
// 1 ready, 0 timed out, -1 stopped or failed.
constexpr int kConnectingSliceMs = 100;
constexpr int kConnectedSliceMs = -1;

int WaitFd(int fd, short events, int timeoutMs, const std::atomic<bool>& stop, int sliceMs) {
  auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  while (!stop) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (timeoutMs >= 0 && left <= 0) return 0;
    int slice = sliceMs;
    if (timeoutMs >= 0 && (sliceMs < 0 || left < sliceMs)) slice = static_cast<int>(left);
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, slice);
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return -1;
  }
  return -1;
}

int ConnectTo(const std::string& host, int port, int timeoutMs, const std::atomic<bool>& stop) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      int err = 0;
      socklen_t len = sizeof err;
      if (errno != EINPROGRESS || WaitFd(fd, POLLOUT, timeoutMs, stop, kConnectingSliceMs) != 1 ||
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  ::freeaddrinfo(list);
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

// Bytes a reader asks the socket to gather before it wakes: a picture of a
// live view arrives in dozens of pieces, and a wake-up for each cost more
// than the picture itself.
constexpr size_t kGatherBytes = 1024 * 1024;

// The socket's wake-up mark: how many bytes it gathers before a wait for
// them ends. Kept between reads, so that it is set once for a stream of
// pictures of one size rather than twice a picture.
class WakeMark {
 public:
  explicit WakeMark(int fd) : fd_(fd) {}
  void Set(size_t bytes) {
    const int want = static_cast<int>(std::clamp<size_t>(bytes, 1, kGatherBytes));
    if (want != bytes_ && ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &want, sizeof want) == 0)
      bytes_ = want;
  }

 private:
  int fd_;
  int bytes_ = 1;
};

// Exactly size bytes; false on close, error, stop or time-out (timeoutMs < 0:
// wait as long as the peer stays). What the socket holds is taken before
// waiting. A reader that waits as long as the peer stays may ask for the
// wait to last until ahead bytes are there, which it expects to follow
// (the whole next message); should they not come within aheadWaitMs, what
// came is read.
bool ReadExact(int fd, uint8_t* data, size_t size, int timeoutMs, const std::atomic<bool>& stop,
               WakeMark& mark, size_t ahead = 0, int aheadWaitMs = 0) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (errno == EINTR) continue;
    const size_t needed = size - done;
    const size_t wanted = ahead > done ? ahead - done : 0;
    if (timeoutMs < 0 && wanted > needed) {
      mark.Set(wanted);
      const int ready = WaitFd(fd, POLLIN, aheadWaitMs, stop, kConnectedSliceMs);
      if (ready < 0) return false;
      if (ready == 0) ahead = 0;
      continue;
    }
    mark.Set(needed);
    if (WaitFd(fd, POLLIN, timeoutMs, stop, kConnectedSliceMs) != 1) return false;
  }
  return true;
}

// One line without its end; nullopt on close, stop, time-out or a line that
// is too long to be ours.
std::optional<std::string> ReadLine(int fd, int timeoutMs, const std::atomic<bool>& stop) {
  std::string line;
  uint8_t c;
  WakeMark mark(fd);
  while (line.size() < 1024) {
    if (!ReadExact(fd, &c, 1, timeoutMs, stop, mark)) return std::nullopt;
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  return std::nullopt;
}

}  // namespace

NetSDKSim::NetSDKSim() = default;

NetSDKSim::~NetSDKSim() {
  IP_NET_DVR_SetStatusEventCallBack(nullptr, nullptr);
  IP_NET_DVR_SetRealDataCallBack(nullptr, nullptr);
  IP_NET_DVR_LogoutAll();
  std::vector<int> plays;
  {
    std::lock_guard l(m_);
    for (auto& [h, p] : plays_) plays.push_back(h);
  }
  for (int h : plays) IP_NET_DVR_StopRealPlay(h);
}

NetSDKSim::Worker::~Worker() {
  if (fd >= 0) ::close(fd);
}

void NetSDKSim::Finish(Worker& w) {
  w.stop = true;
  int fd = w.fd.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (!w.thread.joinable()) return;
  // A callback that stops its own login or stream cannot wait for itself.
  if (w.thread.get_id() == std::this_thread::get_id())
    w.thread.detach();
  else
    w.thread.join();
}

int NetSDKSim::IP_NET_DVR_Init() { return 0; }

int NetSDKSim::IP_NET_DVR_Login(const std::string& ip, int port, const std::string& userName,
                                const std::string& password, int) {
  if (!IsLoopbackAddress(ip) || port <= 0 || port > 65535) return 0;
  auto login = std::make_shared<Login>();
  login->ip = ip;
  login->port = port;
  login->userName = userName;
  login->password = password;
  std::lock_guard l(m_);
  login->handle = nextHandle_++;
  logins_[login->handle] = login;
  login->thread = std::thread([this, login] { RunLogin(login); });
  return login->handle;
}

void NetSDKSim::FireStatus(int loginHandle, int eventType, int param1) {
  std::shared_lock gate(statusGate_);
  if (statusCallBack_) statusCallBack_(loginHandle, eventType, param1, 0, statusUser_);
}

void NetSDKSim::RunLogin(const std::shared_ptr<Login>& login) {
  int fd = ConnectTo(login->ip, login->port, ConnectTimeoutMs, login->stop);
  if (fd < 0) {
    if (!login->stop) FireStatus(login->handle, kVideoEventConnectFailed);
    return;
  }
  login->fd = fd;
  if (login->stop) ::shutdown(fd, SHUT_RDWR);
  bool sent = SendAll(fd, "LOGIN " + videowire::EncodeField(login->userName) + " " +
                              videowire::EncodeField(login->password) + "\n");
  auto answer = sent ? ReadLine(fd, ConnectTimeoutMs, login->stop) : std::nullopt;
  if (login->stop) {
  } else if (!answer) {
    FireStatus(login->handle, kVideoEventSocketFailed);
  } else if (*answer != "OK") {
    FireStatus(login->handle, kVideoEventLoginFailed);
  } else {
    FireStatus(login->handle, kVideoEventLoggedIn);
    while (auto line = ReadLine(fd, -1, login->stop)) {
      int type = 0;
      if (std::sscanf(line->c_str(), "EVENT %d", &type) == 1) FireStatus(login->handle, type);
    }
    if (!login->stop) FireStatus(login->handle, kVideoEventSocketFailed);
  }
}

int NetSDKSim::IP_NET_DVR_Logout(int loginHandle) {
  std::shared_ptr<Login> login;
  std::vector<std::shared_ptr<Play>> plays;
  {
    std::lock_guard l(m_);
    auto it = logins_.find(loginHandle);
    if (it == logins_.end()) return -1;
    login = it->second;
    logins_.erase(it);
    for (int h : login->plays) {
      auto p = plays_.find(h);
      if (p != plays_.end()) {
        plays.push_back(p->second);
        plays_.erase(p);
      }
    }
  }
  for (auto& p : plays) Finish(*p);
  Finish(*login);
  return 0;
}

int NetSDKSim::IP_NET_DVR_LogoutAll() {
  std::vector<int> handles;
  {
    std::lock_guard l(m_);
    for (auto& [h, login] : logins_) handles.push_back(h);
  }
  for (int h : handles) IP_NET_DVR_Logout(h);
  return 0;
}

int NetSDKSim::IP_NET_DVR_SetStatusEventCallBack(StatusEventCallBack callBack, void* user) {
  std::unique_lock gate(statusGate_);
  statusCallBack_ = callBack;
  statusUser_ = user;
  return 0;
}

int NetSDKSim::IP_NET_DVR_SetRealDataCallBack(RealDataCallBack callBack, void* user) {
  std::unique_lock gate(dataGate_);
  dataCallBack_ = callBack;
  dataUser_ = user;
  return 0;
}

int NetSDKSim::IP_NET_DVR_RealPlayEx(int loginHandle, const std::string& ip,
                                     const std::string& userName, const std::string& password,
                                     RealDataCallBack callBack, const TLiveViewSettings* settings,
                                     void* user) {
  if (!IsLoopbackAddress(ip) || !settings || settings->port <= 0 || settings->port > 65535)
    return 0;
  auto play = std::make_shared<Play>();
  play->login = loginHandle;
  play->ip = ip;
  play->userName = userName;
  play->password = password;
  play->settings = *settings;
  play->callBack = callBack;
  play->user = user;
  std::lock_guard l(m_);
  auto login = logins_.find(loginHandle);
  if (login == logins_.end()) return 0;
  play->handle = nextHandle_++;
  plays_[play->handle] = play;
  login->second->plays.push_back(play->handle);
  play->thread = std::thread([this, play] { RunPlay(play); });
  return play->handle;
}

void NetSDKSim::RunPlay(const std::shared_ptr<Play>& play) {
  Stream(*play);
  // A stream that ends unasked (camera gone, cable pulled, refused) says so:
  // its last picture must not pass for a live one.
  if (!play->stop) FireStatus(play->login, kVideoEventStreamLost, play->handle);
}

void NetSDKSim::Stream(Play& play) {
  int fd = ConnectTo(play.ip, play.settings.port, ConnectTimeoutMs, play.stop);
  if (fd < 0) return;
  play.fd = fd;
  if (play.stop) ::shutdown(fd, SHUT_RDWR);
  bool sent = SendAll(fd, "PLAY " + videowire::EncodeField(play.userName) + " " +
                              videowire::EncodeField(play.password) + " " +
                              std::to_string(play.settings.stream) + " " +
                              std::to_string(play.settings.transport) + "\n");
  auto answer = sent ? ReadLine(fd, ConnectTimeoutMs, play.stop) : std::nullopt;
  std::vector<uint8_t> payload;
  // The picture is read where the callback is handed it; the wait for a
  // message ends when as much as the one before it has come, so that a
  // stream of pictures wakes this thread once a picture.
  WakeMark mark(fd);
  size_t before = 0;
  while (answer && *answer == "OK" && !play.stop) {
    uint8_t head[5];
    if (!ReadExact(fd, head, sizeof head, -1, play.stop, mark, before, GatherWaitMs)) break;
    uint32_t size = videowire::GetU32(head + 1);
    if (size > videowire::kMaxPayload) break;
    payload.resize(size);
    if (size && !ReadExact(fd, payload.data(), size, 10000, play.stop, mark)) break;
    before = sizeof head + size;
    const uint8_t type = head[0];
    auto deliver = [&](RealDataCallBack cb, void* user) {
      if (!cb) return;
      if (type == videowire::kMsgFrame) {
        if (size < 8) return;
        TFrameInfo info{videowire::GetU32(payload.data()), videowire::GetU32(payload.data() + 4)};
        cb(play.handle, kVideoDataFrame, payload.data() + 8, size - 8, &info, user);
      } else {
        cb(play.handle, type, payload.data(), size, nullptr, user);
      }
    };
    if (play.callBack) {
      deliver(play.callBack, play.user);
    } else {
      std::shared_lock gate(dataGate_);
      deliver(dataCallBack_, dataUser_);
    }
  }
}

int NetSDKSim::IP_NET_DVR_StopRealPlay(int playHandle) {
  std::shared_ptr<Play> play;
  {
    std::lock_guard l(m_);
    auto it = plays_.find(playHandle);
    if (it == plays_.end()) return -1;
    play = it->second;
    plays_.erase(it);
    auto login = logins_.find(play->login);
    if (login != logins_.end()) std::erase(login->second->plays, playHandle);
  }
  Finish(*play);
  return 0;
}

}  // namespace velmar
