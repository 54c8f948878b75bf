// Each loop is one thread over its own epoll set; Beast's parser reads the
// requests. Every socket is registered once, edge-triggered for reading and
// writing, so a request costs its read and its reply's write and nothing
// more: no re-arming, no read that only learns "nothing left". Reads and
// writes are tried at once and only waited for when the socket says "not
// now", so an idle connection is one descriptor and a small record, and a
// reply that fits the socket buffer costs no wait at all.
#include "velmarComm/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <optional>
#include <system_error>
#include <thread>

namespace velmar {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Body bytes are counted against the limit by the parser and dropped here:
// nothing is kept, decoded or inflated.
struct DiscardBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    explicit reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(error_code& ec) { ec = {}; }
  };
};

using Parser = http::request_parser<DiscardBody>;

// Bytes one read takes from a socket; also the most that a burst of
// pipelined requests adds to a connection's unparsed bytes at once.
constexpr size_t kReadChunk = 64 * 1024;
// Reads in a row on one connection before the loop turns to the others.
constexpr int kReadsPerTurn = 16;
// The loop looks for expired connections this often, and only while it has any.
constexpr std::chrono::seconds kSweepEvery{1};
// After a failed accept (no descriptors left) a loop stops accepting this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Connections accepted in a row before the loop turns to the ones it has.
constexpr int kAcceptsPerTurn = 64;
constexpr int kEventsPerWait = 256;
// After a last reply the sending side is shut and what the client still sends
// is read and dropped for a while: closing with unread bytes would reset the
// connection and could destroy the reply before the client has read it.
constexpr std::chrono::seconds kLinger{2};
constexpr size_t kLingerBytes = 1024 * 1024;

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Status";
  }
}

void AppendNumber(std::string& out, size_t n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// Raises the descriptor limit as far as the system lets this process and
// keeps room below it for logs, serial ports and the listening socket.
size_t ConnectionCap(size_t wanted) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return std::min<size_t>(wanted, 900);
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY) return wanted;
  const size_t room = rl.rlim_cur > 128 ? static_cast<size_t>(rl.rlim_cur) - 64 : 32;
  return std::min(wanted, room);
}

// A client asks a few times a second: one loop answers it with room to
// spare. A second one only where the process may use enough cores that it
// takes none the kiosk, its office instance and the cameras need.
unsigned DefaultLoops() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0
                         ? CPU_COUNT(&set)
                         : static_cast<int>(std::thread::hardware_concurrency());
  return usable >= 4 ? 2 : 1;
}

std::string ErrnoText(int e) { return std::system_category().message(e); }

}  // namespace

struct HttpServer::Impl {
  struct Loop;

  struct Connection {
    Connection(Loop& l, int descriptor) : loop(l), fd(descriptor) {}
    ~Connection() {
      if (fd >= 0) ::close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Loop& loop;
    int fd;
    std::string in;   // bytes of an unfinished request
    std::string out;  // replies the client has not taken yet
    size_t outSent = 0;
    std::optional<Parser> parser;  // set from the first byte of a request to its end
    bool sent100 = false;
    bool closeAfterWrite = false;
    bool draining = false;  // last reply sent; reading only to let the client finish
    size_t drained = 0;
    bool closed = false;
    bool queued = false;  // on the loop's list of connections with bytes left unread
    Clock::time_point deadline;
    bool idle = false;
    std::list<Connection*>::iterator idlePos;
    std::list<std::unique_ptr<Connection>>::iterator allPos;
  };

  struct Loop {
    int epoll = -1;
    int wake = -1;  // an eventfd: Stop's knock
    std::list<std::unique_ptr<Connection>> all;
    std::list<Connection*> idle;  // oldest first
    // Closed during one turn, freed after it: later events of the same turn
    // may still name them.
    std::vector<std::unique_ptr<Connection>> closedThisTurn;
    std::vector<Connection*> again;  // stopped reading to let the others in
    size_t cap = 1;
    Clock::time_point now;
    Clock::time_point nextSweep;
    bool accepting = false;  // the listening socket is in this loop's set
    Clock::time_point acceptAgainAt;
    std::vector<char> scratch = std::vector<char>(kReadChunk);
    ~Loop() {
      all.clear();
      if (epoll >= 0) ::close(epoll);
      if (wake >= 0) ::close(wake);
    }
  };

  Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {
    const unsigned n = limits.loops != 0 ? limits.loops : DefaultLoops();
    for (unsigned i = 0; i < n; ++i) {
      auto loop = std::make_unique<Loop>();
      loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
      if (loop->epoll < 0 && setupError.empty()) setupError = "epoll: " + ErrnoText(errno);
      loop->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (loop->wake < 0 && setupError.empty()) setupError = "eventfd: " + ErrnoText(errno);
      if (loop->epoll >= 0 && loop->wake >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &kWakeTag;
        if (::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &ev) != 0 && setupError.empty())
          setupError = "epoll: " + ErrnoText(errno);
      }
      loops.push_back(std::move(loop));
    }
  }

