/*
 * Sends JSON by POST to a back office and keeps the login those calls need. Post is the centre:
 * PrepareRequest adds the headers and logs in first when a needed token is empty or expired, then
 * the reply is sorted into accepted, refused or unusable. The caller gets the back office's own
 * text for the first two and an error envelope for the last. Login itself goes through Post
 * without a token, which keeps the two from calling each other endlessly. A refusal or a status
 * row can expire the token, so a later call logs in again.
 */
#include "kiosk/net/JsonPostConnection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "common/Executor.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

// Replaces the first line of that name in place, so the order of the headers holds, or adds one at
// the end. The colon check keeps "Accept" from matching "Accept-Language: en"; the compare is
// case-sensitive.
void SetHeaderLine(HttpRequest& request, std::string_view name, std::string_view value) {
  std::string line = std::string(name) + ": " + std::string(value);
  for (auto& l : request.headerLines) {
    if (l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == ':') {
      l = line;
      return;
    }
  }
  request.headerLines.push_back(std::move(line));
}

bool EndsWithSlash(std::string_view s) { return !s.empty() && s.back() == '/'; }

// Text for a log: the profile's own keys masked beside every password and
// token; a login's texts hide the login name too.
std::string MaskForLog(const JsonPostProfile& profile, std::string_view text, bool login = false) {
  if (!login) return MaskSecrets(text, profile.maskedKeys);
  std::vector<std::string> keys = profile.maskedKeys;
  keys.push_back(profile.loginUserKey);
  return MaskSecrets(text, keys);
}

// What a reply that arrived whole says: accepted, or refused with the
// object that says why; neither when it is no JSON object.
struct ParsedReply {
  bool accepted = false;
  std::optional<ordered_json> refused;
};

// Only a refused object is carried back. An accepted one is dropped on return, so for a large
// reply it is also freed on the worker thread.
ParsedReply ReadParsedReply(const std::string& body, std::string& why) {
  ParsedReply r;
  auto object = ParseJsonObject(body, &why);
  if (!object) return r;
  r.accepted = ReplyAccepted(*object, MissingCode::Refusal);
  if (!r.accepted) r.refused = std::move(object);
  return r;
}

// A large reply (a day of records) takes a while to parse, and to free
// again: it is read on a worker thread while the pump keeps the caller's
// window running; a small one in line.
ParsedReply ParseReply(const std::string& body, std::string& why, const PumpHook& pump) {
  constexpr std::size_t kParsedInLine = 256 * 1024;
  if (body.size() > kParsedInLine) {
    BackgroundRunner runner(pump);
    auto parsed = runner.Run([&body, &why] { return ReadParsedReply(body, why); });
    if (parsed.ok()) return std::move(*parsed.value);
  }
  return ReadParsedReply(body, why);
}

}  // namespace

std::string JsonPostConnection::UnusableReplyLine(std::string_view url, const HttpReply& http,
                                                  std::string_view failure, bool login) const {
  // Masked before it is cut, so a secret that starts in the part kept is
  // masked whole; the part read covers any key that starts before the cut.
  constexpr std::size_t kMaskedBytes = 4096;
  const std::string head =
      MaskForLog(profile_, std::string_view(http.body).substr(0, kMaskedBytes), login);
  // The query after '?' stays out of the log; without a '?' find gives npos and substr keeps the
  // whole URL.
  return "回复无法使用: " + TextForLog(url.substr(0, url.find('?')), 200) + " 状态 " +
         std::to_string(http.status) + " 类型 " +
         (http.contentType.empty() ? std::string("(无)") : TextForLog(http.contentType, 100)) +
         " 长度 " + std::to_string(http.body.size()) + " 原因 " + TextForLog(failure, 200) +
         " 内容 " + TextForLog(head, kLoggedReplyBytes);
}

// The later members read profile_, because the parameter has been moved from; profile_ must
// therefore stay declared before them in the class.
JsonPostConnection::JsonPostConnection(JsonPostProfile profile, const TimeSource& time,
                                       LogUnit& log, PumpHook pump)
    : profile_(std::move(profile)),
      time_(time),
      log_(log),
      pump_(std::move(pump)),
      serverUrl_(profile_.defaultServerUrl),
      loginUser_(profile_.defaultUser),
      tokenLifetime_(profile_.tokenLifetime) {}

bool JsonPostConnection::SetServer(std::string_view url, std::string_view user,
                                   std::string_view password, bool loginNow) {
  serverUrl_ = TrimText(url);
  loginUser_ = TrimText(user);
  loginPassword_ = TrimText(password);
  // The old login goes before the checks, so even a call that returns false leaves no token of the
  // former server behind. An empty token makes the next request with token log in.
  token_.clear();
  client_.clear();
  nickName_.clear();
  tokenExpiry_ = TimePoint{};
  if (serverUrl_.empty() || loginUser_.empty()) return false;
  if (!loginNow) return true;
  return Login(serverUrl_, loginUser_, loginPassword_, true);
}

bool JsonPostConnection::SetServer(std::string_view url, std::string_view user,
                                   std::string_view password, std::string_view tokenMinutes,
                                   bool loginNow) {
  std::string t = TrimText(tokenMinutes);
  long long minutes = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), minutes);
  // from_chars must use up the whole text: "30" gives 30 minutes, while "30m", "+30" or an empty
  // text fall back to the profile's value. 0 is accepted.
  bool whole = !t.empty() && ec == std::errc() && p == t.data() + t.size();
  // A negative lifetime would log in before every call, a huge one keep a
  // token for ever: both are typing errors, read as no number.
  bool inRange = whole && minutes >= 0 && minutes <= kMaxTokenMinutes;
  // Set before the other SetServer runs, which may log in at once and derive the expiry from this
  // lifetime.
  tokenLifetime_ = inRange ? std::chrono::minutes(minutes) : profile_.tokenLifetimeFallback;
  return SetServer(url, user, password, loginNow);
}

std::string JsonPostConnection::ResolveUrl(std::string_view path) const {
  std::string p = TrimText(path);
  if (p.find("http:") != std::string::npos || p.find("https:") != std::string::npos) return p;
  if ((!p.empty() && p.front() == '/') || EndsWithSlash(serverUrl_)) return serverUrl_ + p;
  return serverUrl_ + "/" + p;
}

void JsonPostConnection::PrepareRequest(HttpRequest& request, bool withToken) {
  SetHeaderLine(request, "User-Agent", kBrowserUserAgent);
  SetHeaderLine(request, "Accept", kAcceptAll);
  if (!withToken) return;
  // A token is still good at the exact moment of expiry. Login posts with withToken false, so its
  // own PrepareRequest returns above and does not come back here.
  if (token_.empty() || Now() > tokenExpiry_) {
    // Whatever the login answers, the request goes out with the token there is.
    Login(serverUrl_, loginUser_, loginPassword_, true);
  }
  if (!client_.empty())
    for (const auto& name : profile_.clientHeaderNames)
      request.headerLines.push_back(name + ": " + client_);
  if (!token_.empty())
    for (const auto& name : profile_.tokenHeaderNames)
      request.headerLines.push_back(name + ": " + token_);
  // These go out even when no token could be had. They are appended like the client and token
  // lines, not replaced, so preparing one request twice would repeat them.
  for (const auto& [name, value] : profile_.tokenExtraHeaders)
    request.headerLines.push_back(name + ": " + value);
}

// Just the expiry moves; the token text stays and is sent again if the new login fails.
// PrepareRequest compares with >, so a time equal to Now() could still pass as valid, hence the
// minute in the past.
void JsonPostConnection::ExpireToken() { tokenExpiry_ = Now() - std::chrono::minutes(1); }

std::string JsonPostConnection::PostJson(std::string_view urlOrPath, std::string_view body,
                                         bool withToken) {
  return Post(urlOrPath, body, withToken, profile_.connectTimeout, profile_.readTimeout);
}

void JsonPostConnection::PostJson(std::string_view urlOrPath, std::string_view body, bool withToken,
                                  std::string& reply) {
  reply = PostJson(urlOrPath, body, withToken);
}

std::string JsonPostConnection::PostJsonSlow(std::string_view urlOrPath, std::string_view body,
                                             bool withToken) {
  return Post(urlOrPath, body, withToken, profile_.slowConnectTimeout, profile_.slowReadTimeout);
}

std::string JsonPostConnection::Post(std::string_view urlOrPath, std::string_view body,
                                     bool withToken, std::chrono::milliseconds connectTimeout,
                                     std::chrono::milliseconds readTimeout, bool login) {
  ordered_json envelope = {{"code", -1}, {"_COMMON_CODE_", ""}};
  if (TrimText(urlOrPath).empty()) {
    envelope["msg"] = "post请求地址 url不能为空";
    return JsonText(envelope);
  }
  if (TrimText(body).empty()) {
    envelope["msg"] = "请求参数为json字符串";
    return JsonText(envelope);
  }

  HttpRequest request;
  request.url = ResolveUrl(urlOrPath);
  request.body = std::string(body);
  request.connectTimeout = connectTimeout;
  request.readTimeout = readTimeout;
  request.headerLines = {"Content-Type: application/json; charset=UTF-8",
                         "Accept: " + std::string(kAcceptAll),
                         "User-Agent: " + std::string(kBrowserUserAgent), "Connection: keep-alive"};
  // Rewrites the Accept and User-Agent lines in place and may run a whole login POST, with its own
  // time-outs, before this request goes out.
  PrepareRequest(request, withToken);

  HttpReply http = HttpPost(request, pump_);
  LogUnit& log = Log();
  std::string failure = http.error;
  if (http.ok) {
    std::string why;
    const ParsedReply parsed = ParseReply(http.body, why, pump_);
    if (parsed.accepted) return std::move(http.body);
    if (const std::optional<ordered_json>& reply = parsed.refused) {
      // For a refused reply the envelope is filled for the logs alone; the caller receives the
      // back office's own body.
      if (profile_.copyReplyCodeToEnvelope) envelope["code"] = JsonAsText(*reply, "code");
      envelope["msg"] = JsonAsText(*reply, "msg");
      const std::string maskedBody = MaskForLog(profile_, body, login);
      const std::string envelopeText = JsonText(envelope);
      if (profile_.replyFailureToFailLog) {
        log.FailLog(maskedBody);
        log.FailLog(envelopeText);
      } else {
        log.ErrorLog(maskedBody);
        log.ErrorLog(envelopeText);
      }
      if (!profile_.replyFailureCategory.empty()) {
        log.DebugLogIf(maskedBody, profile_.replyFailureCategory, true);
        log.DebugLogIf(envelopeText, profile_.replyFailureCategory, true);
      }
      // This call is not repeated; the next one with a token logs in first.
      if (withToken && ReplyCodeNumber(*reply, MissingCode::Refusal) == profile_.reloginCode)
        ExpireToken();
      return std::move(http.body);
    }
    failure = why;
  }

  // A reply that came but cannot be used (an error page, a body that is no
  // JSON object, a cut reply): the log keeps what it was, so its cause can
  // be found from the log alone.
  if (http.status > 0) log.ErrorLog(UnusableReplyLine(request.url, http, failure, login));
  envelope["msg"] = failure;
  // The status is -1 when no reply came, and may be 200 when the body was no JSON object.
  envelope["_COMMON_CODE_"] = std::to_string(http.status);
  if (!profile_.exceptionCategory.empty()) {
    log.DebugLogIf("报错" + failure, profile_.exceptionCategory, true);
    if (profile_.exceptionWithBodyAndReply) {
      log.DebugLogIf(MaskForLog(profile_, body, login), profile_.exceptionCategory, true);
      log.DebugLogIf(MaskForLog(profile_, http.body, login), profile_.exceptionCategory, true);
    }
  }
  bool siteWords = false;
  // The first fitting row wins and supplies code and msg, while _COMMON_CODE_ keeps the HTTP
  // status. Rows marked onlyWithToken are passed over for calls without one, a login among them.
  for (const auto& row : profile_.statusRows) {
    if (row.status != http.status || (row.onlyWithToken && !withToken)) continue;
    siteWords = true;
    if (profile_.envelopeCodeAsText)
      envelope["code"] = std::to_string(row.status);
    else
      envelope["code"] = row.status;
    envelope["msg"] = row.msg;
    if (row.expireToken) ExpireToken();
    break;
  }
  // Counts failures no row explained, including those of a login; refused replies returned earlier
  // and do not count.
  if (!siteWords) ++unanswered_;
  if (pump_) pump_();
  return JsonText(envelope);
}

bool JsonPostConnection::Login(std::string_view url, std::string_view user,
                               std::string_view password, bool keep) {
  const std::string base = TrimText(url);
  const std::string name = TrimText(user);
  const std::string secret = TrimText(password);
  if (base.empty() || name.empty()) return false;

  ordered_json body = {{profile_.loginUserKey, name}, {profile_.loginPasswordKey, secret}};
  // url must hold "http:" or "https:"; otherwise ResolveUrl, called in Post, would put the stored
  // server URL in front of it.
  const std::string loginUrl = base + (EndsWithSlash(base) ? "" : "/") + profile_.loginPath;
  const std::string replyText =
      Post(loginUrl, JsonText(body), false, profile_.connectTimeout, profile_.readTimeout, true);
  LogUnit& log = Log();
  std::string why;
  // A failed Post comes back as its envelope, which is JSON too, so transport failures and
  // refusals are both judged by the code check below.
  auto reply = ParseJsonObject(replyText, &why);
  if (!reply) {
    log.ErrorLog(profile_.loginErrorText + why);
    return false;
  }
  const std::string replyForLog = MaskForLog(profile_, JsonText(*reply), true);
  // A missing code reads as 0; a kept login without a token that fits on a
  // header line is no login.
  std::string token = JsonAsText(JsonPath(*reply, profile_.tokenPath));
  std::string client;
  if (!profile_.clientPath.empty()) client = JsonAsText(JsonPath(*reply, profile_.clientPath));
  const bool usable = !token.empty() && !BreaksHeaderLine(token) && !BreaksHeaderLine(client);
  // With keep false a reply without a token can still pass: the call merely checks the credentials
  // and stores nothing from the reply. A failed kept login leaves the former token and client in
  // place.
  if (!ReplyAccepted(*reply, MissingCode::Zero) || (keep && !usable)) {
    log.FailLog(profile_.loginFailText + replyForLog);
    return false;
  }
  if (!keep) {
    log.SuccessLog(profile_.loginCheckedText + replyForLog);
    return true;
  }
  token_ = std::move(token);
  if (!profile_.clientPath.empty()) client_ = std::move(client);
  if (!profile_.nickNamePath.empty())
    nickName_ = JsonAsText(JsonPath(*reply, profile_.nickNamePath));
  // Counted from the moment the reply was read: with 30 minutes, a login at 10:00:00 holds through
  // 10:30:00, and the next request with token after that logs in again.
  tokenExpiry_ = Now() + tokenLifetime_;
  std::string line = profile_.loginKeptText + FormatLogStamp(tokenExpiry_);
  if (profile_.loginKeptTextWithReply) line += replyForLog;
  log.SuccessLog(line);
  return true;
}

}  // namespace velmar
