/*
 * Drives the internal-transfer client over HTTP and checks both what it sends and what it keeps.
 * The wire tests point a RawClient at a raw server with a canned answer, then compare the captured
 * request text. The fixture tests use a fake system that knows users, counts logins and can revoke
 * tokens or inject faults, together with a clock the test moves by hand. The subject running
 * through both is the login state: a call made with a token logs in first when none is held, and
 * expiry, a code 2 reply or a 401/403 makes the next call log in again.
 */
#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "tests/kiosk/net/RawHttpServer.h"
#include "tests/kiosk/partners/InternalTransferFixture.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

// Splits the request line and headers of a captured request, without their line ends. The search
// for the last line's end lands on the start of the blank line, so p then steps past end and the
// loop stops before the body. raw must hold a complete head.
std::vector<std::string> HeadLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t end = raw.find("\r\n\r\n");
  for (size_t p = 0; p < end;) {
    size_t e = raw.find("\r\n", p);
    lines.push_back(raw.substr(p, e - p));
    p = e + 2;
  }
  return lines;
}
std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }
ordered_json Parse(const std::string& s) { return ordered_json::parse(s); }

// The members depend on their order: the log lives inside tmp and the client is given both, so
// they are built first and destroyed last.
struct RawClient {
  TempDir tmp;
  LogUnit log{tmp.path() / "Log"};
  std::unique_ptr<UnitInternalTransfer> it;
  explicit RawClient(const std::string& base) {
    it = std::make_unique<UnitInternalTransfer>(SystemTime(), log, PumpHook{}, tmp.path());
    // The spaces around the password are deliberate: the login body checked below must hold the
    // trimmed pw1. The final false means no login yet, so the first request with a token has to
    // trigger it.
    it->SetServer(base, "lane1", " pw1 ", "", false);
  }
};

TEST(InternalTransferWire, CallCarriesClientAndTokenLinesTwiceInOrderAndNoBrowserFetchLines) {
  RawHttpServer peer(JsonAnswer(R"({"code":"0","result":{"Client":"C-9","Token":"T-9"}})"));
  // A base without a final slash still logs in at base + "/" + "sso/login".
  RawClient c(peer.Url().substr(0, peer.Url().size() - 1));
  std::string reply = c.it->PostJson("api/weigh/list", R"({"pageNumber":1})", true);
  EXPECT_EQ(Parse(reply)["code"], "0");

  auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(HeadLines(reqs[0])[0], "POST /sso/login HTTP/1.1");
  EXPECT_EQ(BodyOf(reqs[0]), R"({"userNo":"lane1","password":"pw1"})");
  // rfind with position 0 can match just at the start of the line, so a result other than 0 means
  // the line does not begin with that name. A login must not carry identity lines, since it is the
  // request that obtains them.
  for (auto& l : HeadLines(reqs[0])) {
    EXPECT_NE(l.rfind("Token", 0), 0u) << l;
    EXPECT_NE(l.rfind("Client", 0), 0u) << l;
  }
  const std::string port = peer.Url().substr(17, peer.Url().size() - 18);
  // The whole list is compared, so an extra header, a missing one or a changed order fails the
  // test. Content-Length is 16 because {"pageNumber":1} is 16 bytes.
  std::vector<std::string> want = {
      "POST /api/weigh/list HTTP/1.1", "Host: 127.0.0.1:" + port,
      "Content-Type: application/json; charset=UTF-8", "Accept: application/json, text/html, */*",
      // One header line, split only to fit the page.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/68.0.3440.106 Safari/537.36",
      "Connection: keep-alive", "Client: C-9", "client: C-9", "Token: T-9", "token: T-9",
      "Content-Length: 16"};
  EXPECT_EQ(HeadLines(reqs[1]), want);
  EXPECT_EQ(c.it->Client(), "C-9");
  EXPECT_EQ(c.it->Token(), "T-9");
}

