#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "tests/kiosk/partners/Harlo2Fixture.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = "/api/sys/getReceiptSalePage";
constexpr const char* kLogin = "/api/sys/login";

std::string Call(UnitHarlo2& h2) {
  return h2.PostJson("api/sys/getReceiptSalePage", R"({"pageNum":1})", true);
}

TEST_F(Harlo2Test, FirstCallLogsInThenSendsBothTokenLinesAndNoBrowserFetchLines) {
  const std::string reply = Call(*h2_);
  EXPECT_EQ(JsonAsText(*ParseJsonObject(reply), "code"), "0");
  ASSERT_EQ(Count(kLogin), 1u);
  EXPECT_EQ(LastBody(kLogin), R"({"username":"Admin","password":")" + password_ + R"("})");
  EXPECT_TRUE(HeaderValues(kLogin, "Token").empty());
  EXPECT_TRUE(HeaderValues(kLogin, "token").empty());

  const std::string token = h2_->Token();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(HeaderValues(kPage, "Token"), std::vector<std::string>{token});
  EXPECT_EQ(HeaderValues(kPage, "token"), std::vector<std::string>{token});
  for (const char* name : {"Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site"})
    EXPECT_TRUE(HeaderValues(kPage, name).empty()) << name;
  EXPECT_EQ(HeaderValues(kPage, "Content-Type"),
            std::vector<std::string>{"application/json; charset=UTF-8"});
  EXPECT_EQ(HeaderValues(kPage, "Accept"),
            std::vector<std::string>{"application/json, text/html, */*"});
  EXPECT_EQ(LastBody(kPage), R"({"pageNum":1})");

  // The kept login lasts 30 minutes; the success line names its end, never the token or password.
  EXPECT_EQ(h2_->TokenExpiry(), time_.Now() + 30min);
  const std::string success = Log("SuccessLog_");
  EXPECT_NE(success.find("harlo2 登录成功 token失效时间" + FormatLogStamp(time_.Now() + 30min)),
            std::string::npos);
  for (const char* prefix : {"SuccessLog_", "FailLog_", "ErrorLog_", ""}) {
    EXPECT_EQ(Log(prefix).find(token), std::string::npos) << prefix;
    EXPECT_EQ(Log(prefix).find(password_), std::string::npos) << prefix;
  }
}

TEST_F(Harlo2Test, TokenIsRenewedAfterItsLifetimeAfterCode30AndAfterRefusedStatus) {
  Call(*h2_);
  Call(*h2_);
  EXPECT_EQ(fake_->LoginCount(), 1);

  time_.Advance(30min + 1s);  // expired by the kiosk's clock
  Call(*h2_);
  EXPECT_EQ(fake_->LoginCount(), 2);

  // The system forgets the token: the refused call comes back as it is, the next logs in.
  fake_->RevokeTokens();
  const std::string refused = Call(*h2_);
  EXPECT_EQ(JsonAsText(*ParseJsonObject(refused), "code"), "30");
  EXPECT_EQ(fake_->LoginCount(), 2);
  EXPECT_EQ(h2_->TokenExpiry(), time_.Now() - 1min);
  EXPECT_EQ(JsonAsText(*ParseJsonObject(Call(*h2_)), "code"), "0");
  EXPECT_EQ(fake_->LoginCount(), 3);

  for (int status : {401, 403}) {
    AddFault({{"path", "api/sys/getReceiptSalePage"}, {"status", status}, {"times", 1}});
    auto env = ParseJsonObject(Call(*h2_));
    EXPECT_EQ((*env)["code"], std::to_string(status));
    EXPECT_EQ((*env)["msg"], "服务拒绝访问！请重新登录");
    EXPECT_EQ(h2_->TokenExpiry(), time_.Now() - 1min) << status;
    const int before = fake_->LoginCount();
    Call(*h2_);
    EXPECT_EQ(fake_->LoginCount(), before + 1) << status;
  }
}

TEST_F(Harlo2Test, Code30ToTheLoginItselfChangesNothing) {
  Call(*h2_);
  const std::string token = h2_->Token();
  const auto expiry = h2_->TokenExpiry();
  AddFault({{"path", "api/sys/login"}, {"code", 30}, {"times", 1}});
  EXPECT_FALSE(h2_->Login(fake_->BaseUrl(), "Admin", password_, true));
  EXPECT_EQ(h2_->Token(), token);
  EXPECT_EQ(h2_->TokenExpiry(), expiry);
  Call(*h2_);
  EXPECT_EQ(fake_->LoginCount(), 1);
}

