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

// How the phase-two system differs on the shared JSON POST connection.
JsonPostProfile Harlo2Profile();

// The login password digest the client starts with until the kiosk hands it
// the device record's login: the setting DEFAULTLOGINPASSWORD of the section
// [UNITHARLO2] in bin/FormLayout.ini below appDir, else the value given to
// the build.
std::string ReadHarlo2DefaultPassword(const std::filesystem::path& appDir);

// The kiosk's connection to the phase-two system: address, login, token and
// its lifetime, and the ticket folder of its tickets. One per kiosk; tests
// make their own. The time source and the log outlive the unit.
class UnitHarlo2 {
 public:
  // appDir empty: AppDir(); defaultPassword empty: ReadHarlo2DefaultPassword(appDir).
  UnitHarlo2(const TimeSource& time, LogUnit& log, PumpHook pump = {},
             std::filesystem::path appDir = {}, std::string defaultPassword = {});
  explicit UnitHarlo2(const UnitContext& ctx, std::filesystem::path appDir = {},
                      std::string defaultPassword = {})
      : UnitHarlo2(ctx.time, ctx.log, ctx.pump, std::move(appDir), std::move(defaultPassword)) {}

  // Stores the trimmed values, forgets the token and takes the token lifetime
  // from minutesText (30 when it is not a whole number); false when URL or
  // user is empty, else true or, with loginNow, the result of a kept login.
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 std::string_view minutesText, bool loginNow);
  std::string ResolveUrl(std::string_view path) const { return conn_.ResolveUrl(path); }
  void PrepareRequest(HttpRequest& request, bool withToken) {
    conn_.PrepareRequest(request, withToken);
  }
  std::string PostJson(std::string_view urlOrPath, std::string_view body, bool withToken) {
    return conn_.PostJson(urlOrPath, body, withToken);
  }
  bool Login(std::string_view url, std::string_view user, std::string_view password, bool keep) {
    return conn_.Login(url, user, password, keep);
  }

  const std::string& ServerUrl() const { return conn_.ServerUrl(); }
  const std::string& LoginUser() const { return conn_.LoginUser(); }
  const std::string& LoginPassword() const { return conn_.LoginPassword(); }
  const std::string& Token() const { return conn_.Token(); }
  JsonPostConnection::TimePoint TokenExpiry() const { return conn_.TokenExpiry(); }
  int TokenMinutes() const { return static_cast<int>(conn_.TokenLifetime().count()); }
  const std::filesystem::path& ExcelDir() const { return excelDir_; }

  JsonPostConnection& Connection() { return conn_; }
  LogUnit& Log() const { return conn_.Log(); }
  const TimeSource& Time() const { return conn_.Time(); }

 private:
  JsonPostConnection conn_;
  std::filesystem::path excelDir_;
};

}  // namespace velmar