TEST(InternalTransferWire, LoginReplyWithoutTokenIsAFailedLoginAndTheCallGoesOutBare) {
  // Three shapes of a reply that says code 0 but gives no usable token: the key is absent, result
  // is an array instead of an object, and the token is empty. The code alone must not count as a
  // login.
  for (const char* answer :
       {R"({"code":"0","result":{"Client":"C-1"}})", R"({"code":0,"result":[]})",
        R"({"code":"0","result":{"Client":"C-1","Token":""}})"}) {
    SCOPED_TRACE(answer);
    RawHttpServer peer(JsonAnswer(answer));
    RawClient c(peer.Url());
    EXPECT_FALSE(c.it->Login(c.it->ServerUrl(), "lane1", "pw1"));
    c.it->PostJson("api/inside/list", "{}", true);
    auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 3u);  // the explicit login, the login before the call, the call
    // Two of the answers did deliver a Client value. It must not go out by itself, so both
    // spellings of both names are looked for.
    for (auto& l : HeadLines(reqs[2])) {
      EXPECT_NE(l.rfind("Client", 0), 0u) << l;
      EXPECT_NE(l.rfind("client", 0), 0u) << l;
      EXPECT_NE(l.rfind("Token", 0), 0u) << l;
      EXPECT_NE(l.rfind("token", 0), 0u) << l;
    }
    EXPECT_TRUE(c.it->Token().empty());
    EXPECT_NE(ItLogText(c.tmp.path() / "Log", "FailLog_").find("内部转运 登录接口失败"),
              std::string::npos);
  }
}

TEST(InternalTransferWire, AbsoluteUrlIsPostedUnchanged) {
  RawHttpServer other(JsonAnswer(R"({"code":"0"})"));
  // Nothing in the test listens at this base. The request can reach the other server just if the
  // absolute address is used as it stands and not appended to the base.
  RawClient c("http://127.0.0.1:9/");
  c.it->PostJson(other.Url("x/y"), "{}", false);
  auto reqs = other.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(HeadLines(reqs[0])[0], "POST /x/y HTTP/1.1");
}

