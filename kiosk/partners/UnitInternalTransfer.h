#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/UnitContext.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/HttpClient.h"
#include "kiosk/net/JsonPostConnection.h"

namespace velmar {

// How the internal-transfer system differs on the shared connection.
JsonPostProfile InternalTransferProfile();

// The login password (as sent: an MD5 digest) the kiosk starts with until the
// main form hands over the device record's login: the setting
// [UNITINTERNALTRANSFER] DEFAULTLOGINPASSWORD of bin/FormLayout.ini below
// appDir, else the value given to the build.
std::string ReadDefaultInternalTransferPassword(const std::filesystem::path& appDir);

// The kiosk's connection to the internal-transfer system: address, login,
// client identity and token, and the folder of its tickets. One per kiosk;
// tests make their own. The time source and the log outlive the unit.
class UnitInternalTransfer {
 public:
  // appDir empty: AppDir(); defaultLoginPassword empty:
  // ReadDefaultInternalTransferPassword(appDir).
  UnitInternalTransfer(const TimeSource& time, LogUnit& log, PumpHook pump = {},
                       std::filesystem::path appDir = {}, std::string defaultLoginPassword = {});
  explicit UnitInternalTransfer(const UnitContext& ctx, std::filesystem::path appDir = {},
                                std::string defaultLoginPassword = {})
      : UnitInternalTransfer(ctx.time, ctx.log, ctx.pump, std::move(appDir),
                             std::move(defaultLoginPassword)) {}

  // Stores the trimmed values and forgets client and token; tokenMinutes is
  // the token lifetime (30 when it is not a whole number). False when URL or
  // user is empty; with loginNow the result of the login.
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 std::string_view tokenMinutes, bool loginNow);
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
  // Logs in at base URL + "sso/login" and keeps client, token and expiry.
  bool Login(std::string_view url, std::string_view user, std::string_view password) {
    return conn_.Login(url, user, password, true);
  }

  const std::string& ServerUrl() const { return conn_.ServerUrl(); }
  const std::string& LoginUser() const { return conn_.LoginUser(); }
  const std::string& LoginPassword() const { return conn_.LoginPassword(); }
  const std::string& Client() const { return conn_.Client(); }
  const std::string& Token() const { return conn_.Token(); }
  JsonPostConnection::TimePoint TokenExpiry() const { return conn_.TokenExpiry(); }
  int TokenMinutes() const { return static_cast<int>(conn_.TokenLifetime().count()); }
  const std::filesystem::path& ExcelDir() const { return excelDir_; }

  JsonPostConnection& Connection() { return conn_; }
  const JsonPostConnection& Connection() const { return conn_; }
  LogUnit& Log() const { return conn_.Log(); }
  const TimeSource& Time() const { return conn_.Time(); }

 private:
  JsonPostConnection conn_;
  std::filesystem::path excelDir_;
};

}  // namespace velmar