TEST_F(Harlo2Test, TokenMinutesComeFromTheSettingText) {
  struct Case {
    const char* text;
    std::chrono::minutes lifetime;
  } cases[] = {{"abc", 30min},
               {"", 30min},
               {" 45 ", 45min},
               {"0", 0min},
               {"527040", 527040min},
               // Out of range reads as no number: never a token for ever, nor
               // a login before every call.
               {"527041", 30min},
               {"99999999999999", 30min},
               {"-5", 30min}};
  for (const auto& c : cases) {
    ASSERT_TRUE(h2_->SetServer(fake_->BaseUrl(), "Admin", password_, c.text, false));
    EXPECT_EQ(h2_->TokenMinutes(), c.lifetime.count()) << c.text;
    EXPECT_TRUE(h2_->Token().empty());
    const int before = fake_->LoginCount();
    Call(*h2_);
    EXPECT_EQ(h2_->TokenExpiry(), time_.Now() + c.lifetime) << c.text;
    time_.Advance(1s);
    Call(*h2_);
    // A lifetime of 0 makes every call log in first.
    EXPECT_EQ(fake_->LoginCount(), before + (c.lifetime.count() == 0 ? 2 : 1)) << c.text;
  }
}

TEST_F(Harlo2Test, FailedLoginSendsTheRequestWithoutTokenLinesAndKeepsTheOldState) {
  ASSERT_TRUE(h2_->SetServer(fake_->BaseUrl(), "Admin", "wrong-secret", "30", false));
  const std::string reply = Call(*h2_);
  EXPECT_EQ(JsonAsText(*ParseJsonObject(reply), "code"), "30");
  EXPECT_TRUE(HeaderValues(kPage, "Token").empty());
  EXPECT_TRUE(HeaderValues(kPage, "token").empty());
  EXPECT_TRUE(h2_->Token().empty());
  EXPECT_EQ(h2_->TokenExpiry(), time_.Now() - 1min);  // the refused call ended it again
  const std::string fail = Log("FailLog_");
  EXPECT_NE(fail.find("harlo2 登录接口失败"), std::string::npos);
  EXPECT_EQ(fail.find("wrong-secret"), std::string::npos);
}