TEST_F(InternalTransferTest, SetServerKeepsValuesAndForgetsTheTokenAndReadsTheLifetime) {
  // minutes is the text as typed in the settings and lifetime the number read from it, with 30 for
  // text that gives no usable number. result depends on url and user both being non-blank after
  // trimming; a bad minutes text does not make it false. The values are stored even when result is
  // false.
  struct Case {
    const char* url;
    const char* user;
    const char* minutes;
    bool result;
    int lifetime;
  } cases[] = {{" http://127.0.0.1:1/ ", " u ", "45", true, 45},
               {"http://h/", "u", "abc", true, 30},
               {"http://h/", "u", "", true, 30},
               {"", "u", " 12 ", false, 12},
               {"http://h/", "  ", "5", false, 5},
               // Out of range reads as no number.
               {"http://h/", "u", "-5", true, 30},
               {"http://h/", "u", "99999999999999", true, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    // Logs in for real first, so that there is a token for the next SetServer to forget. Without
    // this the empty checks below would prove nothing.
    ASSERT_TRUE(it_->SetServer(fake_->BaseUrl(), "lane1", password_, "30", true));
    EXPECT_FALSE(it_->Token().empty());
    EXPECT_EQ(it_->SetServer(c.url, c.user, " p ", c.minutes, false), c.result);
    EXPECT_EQ(it_->ServerUrl(), TrimText(c.url));
    EXPECT_EQ(it_->LoginUser(), TrimText(c.user));
    EXPECT_EQ(it_->LoginPassword(), "p");
    EXPECT_EQ(it_->TokenMinutes(), c.lifetime);
    EXPECT_TRUE(it_->Token().empty());
    EXPECT_TRUE(it_->Client().empty());
  }
}

TEST_F(InternalTransferTest, TokenLivesItsMinutesThenTheNextCallLogsInAgain) {
  it_->SetServer(fake_->BaseUrl(), "lane1", password_, "20", false);
  it_->PostJson("api/inside/list", "{}", true);
  EXPECT_EQ(fake_->LoginCount(), 1);
  // 19 minutes is inside the 20 minute lifetime, so the held token is used again. The further 2
  // minutes make 21, which is past it.
  time_.Advance(19min);
  it_->PostJson("api/inside/list", "{}", true);
  EXPECT_EQ(fake_->LoginCount(), 1);
  time_.Advance(2min);
  it_->PostJson("api/inside/list", "{}", true);
  EXPECT_EQ(fake_->LoginCount(), 2);
  // The clock has not moved since the second login, so the expiry must be counted from that login
  // and not from the first one.
  EXPECT_EQ(it_->TokenExpiry(), time_.Now() + 20min);
  EXPECT_NE(Log("SuccessLog_").find("内部转运 登录成功 token失效时间"), std::string::npos);
}

TEST_F(InternalTransferTest, StaleTokenGetsCode2WhichIsHandedBackAndForcesALoginAtTheNextCall) {
  log_->SetDebugLogEnabled(false);  // the request failure is written whatever the switch
  const std::string body = R"({"pageNumber":1,"pageSize":100})";
  EXPECT_EQ(Parse(it_->PostJson("api/inside/list", body, true))["code"], "0");
  // The client is not told: its token is still within its lifetime, so it sends it and learns of
  // the refusal from the reply.
  fake_->RevokeTokens();
  std::string reply = it_->PostJson("api/inside/list", body, true);
  EXPECT_EQ(Parse(reply)["code"], "2");
  EXPECT_EQ(Parse(reply)["msg"], "token失效,请重新登录");
  // Still one login, because the refused call returns the code 2 reply to its caller instead of
  // logging in and trying again.
  EXPECT_EQ(fake_->LoginCount(), 1);
  const std::string envelope = R"({"code":"2","_COMMON_CODE_":"","msg":"token失效,请重新登录"})";
  EXPECT_NE(Log("ErrorLog_").find(body), std::string::npos);
  EXPECT_NE(Log("ErrorLog_").find(envelope), std::string::npos);
  EXPECT_NE(Log("InternalTransfer_").find(envelope), std::string::npos);
  EXPECT_EQ(Parse(it_->PostJson("api/inside/list", body, true))["code"], "0");
  EXPECT_EQ(fake_->LoginCount(), 2);
  // A refusal is not repeated: one request per call.
  EXPECT_EQ(Requests("api/inside/list").size(), 3u);
}

TEST_F(InternalTransferTest, HttpStatusRowsSetTheEnvelopeAndOnly401And403WithTokenForceALogin) {
  // code is a JSON value because its type differs by row: the statuses with their own message give
  // text such as "500", the others the number -1. A 401 or 403 without a token belongs to the
  // second kind, as no login was at stake. An empty msg means that some text is expected but its
  // wording is not fixed.
  struct Case {
    int status;
    bool withToken;
    ordered_json code;
    std::string msg;
    bool relogin;
  } cases[] = {
      {500, true, "500", "服务错误！请稍等后，再测试！", false},
      {401, true, "401", "服务拒绝访问！请重新登录", true},
      {403, true, "403", "服务拒绝访问！请重新登录", true},
      {404, true, "404", "未能连接主服务器,查看网络连接！", false},
      {403, false, -1, "", false},
      {401, false, -1, "", false},
      {502, true, -1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.withToken ? " token" : ""));
    Start(ordered_json::object());
    log_->SetDebugLogEnabled(false);
    // This is login number one, so the count at the end of the row is 1 if the token was kept and
    // 2 if the fault made the client drop it.
    ASSERT_TRUE(it_->Login(it_->ServerUrl(), "lane1", password_));
    fake::PeerFault f;
    f.path = "api/weigh/list";
    f.status = c.status;
    // The fault hits one request. The second call below then gets a normal answer, and the login
    // count shows whether the status forced a new login.
    f.times = 1;
    fake_->AddFault(f);
    auto env = Parse(it_->PostJson("api/weigh/list", "{}", c.withToken));
    EXPECT_EQ(env["code"], c.code);
    EXPECT_EQ(env["_COMMON_CODE_"], std::to_string(c.status));
    if (!c.msg.empty())
      EXPECT_EQ(env["msg"], c.msg);
    else
      EXPECT_FALSE(env["msg"].get<std::string>().empty());
    it_->PostJson("api/weigh/list", "{}", true);
    EXPECT_EQ(fake_->LoginCount(), c.relogin ? 2 : 1);
    EXPECT_NE(Log("InternalTransfer_").find("报错"), std::string::npos);
  }
}

