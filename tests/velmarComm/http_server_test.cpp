// The event-driven HTTP front on its own, with a handler that echoes what it
// was asked, driven by raw sockets so that odd, slow and hostile clients can
// be played exactly.
#include "velmarComm/http_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/velmarComm/CommTestSupport.h"

using velmar::HttpLimits;
using velmar::HttpServer;
using velmar::ServerReply;
using velmar::ServerRequest;
using velmar::test::RawClient;

namespace {

class Served {
 public:
  explicit Served(HttpLimits limits = {})
      : server_(
            [](const ServerRequest& q, ServerReply& r) {
              r.status = q.path == "/missing" ? 404 : 200;
              r.headers = {{"Content-Type", "text/plain"}};
              r.body = std::string(q.method) + " " + std::string(q.path);
              // More than any socket buffers hold for a client that reads nothing.
              if (q.path == "/big") r.body.assign(std::size_t{16} << 20, 'b');
            },
            limits) {
    std::string error;
    listening_ = server_.Listen("127.0.0.1", 0, error);
    EXPECT_TRUE(listening_) << error;
    if (listening_) thread_ = std::thread([this] { server_.Run(); });
  }
  ~Served() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return server_.Port(); }

 private:
  HttpServer server_;
  bool listening_ = false;
  std::thread thread_;
};

std::string Get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

std::string ServerTestLines(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

}  // namespace

TEST(HttpServer, EveryMethodReachesTheHandler) {
  Served s;
  struct Case {
    const char* request;
    int status;
    const char* body;
  } cases[] = {
      {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 200, "POST /a"},
      {"POST /a HTTP/1.1\r\n\r\n", 200, "POST /a"},  // no length: no body
      {"PROPFIND /a HTTP/1.1\r\nDepth: 1\r\n\r\n", 200, "PROPFIND /a"},
      {"get /a HTTP/1.1\r\n\r\n", 200, "get /a"},
      {"BREW /a?x=1&y HTTP/1.1\r\n\r\n", 200, "BREW /a"},
      {"OPTIONS /a HTTP/1.1\r\n\r\n", 200, "OPTIONS /a"},
      {"DELETE /missing HTTP/1.1\r\n\r\n", 404, "DELETE /missing"},
      {"PUT /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", 200, "PUT /a"},
      // Absolute-form, as sent to a proxy: the path is what counts.
      {"POST http://127.0.0.1:44444/a?x=1 HTTP/1.1\r\n\r\n", 200, "POST /a"},
      {"GET HTTPS://host HTTP/1.1\r\n\r\n", 200, "GET /"},
      {"GET http://host?q HTTP/1.1\r\n\r\n", 200, "GET /"},
  };
  RawClient c(s.Port());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.request);
    ASSERT_TRUE(c.Send(k.request));
    auto r = c.Read();
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.body);
    EXPECT_EQ(r.Header("content-length"), std::to_string(r.body.size()));
  }
  // HEAD gets the headers of the reply and no body; the connection goes on.
  ASSERT_TRUE(c.Send("HEAD /a HTTP/1.1\r\n\r\n" + Get("/b")));
  auto head = c.Read(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), "7");  // of "HEAD /a"
  EXPECT_EQ(c.Read().body, "GET /b");
  // Not HTTP at all: refused, and the connection closed.
  ASSERT_TRUE(c.Send("\x16\x03\x01 hello\r\n\r\n"));
  EXPECT_EQ(c.Read().status, 400);
  EXPECT_TRUE(c.Closed());
}

// A tunnel, or a question to the server as a whole: refused, and what
// follows on the connection is never taken for a request.
TEST(HttpServer, ConnectAndAsteriskFormAreRefusedAndClosed) {
  Served s;
  struct Case {
    const char* request;
    int status;
  } cases[] = {
      {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n", 405},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.request);
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send(k.request + Get("/after")));
    EXPECT_EQ(c.Read().status, k.status);
    EXPECT_TRUE(c.Closed());
  }
}

