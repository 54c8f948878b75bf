#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/HttpClient.h"

namespace velmar {

// What one back office (own or partner) does differently on the shared JSON
// POST connection: its login, where the token comes from, how the token is
// sent, how long it lives, which reply forces a new login, and what is logged.
struct JsonPostProfile {
  std::string defaultServerUrl;
  std::string defaultUser = "Admin";

  // Login: path below the base URL, body keys, where the reply keeps things
  // (dotted paths; empty = not kept).
  std::string loginPath = "api/sys/login";
  std::string loginUserKey = "username";
  std::string loginPasswordKey = "password";
  std::string tokenPath = "data.token";
  std::string clientPath;
  std::string nickNamePath;

  // Header lines added with the token flag, each only when its value is not
  // empty: client lines first, then token lines, then fixed extra lines.
  std::vector<std::string> clientHeaderNames;
  std::vector<std::string> tokenHeaderNames = {"token"};
  std::vector<std::pair<std::string, std::string>> tokenExtraHeaders;

  // Token lifetime; SetServer with a minutes text replaces it (the fallback
  // when the text is not a whole number from 0 to kMaxTokenMinutes).
  std::chrono::minutes tokenLifetime{120};
  std::chrono::minutes tokenLifetimeFallback{30};
  // A reply "code" that ends the token on a call with the token flag.
  std::int64_t reloginCode = 403;

  // Failed requests: rows by HTTP status. A row with onlyWithToken applies
  // only when the request carried the token flag; expireToken ends the token.
  struct StatusRow {
    long status;
    bool onlyWithToken;
    bool expireToken;
    std::string msg;
  };
  std::vector<StatusRow> statusRows;
  bool envelopeCodeAsText = false;       // "code" of a status row written as a JSON string
  bool copyReplyCodeToEnvelope = false;  // a refused reply's "code" copied into the envelope

  // Logs of a reply whose "code" is not "0": body and envelope to the failure
  // log (else the error log), and to an always-written debug category when set.
  bool replyFailureToFailLog = true;
  std::string replyFailureCategory;
  // Failures without a usable reply: an always-written debug line
  // "报错" + message (+ body and reply when asked) when a category is set.
  std::string exceptionCategory;
  bool exceptionWithBodyAndReply = false;
  // Further keys (any case, at any depth) whose values never reach a log,
  // beside the passwords and tokens every profile masks.
  std::vector<std::string> maskedKeys;

  // Login log texts, each followed by what the Part's log line carries.
  std::string loginFailText = "登录接口失败";
  std::string loginKeptText = "登录成功 token失效时间";
  bool loginKeptTextWithReply = false;
  std::string loginCheckedText = "登录接口成功";
  std::string loginErrorText = "登录接口报错";

  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds slowConnectTimeout{10000};
  std::chrono::milliseconds slowReadTimeout{10000};
};

// How much of a reply that could not be used the error log keeps.
inline constexpr std::size_t kLoggedReplyBytes = 300;

// The longest token lifetime a setting may give: a year. A longer one is a
// typing error, and would overflow the clock's arithmetic.
inline constexpr std::int64_t kMaxTokenMinutes = 366 * 24 * 60;

// The JSON POST connection: base URL, login, token and its expiry, the reply
// envelope. One object per back office, owned by the kiosk; calls run on the
// caller's thread and run the pump hook while they wait. The time source and
// the log outlive the connection.
class JsonPostConnection {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  JsonPostConnection(JsonPostProfile profile, const TimeSource& time, LogUnit& log,
                     PumpHook pump = {});
  JsonPostConnection(JsonPostProfile, const TimeSource&&, LogUnit&, PumpHook = {}) = delete;

  // Stores the trimmed values and forgets the token; false when URL or user
  // is empty, else true or, with loginNow, the result of a kept login.
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 bool loginNow);
  // The same with a token lifetime in minutes (a text; the profile's fallback
  // when it is not a whole number from 0 to kMaxTokenMinutes).
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 std::string_view tokenMinutes, bool loginNow);

  std::string ResolveUrl(std::string_view path) const;

  // Browser identity and, with the token flag, a login when the token is
  // empty or expired, then the token header lines.
  void PrepareRequest(HttpRequest& request, bool withToken);

  // The reply text on "code" "0" or a refused reply, else the error envelope
  // {"code","_COMMON_CODE_","msg"}.
  std::string PostJson(std::string_view urlOrPath, std::string_view body, bool withToken);
  void PostJson(std::string_view urlOrPath, std::string_view body, bool withToken,
                std::string& reply);
  // The same with the slow time-outs (picture uploads).
  std::string PostJsonSlow(std::string_view urlOrPath, std::string_view body, bool withToken);

  bool Login(std::string_view url, std::string_view user, std::string_view password, bool keep);

  const JsonPostProfile& Profile() const { return profile_; }
  JsonPostProfile& MutableProfile() { return profile_; }
  const std::string& ServerUrl() const { return serverUrl_; }
  const std::string& LoginUser() const { return loginUser_; }
  const std::string& LoginPassword() const { return loginPassword_; }
  const std::string& Token() const { return token_; }
  const std::string& Client() const { return client_; }
  const std::string& NickName() const { return nickName_; }
  TimePoint TokenExpiry() const { return tokenExpiry_; }
  void SetTokenExpiry(TimePoint t) { tokenExpiry_ = t; }
  std::chrono::minutes TokenLifetime() const { return tokenLifetime_; }

  // How many calls so far ended without any answer of the site (no
  // connection, a time-out, a reply that could not be read): their envelope
  // carries the transport's own wording, which is for the log, not the driver.
  std::uint64_t Unanswered() const { return unanswered_; }

  const PumpHook& Pump() const { return pump_; }
  const TimeSource& Time() const { return time_; }
  TimePoint Now() const { return time_.Now(); }
  LogUnit& Log() const { return log_; }

 private:
  // login: the body and reply are a login's, whose name never reaches a log.
  std::string Post(std::string_view urlOrPath, std::string_view body, bool withToken,
                   std::chrono::milliseconds connectTimeout, std::chrono::milliseconds readTimeout,
                   bool login = false);
  void ExpireToken();
  // The error log's line for a reply that came but could not be used: its
  // status, content type, length and first bytes (secrets masked).
  std::string UnusableReplyLine(std::string_view url, const HttpReply& http,
                                std::string_view failure, bool login) const;

  JsonPostProfile profile_;
  const TimeSource& time_;
  LogUnit& log_;
  PumpHook pump_;
  std::string serverUrl_;
  std::string loginUser_;
  std::string loginPassword_;
  std::string token_;
  std::string client_;
  std::string nickName_;
  TimePoint tokenExpiry_{};
  std::chrono::minutes tokenLifetime_;
  std::uint64_t unanswered_ = 0;
};

}  // namespace velmar
