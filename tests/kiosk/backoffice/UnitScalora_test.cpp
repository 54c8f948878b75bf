#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "common/velmarToolUnit_image.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;
using ServiceTest = BackofficeTest;

TEST_F(ServiceTest, PrintTimeIsTheServersTextOrEmpty) {
  std::string t = "stale";
  ASSERT_TRUE(bo_->GetPrintTime(t));
  EXPECT_EQ(t.size(), 19u);  // "yyyy-MM-dd HH:mm:ss"
  EXPECT_EQ(LastRequest("/api/sys/printTime")["body"], "{}");
  EXPECT_NE(Log("SuccessLog_").find("打印时间接口成功"), std::string::npos);

  struct Case {
    fake::FaultRule fault;
    const char* log;
    const char* text;
  };
  fake::FaultRule refused;
  refused.path = "api/sys/printTime";
  refused.code = 1;
  refused.times = 1;
  fake::FaultRule html = refused;
  html.code.reset();
  html.html = true;
  for (const auto& c : {Case{refused, "FailLog_", "打印时间接口失败"},
                        Case{html, "FailLog_", "打印时间接口失败"}}) {
    fake_->AddFault(c.fault);
    EXPECT_FALSE(bo_->GetPrintTime(t));
    EXPECT_EQ(t, "");
    EXPECT_NE(Log(c.log).find(c.text), std::string::npos);
  }
}

TEST_F(ServiceTest, UploadSendsThePictureAsOneCodeAndLogsOnlyItsLength) {
  const std::filesystem::path pic = tmp_.path() / "snap.jpg";
  WriteFile(pic, std::string(200, '\xFF') + "JFIF");
  std::string base64;
  FileToBase64(pic, 0, base64);
  ASSERT_NE(base64.find("\r\n"), std::string::npos);
  std::string path = "stale";
  ASSERT_TRUE(bo_->UploadImage(base64, path));
  EXPECT_EQ(path.rfind("/profile/upload/", 0), 0u);
  auto body = LastBody("/api/sys/image/upload");
  EXPECT_EQ(body, ordered_json({{"codes", {base64}}}));
  const std::string debug = Log("velmarImageUpload_");
  EXPECT_NE(debug.find("上传图片base64接口请求"), std::string::npos);
  EXPECT_NE(debug.find("上传图片base64接口成功"), std::string::npos);

  fake::FaultRule f;
  f.path = "api/sys/image/upload";
  f.code = 500;
  f.msg = "磁盘满";
  f.times = 1;
  fake_->AddFault(f);
  EXPECT_FALSE(bo_->UploadImage(base64, path));
  EXPECT_EQ(path, "");
  EXPECT_NE(Log("FailLog_").find("上传图片base64接口失败"), std::string::npos);
  // The picture itself never reaches a log, only its length.
  EXPECT_EQ(Log("").find(base64.substr(0, 40)), std::string::npos);
  EXPECT_NE(Log("FailLog_").find("[" + std::to_string(base64.size()) + "]"), std::string::npos);

  f.code.reset();
  f.body = R"({"code":0,"data":[]})";
  fake_->AddFault(f);
  EXPECT_FALSE(bo_->UploadImage(base64, path));
  EXPECT_NE(Log("ErrorLog_").find("上传图片base64接口报错"), std::string::npos);

  const size_t before = fake_->Journal().size();
  EXPECT_FALSE(bo_->UploadImage(" \r\n", path));
  EXPECT_EQ(fake_->Journal().size(), before);
}

// A stand-in for the local weight service.
class WeightService {
 public:
  WeightService() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard l(mu_);
        contentType_ = req.get_header_value("Content-Type");
        connection_ = req.get_header_value("Connection");
        body_ = req.body;
        hasToken_ = req.has_header("token");
      }
      if (delay_.count()) std::this_thread::sleep_for(delay_);
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~WeightService() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string contentType_, connection_, body_;
  bool hasToken_ = false;
  int status_ = 200;
  std::string reply_ = R"({"code":0,"message":"ok","value":"35420","stable":true,"unit":"kg"})";
  std::chrono::milliseconds delay_{0};
};