TEST(HttpServer, PipelinedRequestsAndHttp10) {
  Served s;
  {
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send(Get("/1") + "POST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + Get("/3")));
    for (const char* body : {"GET /1", "POST /2", "GET /3"}) EXPECT_EQ(c.Read().body, body);
    // One request sent in pieces, the next one in the same piece as its end.
    ASSERT_TRUE(c.Send("GET /4 HT"));
    ASSERT_TRUE(c.Send("TP/1.1\r\n\r\nGET /5 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "GET /4");
    EXPECT_EQ(c.Read().body, "GET /5");
    // "Connection: close" ends it after the reply; what came after is dropped.
    ASSERT_TRUE(c.Send(Get("/6", "Connection: close\r\n") + Get("/7")));
    auto last = c.Read();
    EXPECT_EQ(last.body, "GET /6");
    EXPECT_EQ(last.Header("connection"), "close");
    EXPECT_TRUE(c.Closed());
  }
  {
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send("GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    auto r = c.Read();
    EXPECT_EQ(r.body, "GET /old");
    EXPECT_EQ(r.Header("connection"), "keep-alive");
    ASSERT_TRUE(c.Send("GET /older HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "GET /older");
    EXPECT_TRUE(c.Closed());
  }
}

TEST(HttpServer, BodiesAndHeadersAreBounded) {
  HttpLimits limits;
  limits.maxBodyBytes = 1024;
  limits.maxHeaderBytes = 2048;
  Served s(limits);
  const std::string chunk = "100\r\n" + std::string(256, 'z') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool staysOpen;
  } cases[] = {
      {"body at the bound",
       "POST /a HTTP/1.1\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x'), 200, true},
      {"length over the bound", "POST /a HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", 413, false},
      {"huge length", "POST /a HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n", 413, false},
      {"chunked within the bound",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + "0\r\n\r\n", 200,
       true},
      {"chunked beyond the bound",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + chunk + chunk +
           chunk,
       413, false},
      {"gzip is not inflated",
       "POST /a HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n" +
           std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10),
       200, true},
      {"header lines over the bound", Get("/a", "X-Pad: " + std::string(4096, 'p') + "\r\n"), 431,
       false},
      // Each field the parser keeps costs far more than its bytes.
      {"fields at the bound", Get("/a", ServerTestLines("a:\r\n", 99)), 200, true},
      {"fields over the bound", Get("/a", ServerTestLines("a:\r\n", 100)), 431, false},
      {"trailer fields over the bound",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n" +
           ServerTestLines("t: 1\r\n", 100) + "\r\n",
       431, false},
      // Chunk-size lines and their extensions count with the header lines.
      {"chunk extension over the bound",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(4096, 'e') +
           "\r\nx\r\n",
       400, false},
      {"chunk lines over the bound",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
           [] {
             std::string many;
             for (int i = 0; i < 200; ++i) many += "1;ext=" + std::string(8, 'e') + "\r\nx\r\n";
             return many;
           }(),
       400, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send(k.request));
    EXPECT_EQ(c.Read().status, k.status);
    if (k.staysOpen) {
      ASSERT_TRUE(c.Send(Get("/next")));
      EXPECT_EQ(c.Read().body, "GET /next");
    } else {
      EXPECT_TRUE(c.Closed());
    }
  }
  // A body under any transfer coding but a final chunked one is refused,
  // never read as the next request.
  for (const char* coding : {"gzip", "xchunked", "chunked, identity", "gzip, chunked",
                             "chunked;q=1", "chunked\r\nTransfer-Encoding: chunked"}) {
    SCOPED_TRACE(coding);
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send("POST /a HTTP/1.1\r\nTransfer-Encoding: " + std::string(coding) +
                       "\r\n\r\n" + Get("/smuggled")));
    EXPECT_EQ(c.Read().status, 400);
    EXPECT_TRUE(c.Closed());
  }
  // A client that asks before sending its body is let in, then answered.
  RawClient c(s.Port());
  ASSERT_TRUE(c.Send("POST /a HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_EQ(c.Read().status, 100);
  ASSERT_TRUE(c.Send("abcd"));
  EXPECT_EQ(c.Read().body, "POST /a");
}

// Requests that have sent a header full of fields and wait for a body that
// never comes: what the parser keeps of their fields counts against the
// budget, so the stalest of them make room, however small their headers.
TEST(HttpServer, ParsedFieldsCountAgainstTheBudget) {
  HttpLimits limits;
  limits.loops = 1;
  limits.maxBufferedBytes = 64 * 1024;
  limits.idleTimeout = std::chrono::seconds(600);
  limits.requestTimeout = std::chrono::seconds(600);
  Served s(limits);
  const std::string header =
      "POST /a HTTP/1.1\r\nContent-Length: 3\r\n" + ServerTestLines("a:\r\n", 99) + "\r\n";
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.push_back(std::make_unique<RawClient>(s.Port()));
    ASSERT_TRUE(waiting.back()->Send(header));
  }
  EXPECT_TRUE(waiting.front()->Closed());
  ASSERT_TRUE(waiting.back()->Send("abc"));
  EXPECT_EQ(waiting.back()->Read().body, "POST /a");
}

// On one loop, so that anything that blocked the loop would block the request.
TEST(HttpServer, IdleSlowAndStuckClientsDoNotHoldUpOthers) {
  HttpLimits limits;
  limits.loops = 1;
  Served s(limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 400; ++i) held.push_back(std::make_unique<RawClient>(s.Port()));
  // Slow headers, a body that never comes, a client that takes no replies.
  for (int i = 0; i < 50; ++i) {
    held.push_back(std::make_unique<RawClient>(s.Port()));
    held.back()->Send("GET /slow HTTP/1.1\r\nX-Trickle: ");
    held.push_back(std::make_unique<RawClient>(s.Port()));
    held.back()->Send("POST /a HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc");
  }
  held.push_back(std::make_unique<RawClient>(s.Port()));
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += Get("/flood");
  held.back()->Send(flood);
  for (auto& h : held) ASSERT_TRUE(h->Connected());

  for (int round = 0; round < 3; ++round) {
    RawClient c(s.Port());
    ASSERT_TRUE(c.Send(Get("/now")));
    EXPECT_EQ(c.Read().body, "GET /now");
    for (int i = 400; i < 500; i += 2) held[i]->Send("x");  // the trickle goes on
  }
}

TEST(HttpServer, ExpiredAndSurplusConnectionsAreClosedOldestIdleFirst) {
  HttpLimits limits;
  limits.loops = 1;
  limits.maxConnections = 3;
  limits.idleTimeout = std::chrono::milliseconds(300);
  limits.requestTimeout = std::chrono::milliseconds(600);
  {
    Served s(limits);
    RawClient idle(s.Port());
    RawClient slow(s.Port());
    ASSERT_TRUE(slow.Send("GET /a HTTP/1.1\r\n"));
    // Both run out of time (the hang guard of Closed allows far more).
    EXPECT_TRUE(idle.Closed());
    EXPECT_TRUE(slow.Closed());
  }
  limits.idleTimeout = std::chrono::seconds(600);
  limits.requestTimeout = std::chrono::seconds(600);
  Served s(limits);
  std::vector<std::unique_ptr<RawClient>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(std::make_unique<RawClient>(s.Port()));
    ASSERT_TRUE(c.back()->Send(Get("/" + std::to_string(i))));
    ASSERT_EQ(c.back()->Read().status, 200);  // answered in this order, idle since
  }
  RawClient fourth(s.Port());
  ASSERT_TRUE(fourth.Send(Get("/4")));
  EXPECT_EQ(fourth.Read().body, "GET /4");
  EXPECT_TRUE(c[0]->Closed());
  ASSERT_TRUE(c[1]->Send(Get("/1again")));
  EXPECT_EQ(c[1]->Read().body, "GET /1again");
}

// A client that takes no replies has the write time-out from the moment its
// reply could not go, whatever it sends meanwhile.
TEST(HttpServer, ClientThatTakesNoRepliesIsClosedOnTimeWhateverItSends) {
  HttpLimits limits;
  limits.writeTimeout = std::chrono::milliseconds(300);
  Served s(limits);
  RawClient c(s.Port());
  ASSERT_TRUE(c.Send(Get("/big")));
  // A byte now and then until the server gives up on the client; the hang
  // guard of Eventually allows far more than the time-out.
  EXPECT_TRUE(velmar::test::Eventually([&] { return !c.Send("x"); }));
}
