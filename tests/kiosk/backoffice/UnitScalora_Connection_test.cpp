/*
 * Checks how the back-office connection turns calls into HTTP requests, and replies into tokens,
 * envelopes and log entries. Tests on a RawHttpServer compare raw request bytes, where header
 * order and spelling count; those on the BackofficeTest fixture drive a fake back office through
 * fault rules and a settable clock. PostJson with the token flag logs in first when no valid token
 * is held, so request and login counts show which path was taken. Failures come back as a JSON
 * envelope of code, _COMMON_CODE_ and msg.
 */
#include <gtest/gtest.h>

#include "kiosk/net/HttpClient.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/kiosk/net/RawHttpServer.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

// Splits a request head into its lines, without the blank line. The last line's break is the start
// of the \r\n\r\n, so e equals end there and p moves past end, which stops the loop. raw must
// contain that blank line.
std::vector<std::string> HeadLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t end = raw.find("\r\n\r\n");
  size_t p = 0;
  while (p < end) {
    size_t e = raw.find("\r\n", p);
    lines.push_back(raw.substr(p, e - p));
    p = e + 2;
  }
  return lines;
}

std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

ordered_json Parse(const std::string& s) { return ordered_json::parse(s); }

TEST(ConnectionWire, OwnBackOfficeRequestCarriesExactlyTheBrowserLinesAndTheToken) {
  RawHttpServer peer(JsonAnswer(R"({"code":0,"data":{"token":"T-1","user":{"nickName":"n"}}})"));
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  UnitScalora bo(SystemTime(), log, {}, tmp.path());
  // The final false stores the server without logging in, so PostJson does the login and the peer
  // sees it as the first of two requests.
  bo.SetServer(peer.Url(), "Admin", "pw", false);
  std::string reply = bo.PostJson("api/sys/printTime", "{}", true);
  EXPECT_EQ(Parse(reply)["code"], 0);

  auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(BodyOf(reqs[0]), R"({"username":"Admin","password":"pw"})");
  auto lines = HeadLines(reqs[1]);
  const std::string port = peer.Url().substr(17, peer.Url().size() - 18);
  std::vector<std::string> want = {
      "POST /api/sys/printTime HTTP/1.1", "Host: 127.0.0.1:" + port,
      "Content-Type: application/json; charset=UTF-8", "Accept: application/json, text/html, */*",
      // One header line, split only to fit the page.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/68.0.3440.106 Safari/537.36",
      "Connection: keep-alive", "token: T-1", "Sec-Fetch-Dest: empty", "Sec-Fetch-Mode: cors",
      "Sec-Fetch-Site: same-origin", "Content-Length: 2"};
  // Vector equality also fixes the order and number of lines, so an extra header or a swapped pair
  // fails here.
  EXPECT_EQ(lines, want);
  EXPECT_EQ(BodyOf(reqs[1]), "{}");
  // The login itself carries no token lines.
  for (auto& l : HeadLines(reqs[0])) {
    EXPECT_NE(l.rfind("token", 0), 0u) << l;
    EXPECT_NE(l.rfind("Sec-Fetch", 0), 0u) << l;
  }
}

// A reply that cannot be used leaves its status, content type, length and
// first bytes in the error log (secrets masked, a long body cut), where
// "reply is not JSON" alone said nothing of the cause.
TEST(ConnectionWire, UnusableReplyIsLoggedWithStatusTypeAndFirstBytes) {
  // Takes the length apart from the body, so a row can announce more than it sends: the cut reply
  // sends 43 bytes and announces 200.
  auto answer = [](const std::string& status, const std::string& type, const std::string& body,
                   size_t length) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n" + body;
  };
  const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  // These bytes are not valid UTF-8, and the log must show them as \xHH text, hence the doubled
  // backslashes in the row below.
  const std::string gbk = "\xB7\xFE\xCE\xF1\xC6\xF7\xB4\xED\xCE\xF3";  // 服务器错误 in GBK
  const std::string cut = R"({"code":0,"data":{"token":"tk-secret","id":)";
  // Has to be longer than kLoggedReplyBytes. The log must hold that many x before the dots, and a
  // run of one more is a failure.
  const std::string x(5000, 'x');
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> logged;
    std::string hidden;
  };
  const Case cases[] = {
      {"html page with 200",
       answer("200 OK", "text/html", page, page.size()),
       {"状态 200", "类型 text/html", "长度 " + std::to_string(page.size()), page},
       ""},
      {"gbk text",
       answer("200 OK", "text/plain; charset=GBK", gbk, gbk.size()),
       {"类型 text/plain; charset=GBK", "\\xB7\\xFE\\xCE\\xF1"},
       ""},
      {"cut reply",
       answer("200 OK", "application/json", cut, 200),
       {"状态 200", "类型 application/json", R"({"code":0,"data":{"token":"***","id":)"},
       "tk-secret"},
      {"long error page",
       answer("502 Bad Gateway", "text/html", x, x.size()),
       {"状态 502", "长度 5000", std::string(kLoggedReplyBytes, 'x') + "..."},
       std::string(kLoggedReplyBytes + 1, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer peer(c.answer);
    TempDir tmp;
    LogUnit log(tmp.path() / "Log");
    UnitScalora bo(SystemTime(), log, {}, tmp.path());
    bo.SetServer(peer.Url(), "Admin", "pw", false);
    // The code is -1 for all four rows, whether the HTTP status was 200 or 502, so it cannot tell
    // the causes apart.
    EXPECT_EQ(Parse(bo.PostJson("api/sys/x", R"({"k":1})", false))["code"], -1);
    const std::string errors = LogText(tmp.path() / "Log", "ErrorLog_");
    for (const auto& want : c.logged) EXPECT_NE(errors.find(want), std::string::npos) << want;
    if (!c.hidden.empty()) {
      EXPECT_EQ(errors.find(c.hidden), std::string::npos) << errors;
    }
  }
}

TEST(ConnectionWire, PartnerProfileSendsItsLoginBodyAndDuplicateIdentityLines) {
  RawHttpServer peer(JsonAnswer(R"({"code":"0","result":{"Client":"C-9","Token":"T-9"}})"));
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  // Here the login path, user key and reply paths differ from the back office's own. Dotted paths
  // such as result.Token step into nested objects.
  JsonPostProfile p;
  p.loginPath = "sso/login";
  p.loginUserKey = "userNo";
  p.tokenPath = "result.Token";
  p.clientPath = "result.Client";
  // Each name gets its own header line with the same value, in list order. The names differ only
  // in case, so a header store that ignores case could merge them.
  p.clientHeaderNames = {"Client", "client"};
  p.tokenHeaderNames = {"Token", "token"};
  p.reloginCode = 2;
  JsonPostConnection conn(p, SystemTime(), log);
  // Drops the URL's trailing slash; the login must still go to /sso/login. The text 45 is the
  // token lifetime in minutes.
  conn.SetServer(peer.Url().substr(0, peer.Url().size() - 1), "U1", "P1", "45", false);
  EXPECT_EQ(conn.TokenLifetime(), 45min);
  conn.PostJson("api/weigh/list", R"({"a":1})", true);

  auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(HeadLines(reqs[0])[0], "POST /sso/login HTTP/1.1");
  EXPECT_EQ(BodyOf(reqs[0]), R"({"userNo":"U1","password":"P1"})");
  auto lines = HeadLines(reqs[1]);
  // Gives a line's index, or lines.size() if it is not there. The strict comparisons below end
  // with an index under lines.size(), which proves that all four lines are present as well as in
  // order.
  auto at = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) - lines.begin();
  };
  EXPECT_EQ(lines[0], "POST /api/weigh/list HTTP/1.1");
  EXPECT_LT(at("Client: C-9"), at("client: C-9"));
  EXPECT_LT(at("client: C-9"), at("Token: T-9"));
  EXPECT_LT(at("Token: T-9"), at("token: T-9"));
  EXPECT_LT(at("token: T-9"), static_cast<long>(lines.size()));
  for (auto& l : lines) EXPECT_NE(l.rfind("Sec-Fetch", 0), 0u) << l;

  // A lifetime that is not a whole number falls back to 30 minutes.
  conn.SetServer(peer.Url(), "U1", "P1", "abc", false);
  EXPECT_EQ(conn.TokenLifetime(), 30min);
  EXPECT_TRUE(conn.Token().empty());
}