TEST_F(InternalTransferTest, RefusedConnectionGivesMinusOneAndTheFailureText) {
  it_->SetServer("http://127.0.0.1:1/", "lane1", password_, "30", false);
  auto env = Parse(it_->PostJson("api/weigh/list", "{}", true));
  // The code is a number while _COMMON_CODE_ is text, and callers that compare either must keep to
  // that type.
  EXPECT_EQ(env["code"], -1);
  EXPECT_EQ(env["_COMMON_CODE_"], "-1");
  EXPECT_FALSE(env["msg"].get<std::string>().empty());
  // Blank text counts as empty for the address and for the body, and each has its own message
  // instead of a connection failure.
  auto empty = Parse(it_->PostJson("  ", "{}", true));
  EXPECT_EQ(empty["msg"], "post请求地址 url不能为空");
  EXPECT_EQ(Parse(it_->PostJson("api/x", " ", true))["msg"], "请求参数为json字符串");
}

TEST_F(InternalTransferTest, NoLogEverHoldsThePasswordTheTokenOrTheClient) {
  ASSERT_TRUE(it_->Login(it_->ServerUrl(), "lane1", password_));
  const std::string token = it_->Token();
  fake_->RevokeTokens();
  // The revoked token makes this call fail, and a failed call writes its request body to the log.
  // The password is put in the body so that the log has something to hide.
  it_->PostJson("api/weigh/list", "{\"password\":\"" + password_ + "\"}", true);  // refused: logged
  // The wrong password contains the right one, so writing either of them would be found by the
  // search below.
  it_->Login(it_->ServerUrl(), "lane1", "wrong-" + password_);  // failed login: logged
  const std::string logs = AllLogs();
  // These two must be there before the absence checks mean anything; empty logs would pass those
  // without effort.
  ASSERT_NE(logs.find("内部转运 登录成功"), std::string::npos);
  ASSERT_NE(logs.find("内部转运 登录接口失败"), std::string::npos);
  EXPECT_EQ(logs.find(password_), std::string::npos);
  EXPECT_EQ(logs.find(token), std::string::npos);
  EXPECT_EQ(logs.find(client_), std::string::npos);
}

TEST(InternalTransferSettings, DefaultLoginPasswordComesFromTheSettingElseTheBuild) {
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  {
    UnitInternalTransfer it(SystemTime(), log, {}, tmp.path());
    // Without a setting, just the shape of the built-in password is checked: 32 lowercase
    // hexadecimal digits.
    EXPECT_EQ(it.LoginPassword().size(), 32u);
    EXPECT_EQ(it.LoginPassword().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(it.ServerUrl(), "http://127.0.0.1:22520/");
    EXPECT_EQ(it.LoginUser(), "Admin");
    EXPECT_EQ(it.TokenMinutes(), 30);
    EXPECT_TRUE(std::filesystem::is_directory(it.ExcelDir()));
  }
  std::filesystem::create_directories(tmp.path() / "bin");
  IniFile ini(tmp.path() / "bin" / "FormLayout.ini");
  ini.WriteString("UNITINTERNALTRANSFER", "DEFAULTLOGINPASSWORD", " 0123abcd ");
  // A second client is built because the setting has to be in the file when the object is
  // constructed. The spaces around the value are trimmed.
  UnitInternalTransfer it(SystemTime(), log, {}, tmp.path());
  EXPECT_EQ(it.LoginPassword(), "0123abcd");
}

}  // namespace
}  // namespace velmar::test
