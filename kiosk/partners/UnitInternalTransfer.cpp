#include "kiosk/partners/UnitInternalTransfer.h"

#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "kiosk/backoffice/UnitScalora_Json.h"

namespace velmar {

JsonPostProfile InternalTransferProfile() {
  JsonPostProfile p;
  p.defaultServerUrl = "http://127.0.0.1:22520/";
  p.defaultUser = "Admin";
  p.loginPath = "sso/login";
  p.loginUserKey = "userNo";
  p.loginPasswordKey = "password";
  p.tokenPath = "result.Token";
  p.clientPath = "result.Client";
  p.clientHeaderNames = {"Client", "client"};
  p.tokenHeaderNames = {"Token", "token"};
  p.tokenLifetime = std::chrono::minutes(30);
  p.tokenLifetimeFallback = std::chrono::minutes(30);
  p.reloginCode = "2";
  p.statusRows = {{500, false, false, "服务错误！请稍等后，再测试！"},
                  {401, true, true, "服务拒绝访问！请重新登录"},
                  {403, true, true, "服务拒绝访问！请重新登录"},
                  {404, false, false, "未能连接主服务器,查看网络连接！"}};
  p.envelopeCodeAsText = true;
  p.copyReplyCodeToEnvelope = true;
  p.replyFailureToFailLog = false;  // this system's refused replies go to the error log
  p.replyFailureCategory = "InternalTransfer";
  p.exceptionCategory = "InternalTransfer";
  p.exceptionWithBodyAndReply = true;
  p.maskedKeys = {"Client"};
  p.loginFailText = "内部转运 登录接口失败";
  p.loginKeptText = "内部转运 登录成功 token失效时间";
  p.loginKeptTextWithReply = true;
  p.loginErrorText = "内部转运 登录接口报错";
  return p;
}

std::string ReadDefaultInternalTransferPassword(const std::filesystem::path& appDir) {
  IniFile store(appDir / "bin" / "FormLayout.ini");
  std::string value = TrimText(store.ReadString("UNITINTERNALTRANSFER", "DEFAULTLOGINPASSWORD", ""));
  return value.empty() ? std::string(VELMAR_IT_DEFAULT_LOGIN_PASSWORD) : value;
}

UnitInternalTransfer::UnitInternalTransfer(UnitInternalTransferOptions options)
    : conn_(InternalTransferProfile(), options.log, std::move(options.clock), std::move(options.pump)) {
  const std::filesystem::path appDir = options.appDir.empty() ? AppDir() : options.appDir;
  excelDir_ = appDir / "Excel";
  std::error_code ec;
  std::filesystem::create_directories(excelDir_, ec);
  const std::string password = options.defaultLoginPassword.empty()
                                   ? ReadDefaultInternalTransferPassword(appDir)
                                   : options.defaultLoginPassword;
  const JsonPostProfile& p = conn_.Profile();
  conn_.SetServer(p.defaultServerUrl, p.defaultUser, password, false);
}

bool UnitInternalTransfer::SetServer(std::string_view url, std::string_view user,
                                     std::string_view password, std::string_view tokenMinutes,
                                     bool loginNow) {
  return conn_.SetServer(url, user, password, tokenMinutes, loginNow);
}

}  // namespace velmar