TEST(ConnectionWire, RedirectIsNotFollowedAndReportsItsStatus) {
  RawHttpServer peer(
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n");
  HttpRequest rq;
  rq.url = peer.Url("a");
  HttpReply r = HttpPost(rq);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 302);
  // A complete but unsuccessful answer gives its status line as the error and keeps the server's
  // number; a transport failure gives -1 instead, as with the silent peer.
  EXPECT_EQ(r.error, "HTTP/1.1 302 Found");
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST(ConnectionWire, OversizedReplyIsCutOffAsAFailure) {
  RawHttpServer peer(JsonAnswer("\"" + std::string(300000, 'x') + "\""));
  HttpRequest rq;
  rq.url = peer.Url("a");
  // With its two quotes the JSON text is 300002 bytes, three times this limit. The part kept must
  // stay within the limit although the call fails.
  rq.maxReplyBytes = 100000;
  HttpReply r = HttpPost(rq);
  EXPECT_FALSE(r.ok);
  EXPECT_LE(r.body.size(), 100000u);
  EXPECT_NE(r.error.find("larger"), std::string::npos);
}

TEST(ConnectionWire, SilentPeerEndsAtTheReadTimeoutWhilePumping) {
  RawHttpServer peer("", RawHttpServer::Mode::Silent);
  HttpRequest rq;
  rq.url = peer.Url("a");
  rq.readTimeout = 200ms;
  int pumps = 0;
  // The callback runs while the call waits. More than 3 runs leave at least two for the 200 ms
  // wait, after taking off one before and one after.
  HttpReply r = HttpPost(rq, [&] { ++pumps; });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.error, "Read timed out.");
  EXPECT_GT(pumps, 3);  // before, while waiting, after
}

TEST(ConnectionWire, UrlEncodingKeepsAsciiAndEscapesBlanksAndNonAscii) {
  // 京 is E4 BA AC in UTF-8. Each byte is escaped, and the final A is the plain letter after it.
  EXPECT_EQ(EncodeUrl("http://h:1/api/sys/a b?x=京A"), "http://h:1/api/sys/a%20b?x=%E4%BA%ACA");
  // An escape already in the URL passes through; escaping its percent sign again would give %2541.
  EXPECT_EQ(EncodeUrl("http://h/p?q=1&r=%41"), "http://h/p?q=1&r=%41");
}

TEST(ConnectionUrl, ResolveJoinsBaseAndPathWithOneSlashUnlessOneIsThere) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  } cases[] = {
      {"http://h:1", "api/sys/login", "http://h:1/api/sys/login"},
      {"http://h:1/", "api/sys/login", "http://h:1/api/sys/login"},
      {"http://h:1", "/api/sys/login", "http://h:1/api/sys/login"},
      {"http://h:1/", "/api/sys/login", "http://h:1//api/sys/login"},
      {"http://h:1/", "  api/x  ", "http://h:1/api/x"},
      {"http://h:1/", "http://other:2/p", "http://other:2/p"},
      {"http://h:1/", "see https://x/y", "see https://x/y"},
  };
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  for (const auto& c : cases) {
    JsonPostConnection conn(BackofficeProfile(), SystemTime(), log);
    conn.SetServer(c.base, "u", "", false);
    EXPECT_EQ(conn.ResolveUrl(c.path), c.want) << c.base << " + " << c.path;
  }
}

using ConnectionTest = BackofficeTest;

// Blank input is turned away before any request, the login included: the token flag is set and no
// token is held, yet the journal stays empty.
TEST_F(ConnectionTest, EmptyUrlOrBodyGivesTheEnvelopeWithoutARequest) {
  auto a = Parse(bo_->PostJson("  ", "{}", true));
  EXPECT_EQ(a, Parse(R"({"code":-1,"_COMMON_CODE_":"","msg":"post请求地址 url不能为空"})"));
  auto b = Parse(bo_->PostJson("api/sys/printTime", " ", true));
  EXPECT_EQ(b, Parse(R"({"code":-1,"_COMMON_CODE_":"","msg":"请求参数为json字符串"})"));
  EXPECT_TRUE(fake_->Journal().empty());
}

