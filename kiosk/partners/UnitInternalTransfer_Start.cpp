/*
 * Supplies what a partner connection needs at start: a profile filled with shared settings, a
 * password looked up in an ini file, and a folder for workbooks. The functions keep no state
 * between calls and do not depend on each other's order.
 */
#include "kiosk/partners/UnitInternalTransfer_Start.h"

#include <system_error>

#include "common/IniFile.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

JsonPostProfile PartnerProfileBase() {
  JsonPostProfile p;
  p.defaultUser = "Admin";
  p.loginPasswordKey = "password";
  // The systems read either spelling, so both go out.
  p.tokenHeaderNames = {"Token", "token"};
  p.tokenLifetime = std::chrono::minutes(30);
  p.tokenLifetimeFallback = std::chrono::minutes(30);
  p.statusRows = {{500, false, false, "服务错误！请稍等后，再测试！"},
                  {401, true, true, "服务拒绝访问！请重新登录"},
                  {403, true, true, "服务拒绝访问！请重新登录"},
                  {404, false, false, "未能连接主服务器,查看网络连接！"}};
  p.envelopeCodeAsText = true;
  p.copyReplyCodeToEnvelope = true;
  p.replyFailureToFailLog = false;  // refused replies go to the error log
  return p;
}

std::string ReadStartPassword(const std::filesystem::path& appDir, const char* section,
                              std::string_view fallback) {
  IniFile store(appDir / "bin" / "FormLayout.ini");
  // Trimmed before the test, so a value of blanks only counts as missing and gives the fallback.
  std::string value = TrimText(store.ReadString(section, "DEFAULTLOGINPASSWORD", ""));
  return value.empty() ? std::string(fallback) : value;
}

std::filesystem::path MakeExcelDir(const std::filesystem::path& appDir) {
  std::filesystem::path dir = appDir / "Excel";
  std::error_code ec;
  // With ec passed in, a folder that cannot be made raises no file system exception, and the path
  // is returned all the same.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace velmar