TEST_F(Harlo2Test, LoginNeedsCodeZeroAndAUsableToken) {
  struct Case {
    const char* body;
    const char* token;  // kept after the login; null: the login fails
  } cases[] = {
      {R"({"code":0,"msg":"ok"})", nullptr},
      {R"({"code":0,"data":{"token":""}})", nullptr},
      {R"({"code":"0","data":{"token":null}})", nullptr},
      {R"({"code":0,"data":{"token":"t
X-Evil: 1"}})",
       nullptr},
      {R"({"code":"abc","data":{"token":"t-abc"}})", nullptr},
      // A missing code reads as 0.
      {R"({"data":{"token":"t-nocode"}})", "t-nocode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string before = h2_->Token();
    AddFault({{"path", "api/sys/login"}, {"body", c.body}, {"times", 1}});
    EXPECT_EQ(h2_->Login(fake_->BaseUrl(), "Admin", password_, true), c.token != nullptr);
    EXPECT_EQ(h2_->Token(), c.token ? c.token : before);
  }
  h2_->SetServer(fake_->BaseUrl(), "Admin", password_, "30", false);
  AddFault({{"path", "api/sys/login"}, {"html", true}, {"times", 1}});
  EXPECT_FALSE(h2_->Login(fake_->BaseUrl(), "Admin", password_, true));
  // A check without keeping the token logs the reply with the token masked.
  ASSERT_TRUE(h2_->Login(fake_->BaseUrl(), "Admin", password_, false));
  EXPECT_TRUE(h2_->Token().empty());
  const std::string success = Log("SuccessLog_");
  EXPECT_NE(success.find("harlo2 登录接口成功"), std::string::npos);
  EXPECT_NE(success.find(R"("token":"***")"), std::string::npos);
}

TEST_F(Harlo2Test, FailedRequestsBecomeTheEnvelopeOfTheirStatusWithCodeAsText) {
  Call(*h2_);  // logged in
  struct Case {
    ordered_json fault;
    ordered_json code;
    const char* msg;  // nullptr: the failure's own text
    std::string common;
    bool expires;
  } cases[] = {
      {{{"status", 500}}, "500", "服务错误！请稍等后，再测试！", "500", false},
      {{{"status", 404}}, "404", "未能连接主服务器,查看网络连接！", "404", false},
      {{{"status", 502}}, -1, nullptr, "502", false},
      {{{"html", true}}, -1, nullptr, "200", false},
  };
  for (auto& c : cases) {
    ordered_json fault = c.fault;
    fault["path"] = "api/sys/getReceiptSalePage";
    fault["times"] = 1;
    AddFault(fault);
    const auto before = h2_->TokenExpiry();
    auto env = ParseJsonObject(Call(*h2_));
    ASSERT_TRUE(env) << fault.dump();
    EXPECT_EQ((*env)["code"], c.code) << fault.dump();
    EXPECT_EQ((*env)["_COMMON_CODE_"], c.common) << fault.dump();
    if (c.msg)
      EXPECT_EQ((*env)["msg"], c.msg);
    else
      EXPECT_FALSE((*env)["msg"].get<std::string>().empty());
    EXPECT_EQ(h2_->TokenExpiry(), before) << fault.dump();
  }
  // No reply at all.
  auto refused = ParseJsonObject(h2_->PostJson("http://127.0.0.1:1/api/sys/x", "{}", true));
  EXPECT_EQ((*refused)["code"], -1);
  EXPECT_EQ((*refused)["_COMMON_CODE_"], "-1");
  // 401 and 403 only end the token on requests that carry it.
  AddFault({{"path", "api/sys/open"}, {"status", 401}, {"times", 1}});
  auto env = ParseJsonObject(h2_->PostJson("api/sys/open", "{}", false));
  EXPECT_EQ((*env)["code"], -1);
  EXPECT_EQ((*env)["_COMMON_CODE_"], "401");
}

TEST_F(Harlo2Test, RefusedRepliesAndFailuresAreLoggedWhateverTheDebugSwitch) {
  debug_ = false;
  StartFake(Seed());
  Call(*h2_);
  AddFault(
      {{"path", "api/sys/getReceiptSalePage"}, {"code", 7}, {"msg", "单据已作废"}, {"times", 1}});
  const std::string reply = Call(*h2_);
  EXPECT_EQ(reply, R"({"code":7,"msg":"单据已作废"})");
  const std::string refused = Log("Harlo2_");
  EXPECT_NE(refused.find(R"({"pageNum":1})"), std::string::npos);
  EXPECT_NE(refused.find(R"({"code":"7","_COMMON_CODE_":"","msg":"单据已作废"})"),
            std::string::npos);
  EXPECT_NE(Log("ErrorLog_").find("单据已作废"), std::string::npos);
  EXPECT_EQ(Log("FailLog_").find("单据已作废"), std::string::npos);

  h2_->PostJson("http://127.0.0.1:1/api/sys/x", "{}", true);
  const std::string failures = Log("harlo2_");
  EXPECT_NE(failures.find("报错"), std::string::npos);
  EXPECT_EQ(failures.find("pageNum"), std::string::npos);  // neither body nor reply
  // Other debug lines stay off with the switch.
  EXPECT_EQ(Log("debugLog_"), "");
}

TEST_F(Harlo2Test, SetServerStoresEvenEmptyValuesAndLogsInOnlyWhenAsked) {
  Call(*h2_);
  EXPECT_FALSE(h2_->SetServer("  ", "Admin", "p", "30", true));
  EXPECT_EQ(h2_->ServerUrl(), "");
  EXPECT_TRUE(h2_->Token().empty());
  EXPECT_EQ(h2_->TokenExpiry(), JsonPostConnection::TimePoint{});
  EXPECT_FALSE(h2_->SetServer(fake_->BaseUrl(), " ", "p", "30", true));
  EXPECT_EQ(h2_->LoginUser(), "");
  const int before = fake_->LoginCount();
  EXPECT_TRUE(
      h2_->SetServer(" " + fake_->BaseUrl() + " ", " Admin ", " " + password_ + " ", "30", true));
  EXPECT_EQ(fake_->LoginCount(), before + 1);
  EXPECT_FALSE(h2_->Token().empty());
  EXPECT_EQ(h2_->LoginPassword(), password_);
}

TEST(Harlo2Start, StartValuesComeFromTheProfileAndTheSetting) {
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  {
    UnitHarlo2 h2(SystemTime(), log, {}, tmp.path());
    EXPECT_EQ(h2.ServerUrl(), "http://127.0.0.1:22550/");
    EXPECT_EQ(h2.LoginUser(), "Admin");
    EXPECT_EQ(h2.TokenMinutes(), 30);
    // The built-in digest: 32 lower-case hex digits.
    EXPECT_EQ(h2.LoginPassword().size(), 32u);
    EXPECT_EQ(h2.LoginPassword().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "Excel"));
    EXPECT_EQ(h2.ExcelDir(), tmp.path() / "Excel");
  }
  IniFile(tmp.path() / "bin" / "FormLayout.ini")
      .WriteString("UNITHARLO2", "DEFAULTLOGINPASSWORD", " site-digest ");
  UnitHarlo2 h2(SystemTime(), log, {}, tmp.path());
  EXPECT_EQ(h2.LoginPassword(), "site-digest");
}

TEST(Harlo2Start, ResolveUrlJoinsWithOneSlashAndKeepsFullAddresses) {
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  UnitHarlo2 h2(SystemTime(), log, {}, tmp.path());
  h2.SetServer("http://127.0.0.1:9/base", "Admin", "", "30", false);
  EXPECT_EQ(h2.ResolveUrl("api/sys/x"), "http://127.0.0.1:9/base/api/sys/x");
  EXPECT_EQ(h2.ResolveUrl(" /api/sys/x "), "http://127.0.0.1:9/base/api/sys/x");
  EXPECT_EQ(h2.ResolveUrl("http://127.0.0.2:1/y"), "http://127.0.0.2:1/y");
  h2.SetServer("http://127.0.0.1:9/", "Admin", "", "30", false);
  EXPECT_EQ(h2.ResolveUrl("/api"), "http://127.0.0.1:9//api");
}

}  // namespace
}  // namespace velmar::test
