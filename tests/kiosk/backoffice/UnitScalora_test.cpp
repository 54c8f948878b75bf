/*
 * Checks two calls against the fake back office: reading the server's time for a ticket and
 * uploading a picture as base64. Fault rules shape the replies, each call returns success or
 * failure and sets its output text, and the log files show which outcome was recorded. Output
 * texts start as "stale" to prove that the call overwrites them.
 */
#include <gtest/gtest.h>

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
  // Each rule serves one request. The second is a copy with its code reset, so that it answers
  // with an HTML page instead of a JSON refusal.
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

// A server time that does not read as one is refused and logged, cut, and
// the callers print the local time: an object, a NUL or 5 MB of digits is
// no time to put on a ticket.
TEST_F(ServiceTest, ServerTimeThatIsNoTimeIsRefusedAndLogged) {
  struct Case {
    const char* name;
    std::string data;  // the reply's "data", as JSON
    bool time;
  };
  // The reply's code is 0 in every row, so data alone decides. 2024 is a leap year and 2026 is
  // not, which separates the two 29 February rows. Bare digits are refused as a number, and a NUL
  // spoils even a good time.
  const Case cases[] = {
      {"time", R"("2026-12-18 09:05:59")", true},
      {"leap day and fraction", R"("2024-02-29 23:59:59.125")", true},
      {"object", R"({"time":"2026-12-18 09:05:59"})", false},
      {"array", R"(["2026-12-18 09:05:59"])", false},
      {"null", "null", false},
      {"number", "20261218090559", false},
      {"NUL", R"("\u0000")", false},
      {"NUL after a time", R"("2026-12-18 09:05:59\u0000")", false},
      {"empty", R"("")", false},
      {"date only", R"("2026-12-18")", false},
      {"month 13", R"("2026-13-18 09:05:59")", false},
      {"no leap day", R"("2026-02-29 09:05:59")", false},
      {"hour 24", R"("2026-12-18 24:00:00")", false},
      {"5 MB", "\"" + std::string(5u << 20, '9') + "\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FaultRule f;
    f.path = "api/sys/printTime";
    f.body = R"({"code":0,"data":)" + c.data + "}";
    f.times = 1;
    fake_->AddFault(f);
    std::string t = "stale";
    EXPECT_EQ(bo_->GetPrintTime(t), c.time);
    // An accepted time comes back unchanged, fraction included; a refused one clears t.
    EXPECT_EQ(t, c.time ? ordered_json::parse(c.data).get<std::string>() : std::string());
  }
  const std::string errors = Log("ErrorLog_");
  EXPECT_NE(errors.find("服务器时间无法读取"), std::string::npos) << errors;
  // Twelve refusals must fit in 65536 bytes, while the last text alone has 5242880.
  EXPECT_LT(errors.size(), 64u << 10);  // the 5 MB text is not in it
}

TEST_F(ServiceTest, UploadSendsThePictureAsOneCodeAndLogsOnlyItsLength) {
  const std::filesystem::path pic = tmp_.path() / "snap.jpg";
  WriteFile(pic, std::string(200, '\xFF') + "JFIF");
  std::string base64;
  FileToBase64(pic, 0, base64);
  // The 204 bytes encode to 272 characters plus line breaks, and the upload must carry those
  // breaks unchanged inside its single codes entry.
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
  // The number is the size of the whole string, line breaks included.
  EXPECT_NE(Log("FailLog_").find("[" + std::to_string(base64.size()) + "]"), std::string::npos);

  f.code.reset();
  // A success code with an empty data array yields no path, so the call fails and is recorded in
  // the error log.
  f.body = R"({"code":0,"data":[]})";
  fake_->AddFault(f);
  EXPECT_FALSE(bo_->UploadImage(base64, path));
  EXPECT_NE(Log("ErrorLog_").find("上传图片base64接口报错"), std::string::npos);

  const size_t before = fake_->Journal().size();
  // Blank picture text is refused before a request is made, so the journal does not grow.
  EXPECT_FALSE(bo_->UploadImage(" \r\n", path));
  EXPECT_EQ(fake_->Journal().size(), before);
}

}  // namespace
}  // namespace velmar::test
