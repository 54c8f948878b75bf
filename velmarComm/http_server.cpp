// Each loop is one thread over its own epoll set; Beast's parser reads the
// requests. Every socket is registered once, edge-triggered for reading and
// writing, so a request costs its read and its reply's write and nothing
// more: no re-arming, no read that only learns "nothing left". Reads and
// writes are tried at once and only waited for when the socket says "not
// now", so an idle connection is one descriptor and a small record, and a
// reply that fits the socket buffer costs no wait at all.
#include "velmarComm/http_server.h"

#include <malloc.h>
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
#include <iterator>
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
// nothing is kept, decoded or inflated. Their count tells the bytes of a
// request that were no body (header, chunk-size lines, trailers).
struct DiscardBody {
  struct value_type {
    std::uint64_t bytes = 0;
  };
  struct reader {
    template <bool isRequest, class Fields>
    explicit reader(http::header<isRequest, Fields>&, value_type& v) : body(v) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      const std::size_t n = asio::buffer_size(buffers);
      body.bytes += n;
      return n;
    }
    void finish(error_code& ec) { ec = {}; }
    value_type& body;
  };
};

using Parser = http::request_parser<DiscardBody>;

// Bytes one read takes from a socket. Also what a connection may hold of
// bytes not yet parsed (pipelined requests waiting for their turn): reads
// only top that up to this size.
constexpr size_t kReadChunk = 16 * 1024;
// Reads in a row on one connection before the loop turns to the others.
constexpr int kReadsPerTurn = 16;
// Requests answered in a row on one connection before the loop turns to the
// others.
constexpr int kAnswersPerTurn = 16;
// Back-pressure: while more than this of a connection's replies waits
// unsent, none of its further requests is parsed or read.
constexpr size_t kUnsentBound = 8 * 1024;
// What the system may hold of a connection's replies that its client has
// not read (the system doubles it for its own bookkeeping).
constexpr int kSendBuffer = 64 * 1024;
// A buffer that has grown past this is given back once it is empty, so a
// connection that is quiet again holds no more than its record.
constexpr size_t kKeptCapacity = 1024;
// The loop looks for expired connections at most this far apart, and only
// while it has any; sooner where a time-out is shorter.
constexpr std::chrono::milliseconds kSweepEvery{1000};
constexpr std::chrono::milliseconds kSweepAtLeast{10};
// Header fields (or trailer fields) of one request: nginx's bound. Each
// one the parser keeps costs a record of its own, far more than its bytes.
constexpr size_t kMaxFields = 100;
// What one parsed field holds beyond its bytes, counted against the budget.
constexpr size_t kFieldCost = 96;
// Once buffers have grown past this and fallen back to a quarter, the
// allocator is asked to give the freed memory back to the system.
constexpr size_t kTrimAbove = 1024 * 1024;
// At the cap, a connection open this long may make room for a newcomer;
// one that has sent nothing yet, this soon. A client's request follows its
// connection at once, so a connection still silent after a few
// milliseconds is someone holding a place, and a client that holds
// connections by the thousand must not keep the kiosk waiting behind them.
constexpr std::chrono::milliseconds kEvictAfter{100};
constexpr std::chrono::milliseconds kEvictSilentAfter{5};
// After a failed accept (no descriptors left) a loop stops accepting this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Connections accepted in a row before the loop turns to the ones it has.
constexpr int kAcceptsPerTurn = 64;
constexpr int kEventsPerWait = 256;
// After a last reply the sending side is shut and what the client still sends
// is read and dropped for a while: closing with unread bytes would reset the
// connection and could destroy the reply before the client has read it.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr size_t kLingerBytes = 1024 * 1024;

