/*
 * Implements the camera interface over TCP to a simulator on a loopback address. Each open handle
 * maps to a Connection with two threads: a reader that receives messages and reconnects after a
 * broken link, and a dispatcher that runs the recognition callback. Camera calls look up the
 * connection, send a numbered request and wait until the reader files the reply under the same
 * number, the link drops, the connection closes or the timeout passes. Plates go through a short
 * queue to the dispatcher, so a slow callback does not hold up replies.
 */
#include "kiosk/devices/ICESDKSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/ICESDKWire.h"
#include "kiosk/devices/LoopbackAddress.h"

namespace velmar {

using icewire::Message;
using icewire::Type;

namespace {

// Recognitions waiting for the callback; more than this means the kiosk is
// not keeping up, and the oldest are the least useful.
constexpr std::size_t kMaxQueuedResults = 8;

// Returns a connected, blocking socket or -1. The socket is non-blocking only while connecting, so
// that poll can limit the wait.
int ConnectWithTimeout(const std::string& ip, std::uint16_t port,
                       std::chrono::milliseconds timeout) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    int err = 0;
    socklen_t len = sizeof err;
    // poll also reports a refused connection as ready, so SO_ERROR has to tell success from
    // failure.
    if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
      rc = 0;
    else
      rc = -1;
  }
  if (rc < 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Limits a blocked send to three seconds, since the sender holds writeMutex_ meanwhile.
  // Receiving has no limit; the reader may sit in recv until data comes or the socket is shut
  // down.
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A reply without fields stands for no reply at all.
int ResultOf(const Message& reply) {
  if (reply.fields.empty()) return 0;
  try {
    return std::stoi(reply.fields[0]);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// One link to the simulator. m_ guards the descriptor, the closing flag, the waiting requests and
// the queued plates; cv_ announces changes to them. The object must be owned by a shared_ptr,
// because Start calls shared_from_this.
class IceSdkSim::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::string ip, std::uint16_t port, IcePlateCallback cb, void* ctx,
             std::chrono::milliseconds timeout)
      : ip_(std::move(ip)), port_(port), callback_(cb), context_(ctx), timeout_(timeout) {}

  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Start() {
    fd_ = ConnectWithTimeout(ip_, port_, std::chrono::milliseconds(2000));
    if (fd_ < 0) return false;
    // Both threads hold a reference, so the object outlives its removal from the handle map for as
    // long as either one runs.
    auto self = shared_from_this();
    reader_ = std::thread([self] { self->ReaderLoop(); });
    dispatcher_ = std::thread([self] { self->DispatchLoop(); });
    // The simulator answers only once it has taken the link, so a plate
    // sent right after a successful open reaches us.
    if (ResultOf(Request(Type::Hello, {})) != 1) {
      Stop();
      return false;
    }
    return true;
  }

  // Ends the link for good: closing_ is never reset. Requests still waiting return an empty reply.
  // The caller must not hold a lock the callback may need, because the dispatcher is joined here.
  void Stop() {
    {
      std::lock_guard<std::mutex> lk(m_);
      if (closing_) return;
      closing_ = true;
      // shutdown wakes the reader out of recv but keeps the descriptor number reserved; closing it
      // here could let another socket take the number while a thread still uses it.
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    cv_.notify_all();
    const auto me = std::this_thread::get_id();
    for (std::thread* t : {&reader_, &dispatcher_}) {
      if (!t->joinable()) continue;
      // Closed from inside the callback: that thread finishes on its own
      // once the callback returns, and keeps this object alive until then.
      if (t->get_id() == me)
        t->detach();
      else
        t->join();
    }
  }

  // Blocks for at most about the reply timeout once the message is sent. A closed or broken link,
  // a failed send and a timeout all give a message without fields, which ResultOf turns into 0.
  Message Request(Type type, std::vector<std::string> fields) {
    std::uint32_t id;
    {
      std::lock_guard<std::mutex> lk(m_);
      if (closing_ || fd_ < 0) return Message{};
      id = nextId_++;
      // Creates the empty slot before sending, so a reply that arrives at once already has a place
      // to go.
      pending_[id];
    }
    bool sent = false;
    {
      // Held from reading fd_ until the write ends: messages of different threads cannot mix, and
      // Drop, which needs this lock too, cannot close the descriptor in between.
      std::lock_guard<std::mutex> wl(writeMutex_);
      int fd;
      {
        std::lock_guard<std::mutex> lk(m_);
        fd = fd_;
      }
      if (fd >= 0) sent = icewire::WriteAll(fd, icewire::Encode({type, id, std::move(fields)}));
    }
    std::unique_lock<std::mutex> lk(m_);
    if (sent) {
      cv_.wait_for(lk, timeout_, [&] { return closing_ || pending_[id].has_value(); });
    }
    Message reply;
    auto it = pending_.find(id);
    if (it->second) reply = std::move(*it->second);
    // A reply that comes after this finds no slot and is discarded by Deliver.
    pending_.erase(it);
    return reply;
  }

  bool Connected() {
    std::lock_guard<std::mutex> lk(m_);
    return fd_ >= 0 && !closing_;
  }

 private:
  void ReaderLoop() {
    icewire::Decoder decoder;
    std::vector<char> buf(1 << 16);
    for (;;) {
      int fd;
      {
        std::unique_lock<std::mutex> lk(m_);
        if (closing_) break;
        if (fd_ < 0) {
          // Pauses up to a second between connection attempts; Stop cuts the pause short.
          cv_.wait_for(lk, std::chrono::seconds(1), [&] { return closing_; });
          if (closing_) break;
          // Connecting can take a second, so m_ is released to let requests fail at once and Stop
          // proceed.
          lk.unlock();
          const int nfd = ConnectWithTimeout(ip_, port_, std::chrono::milliseconds(1000));
          lk.lock();
          if (nfd >= 0 && closing_)
            ::close(nfd);
          else if (nfd >= 0) {
            fd_ = nfd;
            // A fresh decoder, so that half a message from the old link is not joined to the first
            // bytes of the new one.
            decoder = icewire::Decoder();
          }
          continue;
        }
        fd = fd_;
      }
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the other side closed the link; it is handled like an error.
      if (n <= 0) {
        Drop(fd);
        continue;
      }
      decoder.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      while (auto msg = decoder.Next()) Deliver(std::move(*msg));
      if (decoder.Broken()) Drop(fd);
    }
  }

  void Deliver(Message msg) {
    std::lock_guard<std::mutex> lk(m_);
    if (msg.type == Type::Reply) {
      auto it = pending_.find(msg.id);
      if (it != pending_.end()) it->second = std::move(msg);
    } else if (msg.type == Type::Plate) {
      if (events_.size() >= kMaxQueuedResults) events_.pop_front();
      events_.push_back(std::move(msg));
    } else {
      return;
    }
    cv_.notify_all();
  }

  // The link broke: forget it, fail the waiting requests, let the reader
  // connect again.
  void Drop(int fd) {
    std::lock_guard<std::mutex> wl(writeMutex_);
    std::lock_guard<std::mutex> lk(m_);
    if (fd_ != fd) return;
    ::close(fd_);
    fd_ = -1;
    // Fills only the empty slots, so a reply that has arrived but was not yet picked up survives
    // the break.
    for (auto& [id, reply] : pending_)
      if (!reply) reply = Message{Type::Reply, id, {}};
    cv_.notify_all();
  }

  // Runs the callback without holding a lock. The callback may therefore make requests itself, as
  // the reader is free to receive their replies.
  void DispatchLoop() {
    for (;;) {
      Message ev;
      {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return closing_ || !events_.empty(); });
        // Closing comes before queued plates; those still waiting are dropped.
        if (closing_) return;
        ev = std::move(events_.front());
        events_.pop_front();
      }
      // Missing fields become empty, so the indexes below are valid for short messages as well. An
      // oversized picture is emptied, but its plate is still reported.
      ev.fields.resize(5);
      for (std::size_t i = 3; i < 5; ++i)
        if (ev.fields[i].size() > icewire::kMaxPicture) ev.fields[i].clear();
      const std::string plate = GbkToUtf8(ev.fields[1]);
      const std::string color = GbkToUtf8(ev.fields[2]);
      // The views point into ev and the two local strings, which live until the callback has
      // returned.
      IcePlateResult r{ev.fields[0], plate, color, ev.fields[3], ev.fields[4]};
      if (callback_) callback_(context_, r);
    }
  }

  const std::string ip_;
  const std::uint16_t port_;
  const IcePlateCallback callback_;
  void* const context_;
  const std::chrono::milliseconds timeout_;

  std::mutex writeMutex_;  // taken before m_ when both are needed
  std::mutex m_;
  std::condition_variable cv_;
  // -1 while the link is down; the reader then tries to connect again.
  int fd_ = -1;
  bool closing_ = false;
  std::uint32_t nextId_ = 1;
  // Requests by number; an empty value means the reply is still awaited.
  std::map<std::uint32_t, std::optional<Message>> pending_;
  std::deque<Message> events_;
  std::thread reader_;
  std::thread dispatcher_;
};

IceSdkSim::IceSdkSim(std::uint16_t port, std::chrono::milliseconds replyTimeout)
    : port_(port ? port : icewire::DefaultPort()), replyTimeout_(replyTimeout) {}

IceSdkSim::~IceSdkSim() { ICE_IPCSDK_Fini(); }

void IceSdkSim::ICE_IPCSDK_Init() {}

void IceSdkSim::ICE_IPCSDK_Fini() {
  std::map<IceHandle, std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    // Takes the connections out under the lock and stops them after releasing it, because a
    // callback that Stop waits for may itself need mutex_ in Find.
    all.swap(connections_);
  }
  for (auto& [h, c] : all) c->Stop();
}