  ~Impl() {
    if (listener >= 0) ::close(listener);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Tags of the two descriptors in a loop's set that are no connection.
  static inline char kWakeTag = 0;
  static inline char kListenTag = 0;

  HttpHandler handler;
  HttpLimits limits;
  std::vector<std::unique_ptr<Loop>> loops;
  std::string setupError;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};

  void StartAccepting(Loop& loop) {
    if (loop.accepting || listener < 0) return;
    epoll_event ev{};
    // Every loop waits on the one listening socket; a newcomer wakes one of them.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.ptr = &kListenTag;
    loop.accepting = ::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, listener, &ev) == 0;
  }

  void PauseAccepting(Loop& loop) {
    if (!loop.accepting) return;
    epoll_event ev{};
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, listener, &ev);
    loop.accepting = false;
    loop.acceptAgainAt = loop.now + kAcceptPause;
  }

  void AcceptSome(Loop& loop) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        Adopt(loop, fd);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors: give the loops a moment to close expired ones.
      PauseAccepting(loop);
      return;
    }
  }

  void Adopt(Loop& loop, int fd) {
    // A reply is one small write; waiting to coalesce it only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (loop.all.size() >= loop.cap) {
      if (loop.idle.empty()) {  // every connection is mid-request: refuse the newcomer
        ::close(fd);
        return;
      }
      Close(*loop.idle.front());
    }
    if (loop.all.empty()) loop.nextSweep = loop.now + kSweepEvery;
    loop.all.push_front(std::make_unique<Connection>(loop, fd));
    Connection& c = *loop.all.front();
    c.allPos = loop.all.begin();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = &c;
    if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return Close(c);
    MarkIdle(c);
    ReadAvailable(c, false);
  }

  void MarkIdle(Connection& c) {
    if (c.idle) return;
    c.deadline = c.loop.now + limits.idleTimeout;
    c.loop.idle.push_back(&c);
    c.idlePos = std::prev(c.loop.idle.end());
    c.idle = true;
  }

  void MarkBusy(Connection& c) {
    if (!c.idle) return;
    c.loop.idle.erase(c.idlePos);
    c.idle = false;
  }

  void Close(Connection& c) {
    if (c.closed) return;
    c.closed = true;
    MarkBusy(c);
    ::close(c.fd);  // also takes it out of the loop's set
    c.fd = -1;
    c.loop.closedThisTurn.push_back(std::move(*c.allPos));
    c.loop.all.erase(c.allPos);
  }

  void Sweep(Loop& loop) {
    for (auto it = loop.all.begin(); it != loop.all.end();) {
      Connection& c = **it++;
      if (c.deadline <= loop.now) Close(c);
    }
    loop.nextSweep = loop.now + kSweepEvery;
  }

  // How long the loop may wait for events: not past its next sweep, the end
  // of an accept pause, nor at all while a connection has bytes left.
  int WaitMillis(const Loop& loop) const {
    if (!loop.again.empty()) return 0;
    std::optional<Clock::time_point> until;
    if (!loop.all.empty()) until = loop.nextSweep;
    if (!loop.accepting && listener >= 0)
      until = until ? std::min(*until, loop.acceptAgainAt) : loop.acceptAgainAt;
    if (!until) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
  }

  void RunLoop(Loop& loop) {
    std::array<epoll_event, kEventsPerWait> events{};
    loop.now = Clock::now();
    StartAccepting(loop);
    while (!stopping) {
      const int n = ::epoll_wait(loop.epoll, events.data(), kEventsPerWait, WaitMillis(loop));
      if (n < 0 && errno != EINTR) break;
      loop.now = Clock::now();
      if (stopping) break;
      for (int i = 0; i < n; ++i) {
        void* tag = events[static_cast<size_t>(i)].data.ptr;
        const uint32_t what = events[static_cast<size_t>(i)].events;
        if (tag == &kWakeTag) continue;
        if (tag == &kListenTag) {
          AcceptSome(loop);
          continue;
        }
        auto& c = *static_cast<Connection*>(tag);
        if (c.closed) continue;
        // Bytes are read only once the replies before them are out.
        if (c.outSent < c.out.size() && !Flush(c)) {
          OnBlockedWrite(c);
          continue;
        }
        ReadAvailable(c, (what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
      }
      if (!loop.again.empty()) {
        std::vector<Connection*> turn;
        turn.swap(loop.again);
        for (Connection* c : turn) {
          c->queued = false;
          if (!c->closed) ReadAvailable(*c, false);
        }
      }
      if (!loop.accepting && loop.now >= loop.acceptAgainAt) StartAccepting(loop);
      if (!loop.all.empty() && loop.now >= loop.nextSweep) Sweep(loop);
      loop.closedThisTurn.clear();
    }
    loop.again.clear();
    loop.idle.clear();
    loop.closedThisTurn.clear();
    loop.all.clear();  // the open connections are closed
  }

  // Reads what the socket holds. A read that leaves the socket empty ends
  // it: the next bytes bring the next edge. Only a peer that has hung up is
  // read on to its end.
  void ReadAvailable(Connection& c, bool peerDone) {
    Loop& loop = c.loop;
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      if (c.closed) return;
      const ssize_t n = ::recv(c.fd, loop.scratch.data(), loop.scratch.size(), 0);
      const bool emptied = n > 0 && static_cast<size_t>(n) < loop.scratch.size() && !peerDone;
      if (n > 0 && c.draining) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kLingerBytes) return Close(c);
        if (emptied) return;
        continue;
      }
      if (n > 0) {
        Feed(c, loop.scratch.data(), static_cast<size_t>(n));
        if (c.closed) return;
        if (!Flush(c)) return OnBlockedWrite(c);
        if (c.closed || emptied) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return Close(c);  // the client hung up or the connection broke
    }
    // A client that keeps sending yields to the loop's other connections.
    if (!c.queued) {
      c.queued = true;
      loop.again.push_back(&c);
    }
  }

  // The client has not taken all its replies: the next edge of the socket
  // tells when it has room; it has until then.
  void OnBlockedWrite(Connection& c) {
    if (c.closed) return;
    c.deadline = std::max(c.deadline, c.loop.now + limits.writeTimeout);
  }

  // Sends what is queued; false while the client has not taken all of it.
  bool Flush(Connection& c) {
    while (c.outSent < c.out.size()) {
      const ssize_t n =
          ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
      if (n > 0) {
        c.outSent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      Close(c);
      return true;
    }
    c.out.clear();
    c.outSent = 0;
    if (c.closeAfterWrite) {
      c.closeAfterWrite = false;
      c.draining = true;
      c.in.clear();
      ::shutdown(c.fd, SHUT_WR);
      c.deadline = c.loop.now + kLinger;
      return true;
    }
    if (!c.parser && !c.draining) MarkIdle(c);
    return true;
  }

  void Feed(Connection& c, const char* data, size_t n) {
    if (c.in.empty()) {
      const size_t used = Parse(c, data, n);
      if (!c.closed && !c.closeAfterWrite) c.in.assign(data + used, n - used);
    } else {
      c.in.append(data, n);
      const size_t used = Parse(c, c.in.data(), c.in.size());
      c.in.erase(0, used);
    }
    if (c.closeAfterWrite) c.in.clear();
    // Beyond the header limit the parser has already refused; what remains
    // to bound is a chunk-size line that never ends.
    if (c.in.size() > limits.maxHeaderBytes + kReadChunk) Close(c);
  }

  // Parses and answers every whole request in the bytes; returns how many
  // bytes were used (the rest waits for more).
  size_t Parse(Connection& c, const char* data, size_t n) {
    size_t used = 0;
    while (!c.closed && !c.closeAfterWrite) {
      if (!c.parser) {
        if (used == n) break;
        c.parser.emplace();
        c.parser->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        c.parser->body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
        c.parser->eager(true);
        c.sent100 = false;
        MarkBusy(c);
        c.deadline = c.loop.now + limits.requestTimeout;
      }
      error_code ec;
      const size_t step = c.parser->put(asio::const_buffer(data + used, n - used), ec);
      used += step;
      if (ec == http::error::need_more) break;
      if (ec) {
        Refuse(c, ec);
        break;
      }
      if (c.parser->is_done()) {
        Answer(c);
        c.parser.reset();
        continue;
      }
      if (c.parser->is_header_done() && !c.sent100) {
        // A client that asks before sending its body gets the go-ahead; the
        // body is then read and dropped like any other.
        const auto& req = c.parser->get();
        auto expect = req.find(http::field::expect);
        if (expect != req.end() && boost::beast::iequals(expect->value(), "100-continue"))
          c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        c.sent100 = true;
      }
      if (step == 0) break;
    }
    return used;
  }

  void Refuse(Connection& c, const error_code& ec) {
    ServerReply r;
    r.status = ec == http::error::body_limit ? 413 : ec == http::error::header_limit ? 431 : 400;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::to_string(r.status) + " " + StatusText(r.status) + "\n";
    Write(c, r, false, true, false);
    c.parser.reset();
  }

  void Answer(Connection& c) {
    const auto& req = c.parser->get();
    const std::string_view target(req.target().data(), req.target().size());
    ServerRequest q;
    q.method = std::string_view(req.method_string().data(), req.method_string().size());
    q.path = target.substr(0, target.find('?'));
    ServerReply r;
    handler(q, r);
    const bool keep = c.parser->keep_alive();
    Write(c, r, q.method == "HEAD", !keep, keep && req.version() == 10);
  }

  void Write(Connection& c, const ServerReply& r, bool head, bool close, bool sayKeepAlive) {
    std::string& o = c.out;
    o += "HTTP/1.1 ";
    AppendNumber(o, static_cast<size_t>(r.status));
    o += ' ';
    o += StatusText(r.status);
    o += "\r\n";
    for (const auto& [name, value] : r.headers) {
      o += name;
      o += ": ";
      o += value;
      o += "\r\n";
    }
    o += "Content-Length: ";
    AppendNumber(o, r.body.size());
    o += "\r\n";
    if (close) o += "Connection: close\r\n";
    if (sayKeepAlive) o += "Connection: keep-alive\r\n";
    o += "\r\n";
    if (!head) o += r.body;
    if (close) c.closeAfterWrite = true;
  }
};
HttpServer::HttpServer(HttpHandler handler, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits)) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Listen(const std::string& host, int port, std::string& error) {
  auto& s = *impl_;
  auto fail = [&](const char* step, const std::string& why) {
    error = std::string(step) + " tcp " + host + ":" + std::to_string(port) + ": " + why;
    return false;
  };
  if (!s.setupError.empty()) return fail("listen", s.setupError);
  if (s.listener >= 0) return fail("listen", "already listening");
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  if (ec) return fail("listen", ec.message());
  const boost::asio::ip::tcp::endpoint at(address, static_cast<unsigned short>(port));
  const int fd = ::socket(at.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("listen", ErrnoText(errno));
  auto failClosing = [&](const char* step) {
    const int e = errno;
    ::close(fd);
    return fail(step, ErrnoText(e));
  };
  // Address reuse only after the old socket is gone (never SO_REUSEPORT): a
  // second service on the same port must fail to bind rather than share it.
  const int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return failClosing("listen");
  if (::bind(fd, at.data(), static_cast<socklen_t>(at.size())) != 0) return failClosing("listen");
  if (::listen(fd, SOMAXCONN) != 0) return failClosing("listen");
  sockaddr_storage bound{};
  socklen_t boundSize = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0)
    return failClosing("listen");
  s.port = bound.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  s.listener = fd;

  const size_t cap = ConnectionCap(s.limits.maxConnections);
  for (auto& loop : s.loops) loop->cap = std::max<size_t>(1, cap / s.loops.size());
  return true;
}

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Run() {
  if (impl_->stopping || !impl_->setupError.empty()) return;
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->loops.size(); ++i)
    threads.emplace_back([this, loop = impl_->loops[i].get()] { impl_->RunLoop(*loop); });
  impl_->RunLoop(*impl_->loops[0]);
  for (auto& t : threads) t.join();
}

void HttpServer::Stop() {
  impl_->stopping = true;
  const std::uint64_t knock = 1;
  for (auto& loop : impl_->loops) {
    // A full counter already knocks: a failed write changes nothing.
    if (loop->wake >= 0 && ::write(loop->wake, &knock, sizeof knock) < 0) continue;
  }
}

}  // namespace velmar
