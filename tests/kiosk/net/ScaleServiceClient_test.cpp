#include "kiosk/net/ScaleServiceClient.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "kiosk/net/JsonReaders.h"
#include "tests/kiosk/net/NetTestSupport.h"
#include "tests/kiosk/net/RawHttpServer.h"
#include "tests/support/TempDir.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

// A stand-in for the local weight service.
class WeightService {
 public:
  WeightService() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(mu_);
      contentType_ = req.get_header_value("Content-Type");
      connection_ = req.get_header_value("Connection");
      body_ = req.body;
      hasToken_ = req.has_header("token");
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor must not race it.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~WeightService() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Answer(int status, std::string reply) {
    std::lock_guard l(mu_);
    status_ = status;
    reply_ = std::move(reply);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string contentType_, connection_, body_;
  bool hasToken_ = false;
  int status_ = 200;
  std::string reply_;
};

class ScaleServiceTest : public ::testing::Test {
 protected:
  std::string DebugLog() { return LogFilesText(tmp_.path() / "Log", "velmarComm_"); }

  TempDir tmp_;
  LogUnit log_{tmp_.path() / "Log"};  // debug switch off
};

TEST_F(ScaleServiceTest, ReplyBecomesATypedReadingAndItsRequestIsAPlainForm) {
  WeightService svc;
  ScaleServiceClient scale(log_);
  struct Case {
    const char* reply;
    std::int64_t code;
    std::string value;
    bool stable;
    std::string unit;
    double number;
  } cases[] = {
      {R"({"code":0,"message":"ok","value":"35420","stable":true,"unit":"kg"})", 0, "35420", true,
       "kg", 35420},
      {R"({"code":"0","value":"12.34","stable":false,"unit":"t"})", 0, "12.34", false, "t", 12.34},
      // The service's own reply never lacks "code", but a missing one reads as 0.
      {R"({"message":"ok","value":7.5,"stable":true,"unit":"t"})", 0, "7.5", true, "t", 7.5},
      {R"({"code":0,"value":"--12","stable":true})", 0, "--12", true, "", 0},
      {R"({"code":0,"value":"+-12","stable":true})", 0, "+-12", true, "", 0},
      {R"({"code":0,"value":"x"})", 0, "x", false, "", 0},
      {R"({"code":0})", 0, "0", false, "", 0},
      {R"({"code":2,"message":"COM3 无数据","value":"0"})", 2, "0", false, "", 0},
      // A code that is no number is a failed reading, never a fresh one.
      {R"({"code":"abc","value":"99"})", -1, "99", false, "", 99},
      {R"({"code":0.5,"value":"99"})", -1, "99", false, "", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    svc.Answer(200, c.reply);
    ScaleReading r = scale.Query(svc.Url("/getcomm"));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.Fresh(), c.code == 0);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.stable, c.stable);
    EXPECT_EQ(r.unit, c.unit);
    EXPECT_DOUBLE_EQ(r.Number(), c.number);
    EXPECT_EQ(r.httpStatus, "200");
    EXPECT_FALSE(r.Unanswered());
    EXPECT_EQ(r.text, JsonText(ordered_json::parse(c.reply)));
    // The body alone reads the same way (the lane script's scale reads so).
    const ScaleReading body = ReadingFromReply(c.reply);
    EXPECT_EQ(body.code, r.code);
    EXPECT_EQ(body.value, r.value);
    EXPECT_EQ(body.stable, r.stable);
    EXPECT_EQ(body.text, r.text);
  }
  EXPECT_EQ(svc.contentType_, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(svc.connection_, "close");
  EXPECT_EQ(svc.body_, "");
  EXPECT_FALSE(svc.hasToken_);
  // Failed readings reach the debug log even with its switch off; fresh ones do not.
  const std::string debug = DebugLog();
  EXPECT_NE(debug.find("COM3 无数据"), std::string::npos);
  EXPECT_NE(debug.find("abc"), std::string::npos);
  EXPECT_EQ(debug.find("35420"), std::string::npos);
}

TEST_F(ScaleServiceTest, FailuresKeepTheErrorShapeAndTheirStatus) {
  WeightService svc;
  // No case waits for the time-out: a generous one, so a slow build never
  // turns an answer into one.
  ScaleServiceClient scale(log_, {}, 10s);
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string common;
    std::string message;  // empty: the transport's own text
  } cases[] = {
      {"500", 500, "{}", "500", "打印服务错误！请稍等后，再测试！"},
      {"404", 404, "{}", "404", "未能连接打印服务,查看网络连接！或轮询com口 "},
      {"503", 503, "{}", "503", ""},
      {"not json", 200, "<html/>", "200", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.Answer(c.status, c.body);
    ScaleReading r = scale.Query(svc.Url("/getcomm3"));
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.httpStatus, c.common);
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message);
    } else {
      EXPECT_FALSE(r.message.empty());
    }
    auto j = ordered_json::parse(r.text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "_COMMON_CODE_", "message"}));
    EXPECT_EQ(j["code"], -1);
    EXPECT_EQ(j["_COMMON_CODE_"], c.common);
    EXPECT_EQ(j["message"], r.message);
    if (c.status == 200) {
      EXPECT_EQ(ReadingFromReply(c.body).text, r.text);
    }
  }
  ScaleReading empty = scale.Query("  ");
  EXPECT_EQ(empty.text,
            R"({"code":-1,"_COMMON_CODE_":"200","message":"post请求地址 url不能为空"})");
}

TEST_F(ScaleServiceTest, ServiceThatDoesNotAnswerIsTold) {
  // A loopback port that is bound but never listens refuses every connection.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ScaleServiceClient scale(log_);
  ScaleReading r =
      scale.Query("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/getcomm");
  close(fd);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.Unanswered());
  EXPECT_NE(DebugLog().find("\"_COMMON_CODE_\":\"-1\""), std::string::npos);
}

TEST_F(ScaleServiceTest, TricklingServiceCannotHoldTheQueryPastItsTimeOut) {
  // A whole answer that would take over a minute at one byte per gap.
  const std::string answer =
      JsonAnswer(R"({"code":0,"value":")" + std::string(600, '1') + R"(","stable":true})");
  RawHttpServer peer(answer, RawHttpServer::Mode::Trickle);
  // Shorter than the lane's 1.5 s, and still several gaps long: a time-out
  // that each byte restarted would never end the query.
  static_assert(300ms >= 3 * RawHttpServer::kTrickleGap);
  ScaleServiceClient scale(log_, {}, 300ms);
  auto query = std::async(std::launch::async, [&] { return scale.Query(peer.Url("getcomm")); });
  // A hang guard far above the time-out, not a measurement.
  ASSERT_EQ(query.wait_for(20s), std::future_status::ready);
  ScaleReading r = query.get();
  EXPECT_FALSE(r.Fresh());
  EXPECT_TRUE(r.Unanswered());
  EXPECT_EQ(r.message, "Read timed out.");
}

}  // namespace
}  // namespace velmar::test