// In these rows _COMMON_CODE_ is the HTTP status as text, or "-1" when none arrived. The numeric
// code repeats it only for 500, 404 and a 401 on a call with the token; the rest give -1, so a 502
// reads as -1 and "502".
TEST_F(ConnectionTest, FailedRequestsBecomeTheEnvelopeRowOfTheirStatus) {
  struct Case {
    const char* name;
    fake::FaultRule fault;
    bool withToken;
    ordered_json code;
    std::string common;
    std::string msg;  // empty: the transport's own text
    bool expires;
  };
  auto status = [](int s) {
    fake::FaultRule f;
    f.path = "api/sys/x";
    f.status = s;
    return f;
  };
  fake::FaultRule html;
  html.path = "api/sys/x";
  html.html = true;
  fake::FaultRule array;
  array.path = "api/sys/x";
  array.body = "[1,2]";
  fake::FaultRule drop;
  drop.path = "api/sys/x";
  drop.drop = true;
  fake::FaultRule slow;
  slow.path = "api/sys/x";
  slow.delayMs = 1500;
  // With code 0 the reply would count as a success, so the failure must come from the wait: 1500
  // ms against the 300 ms set below.
  slow.code = 0;
  const Case cases[] = {
      {"500", status(500), true, 500, "500", "服务错误！请稍等后，再测试！", false},
      {"404", status(404), false, 404, "404", "未能连接主服务器,查看网络连接！", false},
      {"401 token", status(401), true, 401, "401", "未能连接主服务器,查看网络连接！", true},
      {"401 no token", status(401), false, -1, "401", "", false},
      {"502", status(502), true, -1, "502", "", false},
      {"html 200", html, true, -1, "200", "", false},
      {"array 200", array, true, -1, "200", "", false},
      {"dropped", drop, true, -1, "-1", "", false},
      {"too slow", slow, true, -1, "-1", "Read timed out.", false},
  };
  // The rows need a valid token to start with; otherwise a flagged call would log in first, and
  // the expiry check would have nothing to compare.
  ASSERT_TRUE(bo_->Login(fake_->BaseUrl(), "Admin", password_, true));
  // Only the slow reply waits for a short time-out; the others keep the
  // default, so a slow build never times them out.
  const auto readTimeout = bo_->Connection().Profile().readTimeout;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bo_->Connection().MutableProfile().readTimeout = c.fault.delayMs > 0 ? 300ms : readTimeout;
    // The rules share one path, so the previous row's rule has to go first.
    fake_->ClearFaults();
    fake_->AddFault(c.fault);
    // Nine rows move the clock nine seconds, far less than a token's two hours, so only the call
    // itself can make the token expire.
    time_.Advance(1s);
    auto env = Parse(bo_->PostJson("api/sys/x", R"({"k":1})", c.withToken));
    EXPECT_EQ(env["code"], c.code);
    EXPECT_EQ(env["_COMMON_CODE_"], c.common);
    ASSERT_TRUE(env["msg"].is_string());
    if (!c.msg.empty()) {
      EXPECT_EQ(env["msg"], c.msg);
    } else {
      EXPECT_FALSE(env["msg"].get<std::string>().empty());
    }
    EXPECT_EQ(bo_->Connection().TokenExpiry() < time_.Now(), c.expires);
    if (c.expires) {
      // The next row expects an expiry that has not passed, so the token has to be renewed here.
      ASSERT_TRUE(bo_->Login(fake_->BaseUrl(), "Admin", password_, true));
    }
  }
}

TEST_F(ConnectionTest, RefusedConnectionGivesMinusOneEverywhere) {
  fake_->Stop();
  // Without the token flag no login is tried, so the envelope belongs to this one request.
  auto env = Parse(bo_->PostJson("api/sys/printTime", "{}", false));
  EXPECT_EQ(env["code"], -1);
  EXPECT_EQ(env["_COMMON_CODE_"], "-1");
  EXPECT_FALSE(env["msg"].get<std::string>().empty());
}

TEST_F(ConnectionTest, RepliesAreGivenBackAsTheyCameAndRefusalsAreLoggedMasked) {
  const std::string ok = R"({"code":"0","data":{}})";
  fake::FaultRule f;
  f.path = "api/sys/a";
  f.body = ok;
  fake_->AddFault(f);
  EXPECT_EQ(bo_->PostJson("api/sys/a", "{}", true), ok);

  const std::string refused = R"({"code":500,"msg":"不行","token":"tk-secret"})";
  f.path = "api/sys/b";
  f.body = refused;
  fake_->AddFault(f);
  const std::string body = R"({"password":"pw-secret","codes":["QUJD"]})";
  // The caller gets the refusal untouched. Only the log is reshaped: the password is masked, the
  // entry QUJD becomes its length 4, and the reply is written as an envelope with code -1 and the
  // server's msg.
  EXPECT_EQ(bo_->PostJson("api/sys/b", body, true), refused);
  const std::string fail = Log("FailLog_");
  EXPECT_NE(fail.find(R"({"password":"***","codes":[4]})"), std::string::npos) << fail;
  EXPECT_NE(fail.find(R"({"code":-1,"_COMMON_CODE_":"","msg":"不行"})"), std::string::npos) << fail;
  EXPECT_EQ(fail.find("pw-secret"), std::string::npos);
}

TEST_F(ConnectionTest, TokenIsFetchedLazilyKeptTwoHoursAndRenewedAfterExpiryOrRefusal) {
  EXPECT_EQ(fake_->LoginCount(), 0);  // SetServer without login-now
  EXPECT_EQ(JsonAsText(Parse(bo_->PostJson("api/sys/printTime", "{}", true)), "code"), "0");
  EXPECT_EQ(fake_->LoginCount(), 1);
  const std::string token = bo_->Connection().Token();
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(bo_->Connection().NickName(), "过磅员");
  EXPECT_EQ(bo_->Connection().TokenExpiry(), time_.Now() + 2h);
  auto sent = LastRequest("/api/sys/printTime")["headers"];
  // The journal keeps headers as [name, value] pairs, so both are matched together.
  EXPECT_NE(std::find(sent.begin(), sent.end(), ordered_json::array({"token", token})), sent.end());

  time_.Advance(2h);  // not yet later than the expiry
  bo_->PostJson("api/sys/printTime", "{}", true);
  EXPECT_EQ(fake_->LoginCount(), 1);
  // Only a time later than the expiry renews the token: at exactly 2 h the old one is still used,
  // one second later a second login comes first.
  time_.Advance(1s);
  bo_->PostJson("api/sys/printTime", "{}", true);
  EXPECT_EQ(fake_->LoginCount(), 2);

  // The back office forgets the token: the refused call is not repeated, the next logs in.
  fake_->RevokeTokens();
  auto refused = Parse(bo_->PostJson("api/sys/printTime", "{}", true));
  EXPECT_EQ(refused["code"], 403);
  EXPECT_EQ(fake_->LoginCount(), 2);
  EXPECT_EQ(Parse(bo_->PostJson("api/sys/printTime", "{}", true))["code"], 0);
  EXPECT_EQ(fake_->LoginCount(), 3);

  // A call without the token flag never logs in.
  bo_->SetServer(fake_->BaseUrl(), "Admin", password_, false);
  EXPECT_TRUE(bo_->Connection().Token().empty());
  bo_->PostJson("api/sys/printTime", "{}", false);
  EXPECT_EQ(fake_->LoginCount(), 3);
  EXPECT_NE(Log("SuccessLog_").find("登录成功 token失效时间"), std::string::npos);
}

TEST_F(ConnectionTest, FailedLoginSendsTheRequestWithoutTokenAndKeepsTheOldToken) {
  bo_->SetServer(fake_->BaseUrl(), "Admin", "wrong", false);
  // The login fails, yet the request still goes out, and the 403 answers a call that carried no
  // token header.
  auto reply = Parse(bo_->PostJson("api/sys/printTime", "{}", true));
  EXPECT_EQ(JsonAsText(reply, "code"), "403");
  const auto sent = LastRequest("/api/sys/printTime");
  for (auto& h : sent["headers"]) EXPECT_NE(h[0], "token");
  EXPECT_NE(Log("FailLog_").find("登录接口失败"), std::string::npos);
  EXPECT_EQ(Log("FailLog_").find("wrong"), std::string::npos);

  ASSERT_TRUE(bo_->Login(fake_->BaseUrl(), "Admin", password_, true));
  const std::string token = bo_->Connection().Token();
  // A failed Login leaves the held token in place, unlike a SetServer with a failed login, which
  // ends with none.
  EXPECT_FALSE(bo_->Login(fake_->BaseUrl(), "Admin", "wrong", true));
  EXPECT_EQ(bo_->Connection().Token(), token);
}

TEST_F(ConnectionTest, LoginRepliesWithoutAUsableTokenOrWithACodeOtherThanZeroAreFailures) {
  struct Case {
    const char* reply;
    // True stores the token for later calls; false only checks the login and leaves the held token
    // alone.
    bool keep;
    bool ok;
    const char* log;
  } cases[] = {
      // A missing code reads as 0.
      {R"({"data":{"token":"abc"}})", true, true, "SuccessLog_"},
      {R"({"code":0,"data":{}})", true, false, "FailLog_"},
      // A token that would break its header line apart is no token.
      {R"({"code":0,"data":{"token":"T
X-Evil: 1"}})",
       true, false, "FailLog_"},
      {R"({"code":0,"data":{"token":"T
X"}})",
       true, false, "FailLog_"},
      // A code that is no number is a refusal, not a 0.
      {R"({"code":"abc","data":{"token":"t-abc"}})", true, false, "FailLog_"},
      {R"({"code":"X1","data":{"token":"t-x1"}})", true, false, "FailLog_"},
      {R"({"code":0.0,"data":{"token":"t-00"}})", true, true, "SuccessLog_"},
      {R"({"code":"0","data":{"token":"tk-1"}})", true, true, "SuccessLog_"},
      {R"({"code":0,"data":{"token":"tk-2"}})", false, true, "SuccessLog_"},
      {R"({"code":"1","msg":"no"})", true, false, "FailLog_"},
      // Not JSON: the envelope of the failed request is what the login reads.
      {"<html>login</html>", true, false, "FailLog_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fake::FaultRule f;
    f.path = "api/sys/login";
    f.body = c.reply;
    f.times = 1;
    fake_->AddFault(f);
    const std::string before = bo_->Connection().Token();
    const std::string logBefore = Log(c.log);
    EXPECT_EQ(bo_->Login(fake_->BaseUrl(), "Admin", password_, c.keep), c.ok);
    EXPECT_GT(Log(c.log).size(), logBefore.size());
    if (!(c.ok && c.keep)) {
      EXPECT_EQ(bo_->Connection().Token(), before);
    }
  }
  // The rows store abc, then t-00, then tk-1. tk-2 came from a login that does not keep its token,
  // and the rows after it fail.
  EXPECT_EQ(bo_->Connection().Token(), "tk-1");
  // The checking login logs its reply, with the token masked.
  EXPECT_EQ(Log("SuccessLog_").find("tk-2"), std::string::npos);
  EXPECT_NE(Log("SuccessLog_").find("登录接口成功"), std::string::npos);
  // No log holds the login name, whatever the reply was.
  EXPECT_EQ(Log("").find("Admin"), std::string::npos);
}

TEST_F(ConnectionTest, SetServerStoresTrimmedValuesAndLogsInOnlyWhenAsked) {
  // A blank URL or user ends the call before any login, so the count stays 0, but the trimmed URL
  // is stored all the same.
  EXPECT_FALSE(bo_->SetServer("  ", "Admin", password_, true));
  EXPECT_EQ(bo_->Connection().ServerUrl(), "");
  EXPECT_FALSE(bo_->SetServer(fake_->BaseUrl(), " ", password_, true));
  EXPECT_EQ(fake_->LoginCount(), 0);
  EXPECT_TRUE(bo_->SetServer(" " + fake_->BaseUrl() + " ", " Admin ", " " + password_ + " ", true));
  EXPECT_EQ(bo_->Connection().ServerUrl(), fake_->BaseUrl());
  EXPECT_EQ(fake_->LoginCount(), 1);
  EXPECT_FALSE(bo_->SetServer(fake_->BaseUrl(), "Admin", "wrong", true));
  // The token from the successful login above is gone: setting the server drops it, and the failed
  // login brings no new one.
  EXPECT_TRUE(bo_->Connection().Token().empty());
}

TEST_F(ConnectionTest, PumpRunsBeforeDuringAndAfterEachRequest) {
  fake::FaultRule f;
  f.path = "api/sys/slow";
  f.delayMs = 200;
  f.code = 0;
  fake_->AddFault(f);
  bo_->PostJson("api/sys/slow", "{}", false);
  // No login is involved, so the runs belong to one request. Five or more cannot come from one run
  // before and one after alone.
  EXPECT_GT(pumps_, 4);
}

TEST_F(ConnectionTest, LargeValidReplyComesBackWhole) {
  // 3 << 20 is 3145728 letters. The JSON around them adds 20 characters, so the default reply
  // limit must let 3145748 bytes through.
  ordered_json big = {{"code", 0}, {"data", std::string(3 << 20, 'a')}};
  fake::FaultRule f;
  f.path = "api/sys/big";
  f.body = big.dump();
  fake_->AddFault(f);
  EXPECT_EQ(bo_->PostJson("api/sys/big", "{}", false).size(), big.dump().size());
}

}  // namespace
}  // namespace velmar::test