// Epoll names a connection by its slot and the slot's generation; these two
// names are no connection.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
constexpr std::uint64_t kListenTag = ~std::uint64_t{0} - 1;
constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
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
  // One client connection. A record lives as long as its loop: closing a
  // connection ends its socket, clears its buffers and bumps the record's
  // generation, and the record serves a later connection. Everything that
  // names a connection beyond the call at hand (its epoll events, the list of
  // those to serve again) names it by slot and generation, so a name left
  // over from a closed connection is seen to be stale and never reaches
  // freed memory or the wrong client.
  struct Connection {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    bool open = false;
    int fd = -1;
    std::string in;   // bytes not parsed yet: part of a request, or requests waiting their turn
    std::string out;  // replies the client has not taken yet
    size_t outSent = 0;
    std::optional<Parser> parser;  // set from the first byte of a request to its end
    size_t parsed = 0;             // bytes of the current request the parser has taken
    bool checked = false;          // the current request's header has been looked at
    size_t fields = 0;             // header fields the parser holds for the current request
    bool closeAfterWrite = false;
    bool draining = false;  // last reply sent; reading only to let the client finish
    size_t drained = 0;
    bool needMore = false;     // `in` is part of a request: nothing to parse before more comes
    bool socketEmpty = false;  // a read found nothing more: the next bytes bring an event
    bool peerDone = false;     // the client has hung up: read on to the end
    bool heard = false;        // the client has sent something
    bool queued = false;       // on the loop's list of connections to serve again
    bool blocked = false;      // a reply waits for the client to take it
    int answers = 0;           // requests this connection may still have answered this turn
    size_t held = 0;           // bytes of buffers counted against the loop's budget
    Clock::time_point acceptedAt;
    Clock::time_point deadline;       // of the idle wait, the request or the linger
    Clock::time_point writeDeadline;  // while blocked: to have taken every reply
    // Neighbours in the loop's list of open connections by last progress.
    std::uint32_t older = kNoSlot;
    std::uint32_t newer = kNoSlot;
  };

  struct Loop {
    int epoll = -1;
    int wake = -1;  // an eventfd: Stop's knock
    std::vector<std::unique_ptr<Connection>> slots;
    std::vector<std::uint32_t> freeSlots;
    size_t open = 0;
    size_t held = 0;  // buffer bytes of all its connections
    // Open connections by the time they last made progress (were accepted,
    // or took every reply they had been given): the stalest makes room.
    std::uint32_t stalest = kNoSlot;
    std::uint32_t freshest = kNoSlot;
    std::vector<std::uint64_t> again;    // stopped to let the others in
    std::vector<std::uint64_t> serving;  // the turn's share of `again`
    size_t cap = 1;
    size_t budget = 0;  // of `held`
    Clock::time_point now;
    Clock::time_point nextSweep;
    bool accepting = false;  // the listening socket is in this loop's set
    Clock::time_point acceptAgainAt;
    size_t heldPeak = 0;  // of `held` since the allocator last gave memory back
    std::vector<char> scratch = std::vector<char>(kReadChunk);
    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    ~Loop() {
      for (auto& c : slots)
        if (c->fd >= 0) ::close(c->fd);
      if (epoll >= 0) ::close(epoll);
      if (wake >= 0) ::close(wake);
    }
  };

  Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {
    const unsigned n = limits.loops != 0 ? limits.loops : DefaultLoops();
    const auto shortest =
        std::min({limits.idleTimeout, limits.requestTimeout, limits.writeTimeout});
    sweepEvery = std::clamp(shortest / 4, kSweepAtLeast, kSweepEvery);
    for (unsigned i = 0; i < n; ++i) {
      auto loop = std::make_unique<Loop>();
      loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
      if (loop->epoll < 0 && setupError.empty()) setupError = "epoll: " + ErrnoText(errno);
      loop->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (loop->wake < 0 && setupError.empty()) setupError = "eventfd: " + ErrnoText(errno);
      if (loop->epoll >= 0 && loop->wake >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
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

  HttpHandler handler;
  HttpLimits limits;
  std::chrono::milliseconds sweepEvery{kSweepEvery};
  std::vector<std::unique_ptr<Loop>> loops;
  std::string setupError;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};

  static std::uint64_t Name(const Connection& c) {
    return (std::uint64_t{c.generation} << 32) | c.slot;
  }

  // The open connection a name stands for; null once it has been closed.
  static Connection* Find(Loop& loop, std::uint64_t name) {
    const auto slot = static_cast<std::uint32_t>(name);
    if (slot >= loop.slots.size()) return nullptr;
    Connection* c = loop.slots[slot].get();
    if (!c->open || c->generation != static_cast<std::uint32_t>(name >> 32)) return nullptr;
    return c;
  }

  static void Unlink(Loop& loop, Connection& c) {
    if (c.older != kNoSlot)
      loop.slots[c.older]->newer = c.newer;
    else if (loop.stalest == c.slot)
      loop.stalest = c.newer;
    if (c.newer != kNoSlot)
      loop.slots[c.newer]->older = c.older;
    else if (loop.freshest == c.slot)
      loop.freshest = c.older;
    c.older = c.newer = kNoSlot;
  }

  // The connection has made progress: it is the last to make room.
  static void MarkFresh(Loop& loop, Connection& c) {
    if (loop.freshest == c.slot) return;
    Unlink(loop, c);
    c.older = loop.freshest;
    if (loop.freshest != kNoSlot)
      loop.slots[loop.freshest]->newer = c.slot;
    else
      loop.stalest = c.slot;
    loop.freshest = c.slot;
  }

  static void Release(std::string& s) {
    if (s.capacity() > kKeptCapacity) std::string().swap(s);
  }

  void StartAccepting(Loop& loop) {
    if (loop.accepting || listener < 0) return;
    epoll_event ev{};
    // Every loop waits on the one listening socket; a newcomer wakes one of them.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.u64 = kListenTag;
    loop.accepting = ::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, listener, &ev) == 0;
  }

  void PauseAccepting(Loop& loop, Clock::time_point until) {
    if (!loop.accepting) return;
    epoll_event ev{};
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, listener, &ev);
    loop.accepting = false;
    loop.acceptAgainAt = until;
  }

  void AcceptSome(Loop& loop) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      Connection* room = loop.open >= loop.cap ? MakeRoom(loop) : nullptr;
      if (loop.open >= loop.cap && room == nullptr) return;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        if (room != nullptr) Close(loop, *room);
        Adopt(loop, fd);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors: give the loops a moment to close expired ones.
      PauseAccepting(loop, loop.now + kAcceptPause);
      return;
    }
  }

  // At the cap the connection that has waited longest without progress is
  // closed for a newcomer; never the newcomer itself, so that clients that
  // hold connections without moving on cannot keep the kiosk out. Only a
  // connection that has been open a while may go (one that has sent
  // nothing, a few milliseconds): a storm of newcomers must not evict a
  // client before its request has come in. Where none may go yet, the
  // newcomers wait where the system keeps them until one may, and null is
  // answered.
  Connection* MakeRoom(Loop& loop) {
    std::optional<Clock::time_point> first;
    for (std::uint32_t s = loop.stalest; s != kNoSlot;) {
      Connection& c = *loop.slots[s];
      s = c.newer;
      const auto mayGo = c.acceptedAt + (c.heard ? kEvictAfter : kEvictSilentAfter);
      if (mayGo <= loop.now) return &c;
      first = first ? std::min(*first, mayGo) : mayGo;
    }
    if (first) PauseAccepting(loop, *first);
    return nullptr;
  }

  void Adopt(Loop& loop, int fd) {
    // A reply is one small write; waiting to coalesce it only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Replies are small: the system need not take megabytes of them for a
    // client that reads none before the loop sees it is not reading.
    const int sendBuffer = kSendBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    Connection* c;
    if (!loop.freeSlots.empty()) {
      c = loop.slots[loop.freeSlots.back()].get();
      loop.freeSlots.pop_back();
    } else {
      loop.slots.push_back(std::make_unique<Connection>());
      c = loop.slots.back().get();
      c->slot = static_cast<std::uint32_t>(loop.slots.size() - 1);
    }
    if (loop.open == 0) loop.nextSweep = loop.now + sweepEvery;
    ++loop.open;
    c->open = true;
    c->fd = fd;
    c->deadline = loop.now + limits.idleTimeout;
    c->acceptedAt = loop.now;
    MarkFresh(loop, *c);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = Name(*c);
    if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return Close(loop, *c);
    Serve(loop, *c);
  }

  void Close(Loop& loop, Connection& c) {
    if (!c.open) return;
    ::close(c.fd);  // also takes it out of the loop's set
    Unlink(loop, c);
    loop.held -= c.held;
    --loop.open;
    ++c.generation;
    c.open = false;
    c.fd = -1;
    std::string().swap(c.in);
    std::string().swap(c.out);
    c.outSent = 0;
    c.parser.reset();
    c.parsed = 0;
    c.fields = 0;
    c.checked = c.closeAfterWrite = c.draining = c.needMore = false;
    c.socketEmpty = c.peerDone = c.queued = c.blocked = c.heard = false;
    c.drained = c.held = 0;
    c.answers = 0;
    loop.freeSlots.push_back(c.slot);
  }

  // After a burst (a flood of big headers, many clients that read nothing)
  // the freed buffers would stay with the process: handed back once most of
  // them are free again, so that the service is small again when the burst
  // is over.
  static void GiveMemoryBack(Loop& loop) {
    if (loop.heldPeak < kTrimAbove || loop.held > loop.heldPeak / 4) return;
    ::malloc_trim(0);
    loop.heldPeak = loop.held;
  }

  void Sweep(Loop& loop) {
    for (auto& record : loop.slots) {
      Connection& c = *record;
      if (!c.open) continue;
      if (c.deadline <= loop.now || (c.blocked && c.writeDeadline <= loop.now)) Close(loop, c);
    }
    loop.nextSweep = loop.now + sweepEvery;
  }

  // How long the loop may wait for events: not past its next sweep, the end
  // of an accept pause, nor at all while a connection waits its next turn.
  int WaitMillis(const Loop& loop) const {
    if (!loop.again.empty()) return 0;
    std::optional<Clock::time_point> until;
    if (loop.open > 0) until = loop.nextSweep;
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
      // Newcomers after the connections' own events: one of those may be
      // the request of a connection that a newcomer would otherwise evict
      // before it is read.
      bool acceptNow = false;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t tag = events[static_cast<size_t>(i)].data.u64;
        const uint32_t what = events[static_cast<size_t>(i)].events;
        if (tag == kWakeTag) continue;
        if (tag == kListenTag) {
          acceptNow = true;
          continue;
        }
        Connection* c = Find(loop, tag);
        if (c == nullptr) continue;  // closed earlier in this batch
        if ((what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) c->socketEmpty = false;
        if ((what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) c->peerDone = true;
        Serve(loop, *c);
      }
      if (acceptNow) AcceptSome(loop);
      if (!loop.again.empty()) {
        loop.serving.swap(loop.again);
        for (const std::uint64_t name : loop.serving) {
          Connection* c = Find(loop, name);
          if (c == nullptr) continue;
          c->queued = false;
          Serve(loop, *c);
        }
        loop.serving.clear();
      }
      if (!loop.accepting && loop.now >= loop.acceptAgainAt) StartAccepting(loop);
      if (loop.open > 0 && loop.now >= loop.nextSweep) Sweep(loop);
      GiveMemoryBack(loop);
    }
    for (auto& record : loop.slots) Close(loop, *record);
  }

  // Takes a connection as far as its client lets it in one turn, then
  // counts what it holds against the loop's budget.
  void Serve(Loop& loop, Connection& c) {
    ServeTurn(loop, c);
    if (!c.open) return;
    const size_t held =
        c.in.capacity() + c.out.capacity() + (c.parser ? Framing(c) + c.fields * kFieldCost : 0);
    loop.held = loop.held - c.held + held;
    loop.heldPeak = std::max(loop.heldPeak, loop.held);
    c.held = held;
    // Over budget, the stalest connections that hold buffers make room.
    for (std::uint32_t s = loop.stalest; loop.held > loop.budget && s != kNoSlot;) {
      Connection& victim = *loop.slots[s];
      s = victim.newer;
      if (victim.held > 2 * kKeptCapacity) Close(loop, victim);
    }
  }

  // Replies first, then requests already read, then the socket; never more
  // than a turn's share of reads and answers, and no further request while
  // the client has not taken its replies.
  void ServeTurn(Loop& loop, Connection& c) {
    c.answers = kAnswersPerTurn;
    int reads = kReadsPerTurn;
    while (c.open) {
      if (c.outSent < c.out.size()) {
        if (!Flush(loop, c)) return Blocked(loop, c);
        continue;
      }
      if (!c.in.empty() && !c.needMore && !c.draining) {
        if (c.answers == 0) return ServeAgain(loop, c);
        ParseBuffered(loop, c);
        continue;
      }
      if (c.socketEmpty) return;
      if (reads == 0 || c.answers == 0) return ServeAgain(loop, c);
      --reads;
      const ssize_t n = ::recv(c.fd, loop.scratch.data(), loop.scratch.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        c.socketEmpty = true;
        return;
      }
      if (n <= 0) return Close(loop, c);  // the client hung up or the connection broke
      c.heard = true;
      // A read that leaves the socket empty ends it: the next bytes bring
      // the next edge. Only a peer that has hung up is read on to its end.
      if (static_cast<size_t>(n) < loop.scratch.size() && !c.peerDone) c.socketEmpty = true;
      if (c.draining) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kLingerBytes) return Close(loop, c);
        continue;
      }
      Feed(loop, c, loop.scratch.data(), static_cast<size_t>(n));
    }
  }

  void ServeAgain(Loop& loop, Connection& c) {
    if (c.queued) return;
    c.queued = true;
    loop.again.push_back(Name(c));
  }

  // The client has not taken all its replies. The time it has for them runs
  // from now and is not lengthened by anything it sends meanwhile.
  void Blocked(Loop& loop, Connection& c) {
    if (c.blocked) return;
    c.blocked = true;
    c.writeDeadline = loop.now + limits.writeTimeout;
  }

  // Sends what is queued; false while the client has not taken all of it.
  bool Flush(Loop& loop, Connection& c) {
    while (c.outSent < c.out.size()) {
      const ssize_t n =
          ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
      if (n > 0) {
        c.outSent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      Close(loop, c);
      return true;
    }
    c.out.clear();
    c.outSent = 0;
    Release(c.out);
    c.blocked = false;
    if (c.closeAfterWrite) {
      c.closeAfterWrite = false;
      c.draining = true;
      c.in.clear();
      Release(c.in);
      ::shutdown(c.fd, SHUT_WR);
      c.deadline = loop.now + kLinger;
      return true;
    }
    MarkFresh(loop, c);
    if (!c.parser && c.in.empty()) c.deadline = loop.now + limits.idleTimeout;
    return true;
  }

  void Feed(Loop& loop, Connection& c, const char* data, size_t n) {
    c.needMore = false;
    if (c.in.empty()) {
      const size_t used = Parse(loop, c, data, n);
      if (c.open && !c.closeAfterWrite) c.in.assign(data + used, n - used);
    } else {
      c.in.append(data, n);
      ParseBuffered(loop, c);
    }
  }

  void ParseBuffered(Loop& loop, Connection& c) {
    const size_t used = Parse(loop, c, c.in.data(), c.in.size());
    if (!c.open) return;
    if (c.closeAfterWrite) {
      c.in.clear();
    } else {
      c.in.erase(0, used);
    }
    if (c.in.empty()) Release(c.in);
  }

  // Bytes of the current request that were no body.
  static size_t Framing(Connection& c) {
    return c.parsed - static_cast<size_t>(c.parser->get().body().bytes);
  }

  // Parses and answers whole requests in the bytes while the client takes
  // its replies and the turn lasts; returns how many bytes were used (the
  // rest waits for more, or for the next turn).
  size_t Parse(Loop& loop, Connection& c, const char* data, size_t n) {
    size_t used = 0;
    while (c.open && !c.closeAfterWrite) {
      if (!c.parser) {
        if (used == n || c.answers == 0 || c.out.size() - c.outSent > kUnsentBound) break;
        c.parser.emplace();
        c.parser->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        c.parser->body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
        c.parser->eager(true);
        c.parsed = 0;
        c.checked = false;
        c.deadline = loop.now + limits.requestTimeout;
      }
      // The parser takes a header whole once its end has come; what it
      // would keep of one with too many fields is refused before it is parsed.
      if (!c.parser->is_header_done() && TooManyFields(data + used, n - used)) {
        Refuse(c, 431);
        break;
      }
      error_code ec;
      const size_t step = c.parser->put(asio::const_buffer(data + used, n - used), ec);
      used += step;
      c.parsed += step;
      // What is no body counts against the header limit, with bytes that
      // wait for the end of their line: a chunk-size line with endless
      // extensions is refused like an endless header.
      const size_t waiting = ec == http::error::need_more ? n - used : 0;
      if (!ec || ec == http::error::need_more) {
        if (Framing(c) + waiting > limits.maxHeaderBytes) {
          Refuse(c, c.parser->is_header_done() ? 400 : 431);
          break;
        }
      }
      if (ec == http::error::need_more) {
        c.needMore = true;
        break;
      }
      if (ec) {
        Refuse(c, ec == http::error::body_limit     ? 413
                  : ec == http::error::header_limit ? 431
                                                    : 400);
        break;
      }
      if (c.parser->is_header_done() && !c.checked) {
        c.checked = true;
        const auto& req = c.parser->get();
        c.fields = static_cast<size_t>(std::distance(req.begin(), req.end()));
        if (!OnlyFinalChunked(req)) {
          Refuse(c, 400);
          break;
        }
        // A client that asks before sending its body gets the go-ahead; the
        // body is then read and dropped like any other.
        auto expect = req.find(http::field::expect);
        if (!c.parser->is_done() && expect != req.end() &&
            boost::beast::iequals(expect->value(), "100-continue"))
          c.out += "HTTP/1.1 100 Continue\r\n\r\n";
      }
      if (c.parser->is_done()) {
        // Trailer fields join the header's: together no more than a header's.
        const auto& req = c.parser->get();
        if (static_cast<size_t>(std::distance(req.begin(), req.end())) > kMaxFields) {
          Refuse(c, 431);
          break;
        }
        Answer(c);
        c.parser.reset();
        --c.answers;
        continue;
      }
      if (step == 0) {
        c.needMore = true;
        break;
      }
    }
    return used;
  }

  // Whether the bytes hold more header lines than a request line and
  // kMaxFields fields before the header's end (or, with no end yet, so far).
  static bool TooManyFields(const char* data, size_t n) {
    const char* const end = data + n;
    size_t lines = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
         nullptr;
         ++p) {
      if (++lines > kMaxFields + 1) return true;
      if (end - p >= 3 && p[1] == '\r' && p[2] == '\n') return false;
    }
    return false;
  }

  // A body is framed by its length or by chunks and nothing else: under any
  // other transfer coding the parser would take the body for the next request.
  template <class Fields>
  static bool OnlyFinalChunked(const http::header<true, Fields>& req) {
    size_t codings = 0;
    bool chunked = false;
    for (const auto& field : req) {
      if (field.name() != http::field::transfer_encoding) continue;
      std::string_view list(field.value().data(), field.value().size());
      while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view coding = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const size_t first = coding.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        coding = coding.substr(first, coding.find_last_not_of(" \t") + 1 - first);
        ++codings;
        chunked = boost::beast::iequals(coding, "chunked");
      }
    }
    return codings == 0 || (codings == 1 && chunked);
  }

  void Refuse(Connection& c, int status) {
    ServerReply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    if (status == 405) r.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, DELETE, OPTIONS");
    r.body = std::to_string(r.status) + " " + StatusText(r.status) + "\n";
    Write(c, r, false, true, false);
    c.parser.reset();
  }

  // The path of an origin-form target ("/a?b") or of an absolute-form one
  // ("http://host/a?b", which a client speaking to a proxy sends and every
  // HTTP/1.1 server must take), without its query.
  static std::string_view TargetPath(std::string_view target) {
    for (const std::string_view scheme : {"http://", "https://"}) {
      if (target.size() < scheme.size() ||
          !boost::beast::iequals(target.substr(0, scheme.size()), scheme))
        continue;
      target.remove_prefix(scheme.size());
      const size_t path = target.find_first_of("/?");
      if (path == std::string_view::npos || target[path] != '/') return "/";
      target.remove_prefix(path);
      break;
    }
    return target.substr(0, target.find('?'));
  }

  void Answer(Connection& c) {
    const auto& req = c.parser->get();
    const std::string_view target(req.target().data(), req.target().size());
    // Neither a tunnel nor a question to the server as a whole is served;
    // what a client sends after either is not a request of its own.
    if (req.method() == http::verb::connect) return Refuse(c, 405);
    if (target == "*") return Refuse(c, 400);
    ServerRequest q;
    q.method = std::string_view(req.method_string().data(), req.method_string().size());
    q.path = TargetPath(target);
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
  for (auto& loop : s.loops) {
    loop->cap = std::max<size_t>(1, cap / s.loops.size());
    loop->budget = s.limits.maxBufferedBytes / s.loops.size();
  }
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
