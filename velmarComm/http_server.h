#pragma once
// A small event-driven HTTP/1.1 server: non-blocking sockets on one or two
// event loops (one thread each), every request answered on the thread of its
// connection. Bodies are read and thrown away, never kept.
// Idle, slow and oversized clients are bounded by time-outs, size limits and a
// cap on connections, so none of them can hold up a request on another
// connection. Knows nothing of the scale service: a handler gives the replies.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

// Named apart from the kiosk client's HttpRequest/HttpReply: a program that
// links both (the devtool) must not see two layouts under one name.
struct ServerRequest {
  std::string_view method;  // as sent: "POST", "PROPFIND", "get", ...
  std::string_view path;    // the target without its query
};

struct ServerReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
};

// Runs on an event-loop thread: must answer at once, never wait.
using HttpHandler = std::function<void(const ServerRequest&, ServerReply&)>;

struct HttpLimits {
  // Request line, header lines, chunk-size lines with their extensions and
  // trailers of one request together: 431 or 400 and close beyond.
  size_t maxHeaderBytes = 8 * 1024;
  size_t maxBodyBytes = 64 * 1024;                   // read and dropped; 413 and close beyond
  std::chrono::milliseconds requestTimeout{10'000};  // first byte of a request to its end
  std::chrono::milliseconds idleTimeout{5'000};      // keep-alive wait for the next request
  // From the moment a reply cannot be sent at once to the moment the client
  // has taken every reply, whatever else it sends meanwhile.
  std::chrono::milliseconds writeTimeout{10'000};
  // Lowered to what the descriptor limit allows. A newcomer beyond it is
  // never refused: the connection that has waited longest without progress
  // makes room.
  size_t maxConnections = 10000;
  // Bytes all connections together may hold in buffers (requests read but
  // not parsed, replies not taken, headers being parsed). Beyond it the
  // connections that have waited longest without progress and hold buffers
  // are closed.
  size_t maxBufferedBytes = 16 * 1024 * 1024;
  unsigned loops = 0;  // 0: one, two where four cores may be used
};

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0 = a free port) without sharing it with another
  // process; false with the reason when the address cannot be had.
  bool Listen(const std::string& host, int port, std::string& error);
  // The bound port, once listening.
  int Port() const;
  // Serves until Stop; the calling thread runs the first loop.
  void Run();
  // Ends Run from any thread; open connections are closed.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar
