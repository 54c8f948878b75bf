#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/Clock.h"
#include "common/Executor.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/HttpClient.h"
#include "kiosk/net/JsonPostConnection.h"

namespace velmar {

// What every client of a JSON POST back office offers its callers: the
// connection's calls and state under the names the record calls and the
// flows use. The own back office and the partner clients build on it and add
// their unit-wide state; the time source and the log outlive the client.
class JsonPostClient {
 public:
  JsonPostClient(JsonPostProfile profile, const TimeSource& time, LogUnit& log, PumpHook pump)
      : conn_(std::move(profile), time, log, std::move(pump)) {}

  // Stores the trimmed values and forgets the token; false when URL or user
  // is empty, else true or, with loginNow, the result of a kept login.
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 bool loginNow) {
    return conn_.SetServer(url, user, password, loginNow);
  }
  std::string ResolveUrl(std::string_view path) const { return conn_.ResolveUrl(path); }
  void PrepareRequest(HttpRequest& request, bool withToken) {
    conn_.PrepareRequest(request, withToken);
  }
  // The reply text, or the error envelope {"code","_COMMON_CODE_","msg"}.
  std::string PostJson(std::string_view urlOrPath, std::string_view body, bool withToken) {
    return conn_.PostJson(urlOrPath, body, withToken);
  }
  void PostJson(std::string_view urlOrPath, std::string_view body, bool withToken,
                std::string& reply) {
    reply = conn_.PostJson(urlOrPath, body, withToken);
  }
  std::string PostJsonSlow(std::string_view urlOrPath, std::string_view body, bool withToken) {
    return conn_.PostJsonSlow(urlOrPath, body, withToken);
  }
  // Logs in at the base URL + the profile's login path; with keep the
  // client, token and expiry are kept.
  bool Login(std::string_view url, std::string_view user, std::string_view password,
             bool keep = true) {
    return conn_.Login(url, user, password, keep);
  }

  const std::string& ServerUrl() const { return conn_.ServerUrl(); }
  const std::string& LoginUser() const { return conn_.LoginUser(); }
  const std::string& LoginPassword() const { return conn_.LoginPassword(); }
  const std::string& Client() const { return conn_.Client(); }
  const std::string& Token() const { return conn_.Token(); }
  JsonPostConnection::TimePoint TokenExpiry() const { return conn_.TokenExpiry(); }
  int TokenMinutes() const { return static_cast<int>(conn_.TokenLifetime().count()); }

  JsonPostConnection& Connection() { return conn_; }
  const JsonPostConnection& Connection() const { return conn_; }
  LogUnit& Log() const { return conn_.Log(); }
  const TimeSource& Time() const { return conn_.Time(); }

 protected:
  JsonPostConnection conn_;
};

}  // namespace velmar