IceHandle IceSdkSim::ICE_IPCSDK_OpenPreview(const std::string& address, int, int, std::uintptr_t,
                                            IcePlateCallback callback, void* context) {
  const auto b = address.find_first_not_of(" \t");
  const auto e = address.find_last_not_of(" \t");
  std::string ip = b == std::string::npos ? std::string() : address.substr(b, e - b + 1);
  std::uint16_t port = port_;
  if (auto colon = ip.rfind(':'); colon != std::string::npos) {
    try {
      const int p = std::stoi(ip.substr(colon + 1));
      if (p <= 0 || p > 65535) return 0;
      port = static_cast<std::uint16_t>(p);
    } catch (...) {
      return 0;
    }
    ip.resize(colon);
  }
  if (!IsLoopbackAddress(ip)) return 0;
  auto c = std::make_shared<Connection>(ip, port, callback, context, replyTimeout_);
  // From here on plates can arrive, so the callback may run before the caller has received the
  // handle.
  if (!c->Start()) return 0;
  std::lock_guard<std::mutex> lk(mutex_);
  const IceHandle h = nextHandle_++;
  connections_[h] = c;
  return h;
}

// Returns a shared reference, so a connection closed by another thread meanwhile stays alive until
// the caller's request has returned.
std::shared_ptr<IceSdkSim::Connection> IceSdkSim::Find(IceHandle handle) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = connections_.find(handle);
  return it == connections_.end() ? nullptr : it->second;
}