TEST_F(ServiceTest, ScaleServiceReplyIsRewrittenAndItsFormRequestIsPlain) {
  log_->SetDebugLogEnabled(false);
  WeightService svc;
  std::string reply;
  ASSERT_TRUE(bo_->Login(fake_->BaseUrl(), "Admin", password_, true));
  bo_->QueryScaleService(svc.Url("/getcomm"), reply);
  EXPECT_EQ(reply, R"({"code":0,"message":"ok","value":"35420","stable":true,"unit":"kg"})");
  EXPECT_EQ(svc.contentType_, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(svc.connection_, "close");
  EXPECT_EQ(svc.body_, "");
  EXPECT_FALSE(svc.hasToken_);
  EXPECT_EQ(Log("velmarComm_"), "");

  // A reading that failed is handed back and logged even with debug off.
  svc.reply_ = "{ \"code\": 2, \"message\": \"COM3 无数据\", \"value\": \"0\" }";
  bo_->QueryScaleService(svc.Url("/getcomm"), reply);
  EXPECT_EQ(reply, R"({"code":2,"message":"COM3 无数据","value":"0"})");
  EXPECT_NE(Log("velmarComm_").find("COM3 无数据"), std::string::npos);
}

TEST_F(ServiceTest, ScaleServiceFailuresKeepTheReplyShape) {
  WeightService svc;
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    std::string common;
    std::string message;  // empty: the transport's own text
  } cases[] = {
      {"500", 500, "{}", 0ms, "500", "打印服务错误！请稍等后，再测试！"},
      {"404", 404, "{}", 0ms, "404", "未能连接打印服务,查看网络连接！或轮询com口 "},
      {"503", 503, "{}", 0ms, "503", ""},
      {"not json", 200, "<html/>", 0ms, "200", ""},
      {"too slow", 200, "{}", 600ms, "-1", "Read timed out."},
  };
  bo_->SetScaleServiceTimeout(150ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.status_ = c.status;
    svc.reply_ = c.body;
    svc.delay_ = c.delay;
    std::string reply;
    bo_->QueryScaleService(svc.Url("/getcomm3"), reply);
    auto j = ordered_json::parse(reply);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "_COMMON_CODE_", "message"}));
    EXPECT_EQ(j["code"], -1);
    EXPECT_EQ(j["_COMMON_CODE_"], c.common);
    if (!c.message.empty()) {
      EXPECT_EQ(j["message"], c.message);
    } else {
      EXPECT_FALSE(j["message"].get<std::string>().empty());
    }
  }
  std::string reply;
  bo_->QueryScaleService("  ", reply);
  EXPECT_EQ(reply, R"({"code":-1,"_COMMON_CODE_":"200","message":"post请求地址 url不能为空"})");
}

TEST_F(ServiceTest, StoppedScaleServiceAnswersMinusOne) {
  int port;
  {
    WeightService gone;
    port = gone.port_;
  }
  std::string reply;
  bo_->QueryScaleService("http://127.0.0.1:" + std::to_string(port) + "/getcomm", reply);
  auto j = ordered_json::parse(reply);
  EXPECT_EQ(j["_COMMON_CODE_"], "-1");
  EXPECT_NE(Log("velmarComm_").find("\"_COMMON_CODE_\":\"-1\""), std::string::npos);
}

TEST(JsonReaders, TextAndNumberRulesHoldForEveryKind) {
  auto obj = ordered_json::parse(R"({"s":"abc","i":-12,"f":12.5,"b":true,"n":null,"o":{"a":1},)"
                                 R"("a":[1,"x"],"ns":" 42 ","fs":"4.2","e":""})");
  struct Case {
    const char* key;
    std::string text;
    std::int64_t number;
  } cases[] = {
      {"s", "abc", 0},  {"i", "-12", -12},      {"f", "12.5", 12},      {"b", "true", 1},
      {"n", "", 0},     {"o", R"({"a":1})", 0}, {"a", R"([1,"x"])", 0}, {"ns", " 42 ", 42},
      {"fs", "4.2", 0}, {"e", "", 0},           {"missing", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonAsText(obj, c.key), c.text) << c.key;
    EXPECT_EQ(JsonAsNumber(obj, c.key), c.number) << c.key;
  }
  EXPECT_EQ(JsonAsText(JsonPath(obj, "o.a")), "1");
  EXPECT_EQ(JsonPath(obj, "o.b.c"), nullptr);
}

TEST(JsonReaders, MaskingHidesSecretsAtAnyDepthAndLeavesOtherTextAlone) {
  EXPECT_EQ(MaskSecrets(R"({"Password":"a","data":{"token":"t","list":[{"loginPassword":"p",)"
                        R"("reprintPassword":"r","x":1}]},"codes":["AAAA\r\nBB"]})"),
            R"({"Password":"***","data":{"token":"***","list":[{"loginPassword":"***",)"
            R"("reprintPassword":"***","x":1}]},"codes":[8]})");
  EXPECT_EQ(MaskSecrets("<html>password</html>"), "<html>password</html>");
  const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(ParseJsonObject(deep));
}

}  // namespace
}  // namespace velmar::test
