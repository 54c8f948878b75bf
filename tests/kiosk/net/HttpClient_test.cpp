/*
 * Runs HttpPost and HttpGet against a peer that plays back prepared raw answers, so slow replies,
 * redirects and error statuses come out exactly as written. Each case builds an HttpRequest, makes
 * one call and checks the HttpReply. Where it matters what went out, the requests the peer
 * recorded are checked too. The scheme test needs no peer, because those URLs must be refused.
 */
#include "kiosk/net/HttpClient.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/kiosk/net/RawHttpServer.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

TEST(HttpClient, TimeOutBoundsTheWholeReplyHoweverThePeerTricklesIt) {
  // Headers and a body that would take minutes at one byte per gap.
  const std::string body = "{\"data\":\"" + std::string(2000, 'x') + "\"}";
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"headers", JsonAnswer(body)},
      {"body", JsonAnswer(body)},
  };
  // The second case hands the headers over whole and trickles only the body.
  cases[1].answer = cases[1].answer.substr(0, cases[1].answer.find("\r\n\r\n") + 4) + body;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer peer(c.answer, RawHttpServer::Mode::Trickle);
    HttpRequest rq;
    rq.url = peer.Url("a");
    // The body alone is over 2000 bytes, so at one byte per gap even 1 ms gaps outlast 300 ms. A
    // limit that restarted with every byte would never fire here.
    rq.readTimeout = 300ms;
    auto call = std::async(std::launch::async, [&] { return HttpPost(rq); });
    // A hang guard far above the time-out, not a measurement.
    ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
    HttpReply r = call.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Read timed out.");
  }
}

TEST(HttpClient, HeaderLineWithALineBreakRefusesTheRequestBeforeSending) {
  RawHttpServer peer(JsonAnswer(R"({"code":0})"));
  for (const char* line : {"token: t\r\nX-Evil: 1", "token: t\nX-Evil: 1", "token: t\r"}) {
    SCOPED_TRACE(line);
    HttpRequest rq;
    rq.url = peer.Url("a");
    rq.headerLines = {"Accept: */*", line};
    HttpReply r = HttpPost(rq);
    EXPECT_FALSE(r.ok);
    // Status -1 means no HTTP answer was had, unlike a 404, which is also not ok but keeps its
    // status.
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(r.error.empty());
  }
  // One peer serves all three lines, so this single check covers each of them.
  EXPECT_TRUE(peer.Requests().empty());
}

TEST(HttpClient, GetAsksWithoutBodyAndFollowsNoRedirect) {
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    long status;
  } cases[] = {
      {"file", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nPNG!", true, 200},
      {"redirect",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n",
       false, 302},
      {"missing", JsonAnswer("{}", "404 Not Found"), false, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer peer(c.answer);
    HttpRequest rq;
    rq.url = peer.Url("download/logo.png");
    // Set on purpose: the search of the recorded request below proves that a GET leaves it out.
    rq.body = "not sent";
    HttpReply r = HttpGet(rq);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status);
    if (c.ok) {
      EXPECT_EQ(r.body, "PNG!");
    }
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind from position 0 can match only at the start, so this compares the request line.
    EXPECT_EQ(requests[0].rfind("GET /download/logo.png HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[0].find("not sent"), std::string::npos);
  }
}

TEST(HttpClient, GetRefusesSchemesOtherThanHttp) {
  for (const char* url :
       {"file:///etc/passwd", "ftp://127.0.0.1/logo.png", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    HttpRequest rq;
    rq.url = url;
    HttpReply r = HttpGet(rq);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, -1);
    // For the file URL, a body here would mean a local file had been read.
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
}  // namespace velmar::test