void IceSdkSim::ICE_IPCSDK_Close(IceHandle handle) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end()) return;
    c = it->second;
    connections_.erase(it);
  }
  c->Stop();
}

int IceSdkSim::ICE_IPCSDK_GetStatus(IceHandle handle) {
  auto c = Find(handle);
  return c ? ResultOf(c->Request(Type::Status, {})) : 0;
}

int IceSdkSim::ICE_IPCSDK_OpenGate(IceHandle handle) {
  auto c = Find(handle);
  return c ? ResultOf(c->Request(Type::Gate, {})) : 0;
}

int IceSdkSim::ICE_IPCSDK_Trigger(IceHandle handle, std::string& plate, std::string& color,
                                  std::string& picture, std::size_t pictureCapacity) {
  plate.clear();
  color.clear();
  picture.clear();
  auto c = Find(handle);
  if (!c) return 0;
  auto reply = c->Request(Type::Trigger, {});
  const int result = ResultOf(reply);
  if (result == 1 && reply.fields.size() >= 4) {
    plate = GbkToUtf8(reply.fields[1]);
    color = GbkToUtf8(reply.fields[2]);
    // A picture over the capacity is left out whole, not cut; plate, colour and the result 1 still
    // stand.
    if (reply.fields[3].size() <= pictureCapacity) picture = std::move(reply.fields[3]);
  }
  return result;
}

int IceSdkSim::ICE_IPCSDK_TransSerialPort(IceHandle handle, std::string_view bytes) {
  auto c = Find(handle);
  return c ? ResultOf(c->Request(Type::Serial, {std::string(bytes)})) : 0;
}

int IceSdkSim::ICE_IPCSDK_BroadcastGroup(IceHandle handle, const std::string& clipList) {
  auto c = Find(handle);
  return c ? ResultOf(c->Request(Type::Voice, {clipList})) : 0;
}

void IceSdkSim::ICE_IPCSDK_EndTalk(IceHandle handle) {
  // Waits for the reply like the other calls, but ignores it.
  if (auto c = Find(handle)) c->Request(Type::EndTalk, {});
}

}  // namespace velmar
