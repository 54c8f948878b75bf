// Asio supplies the epoll loops, sockets and timers; Beast's parser reads the
// requests. Reads and writes are tried at once and only waited for when the
// socket says "not now", so an idle connection is one descriptor and a small
// record, and a reply that fits the socket buffer costs no wait at all.
#include "velmarComm/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <optional>
#include <thread>

namespace velmar {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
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

}  // namespace

struct HttpServer::Impl {
  struct Loop;

  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Loop& l, tcp::socket s) : loop(l), socket(std::move(s)) {}
    Loop& loop;
    tcp::socket socket;
    std::string in;   // bytes of an unfinished request
    std::string out;  // replies the client has not taken yet
    size_t outSent = 0;
    std::optional<Parser> parser;  // set from the first byte of a request to its end
    bool sent100 = false;
    bool closeAfterWrite = false;
    bool draining = false;  // last reply sent; reading only to let the client finish
    size_t drained = 0;
    bool closed = false;
    Clock::time_point deadline;
    bool idle = false;
    std::list<Connection*>::iterator idlePos;
    std::list<std::shared_ptr<Connection>>::iterator allPos;
  };

  struct Loop {
    explicit Loop(Impl& s) : server(s), ctx(1), sweep(ctx), work(ctx.get_executor()) {}
    Impl& server;
    asio::io_context ctx;
    asio::steady_timer sweep;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::list<std::shared_ptr<Connection>> all;
    std::list<Connection*> idle;  // oldest first
    size_t cap = 1;
    bool sweeping = false;
    std::vector<char> scratch = std::vector<char>(kReadChunk);
  };

  Impl(HttpHandler h, HttpLimits l) : handler(std::move(h)), limits(l) {
    unsigned n = limits.loops;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < n; ++i) loops.push_back(std::make_unique<Loop>(*this));
    acceptor.emplace(loops[0]->ctx);
    retry.emplace(loops[0]->ctx);
  }

  HttpHandler handler;
  HttpLimits limits;
  std::vector<std::unique_ptr<Loop>> loops;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry;  // after a failed accept (no descriptors left)
  size_t nextLoop = 0;
  int port = 0;
  std::atomic<bool> stopping{false};

  void Accept() {
    Loop& target = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor->async_accept(target.ctx, [this, &target](error_code ec, tcp::socket s) {
      if (stopping || ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors: give the loops a moment to close expired ones.
        retry->expires_after(std::chrono::milliseconds(100));
        retry->async_wait([this](error_code e) {
          if (!e && !stopping) Accept();
        });
        return;
      }
      asio::post(target.ctx,
                 [this, &target, s = std::move(s)]() mutable { Adopt(target, std::move(s)); });
      Accept();
    });
  }

  void Adopt(Loop& loop, tcp::socket s) {
    error_code ec;
    s.non_blocking(true, ec);
    // A reply is one small write; waiting to coalesce it only adds latency.
    s.set_option(tcp::no_delay(true), ec);
    if (loop.all.size() >= loop.cap) {
      if (loop.idle.empty()) return;  // every connection is mid-request: refuse the newcomer
      Close(*loop.idle.front());
    }
    auto c = std::make_shared<Connection>(loop, std::move(s));
    loop.all.push_front(c);
    c->allPos = loop.all.begin();
    MarkIdle(*c);
    StartSweep(loop);
    ReadAvailable(*c);
  }

  void MarkIdle(Connection& c) {
    if (c.idle) return;
    c.deadline = Clock::now() + limits.idleTimeout;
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
    error_code ec;
    c.socket.close(ec);  // pending waits complete as aborted and let go of it
    c.loop.all.erase(c.allPos);
  }

  void StartSweep(Loop& loop) {
    if (loop.sweeping) return;
    loop.sweeping = true;
    loop.sweep.expires_after(kSweepEvery);
    loop.sweep.async_wait([this, &loop](error_code ec) {
      loop.sweeping = false;
      if (ec || stopping) return;
      const auto now = Clock::now();
      for (auto it = loop.all.begin(); it != loop.all.end();) {
        Connection& c = **it++;
        if (c.deadline <= now) Close(c);
      }
      if (!loop.all.empty()) StartSweep(loop);
    });
  }

  // Reads what the socket holds; waits for more only after the socket has
  // said it has none (the reactor reports readiness edges, not levels).
  void ReadAvailable(Connection& c) {
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      if (c.closed) return;
      const ssize_t n =
          ::recv(c.socket.native_handle(), c.loop.scratch.data(), c.loop.scratch.size(), 0);
      if (n > 0 && c.draining) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kLingerBytes) return Close(c);
        continue;
      }
      if (n > 0) {
        Feed(c, c.loop.scratch.data(), static_cast<size_t>(n));
        if (c.closed) return;
        if (!Flush(c)) return WaitWrite(c);
        if (c.closed) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WaitRead(c);
      return Close(c);  // the client hung up or the connection broke
    }
    // A client that keeps sending yields to the loop's other connections.
    asio::post(c.loop.ctx, [this, self = c.shared_from_this()] { ReadAvailable(*self); });
  }

  void WaitRead(Connection& c) {
    c.socket.async_wait(tcp::socket::wait_read, [this, self = c.shared_from_this()](error_code ec) {
      if (!ec && !self->closed) ReadAvailable(*self);
    });
  }

  void WaitWrite(Connection& c) {
    if (c.closed) return;
    c.deadline = std::max(c.deadline, Clock::now() + limits.writeTimeout);
    c.socket.async_wait(tcp::socket::wait_write,
                        [this, self = c.shared_from_this()](error_code ec) {
                          if (ec || self->closed) return;
                          if (!Flush(*self)) return WaitWrite(*self);
                          ReadAvailable(*self);
                        });
  }

  // Sends what is queued; false while the client has not taken all of it.
  bool Flush(Connection& c) {
    while (c.outSent < c.out.size()) {
      const ssize_t n = ::send(c.socket.native_handle(), c.out.data() + c.outSent,
                               c.out.size() - c.outSent, MSG_NOSIGNAL);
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
      ::shutdown(c.socket.native_handle(), SHUT_WR);
      c.deadline = Clock::now() + kLinger;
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
        c.deadline = Clock::now() + limits.requestTimeout;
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
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    error = "listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  const tcp::endpoint at(address, static_cast<unsigned short>(port));
  auto& a = *impl_->acceptor;
  auto fail = [&](const char* step) {
    error = std::string(step) + " tcp " + host + ":" + std::to_string(port) + ": " + ec.message();
    a.close();
    return false;
  };
  if (a.open(at.protocol(), ec)) return fail("listen");
  // Address reuse only after the old socket is gone (never SO_REUSEPORT): a
  // second service on the same port must fail to bind rather than share it.
  if (a.set_option(tcp::acceptor::reuse_address(true), ec)) return fail("listen");
  if (a.bind(at, ec)) return fail("listen");
  if (a.listen(asio::socket_base::max_listen_connections, ec)) return fail("listen");
  a.non_blocking(true, ec);
  // Kept now: once the loops run, the acceptor belongs to the first loop's thread.
  impl_->port = a.local_endpoint(ec).port();

  const size_t cap = ConnectionCap(impl_->limits.maxConnections);
  for (auto& loop : impl_->loops) loop->cap = std::max<size_t>(1, cap / impl_->loops.size());
  return true;
}

int HttpServer::Port() const { return impl_->port; }

void HttpServer::Run() {
  if (impl_->stopping) return;
  impl_->Accept();
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->loops.size(); ++i)
    threads.emplace_back([loop = impl_->loops[i].get()] { loop->ctx.run(); });
  impl_->loops[0]->ctx.run();
  for (auto& t : threads) t.join();
}

void HttpServer::Stop() {
  impl_->stopping = true;
  for (auto& loop : impl_->loops) loop->ctx.stop();
}

}  // namespace velmar
