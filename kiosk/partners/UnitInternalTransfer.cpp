/*
 * Sets up the kiosk's client for the internal-transfer system on the shared JSON connection. The
 * profile holds what sets this system apart, and the base class is built from it first. The
 * constructor then settles the folder, picks a starting password and hands address, user and
 * password to the connection.
 */
#include "kiosk/partners/UnitInternalTransfer.h"

#include "common/AppPaths.h"
#include "kiosk/partners/UnitInternalTransfer_Start.h"

namespace velmar {

JsonPostProfile InternalTransferProfile() {
  // Settings not named below, such as the default user that the constructor passes to SetServer,
  // keep the shared base's values.
  JsonPostProfile p = PartnerProfileBase();
  p.defaultServerUrl = "http://127.0.0.1:22520/";
  p.loginPath = "sso/login";
  p.loginUserKey = "userNo";
  p.tokenPath = "result.Token";
  p.clientPath = "result.Client";
  p.clientHeaderNames = {"Client", "client"};
  p.reloginCode = 2;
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
  return ReadStartPassword(appDir, "UNITINTERNALTRANSFER", VELMAR_IT_DEFAULT_LOGIN_PASSWORD);
}

UnitInternalTransfer::UnitInternalTransfer(const TimeSource& time, LogUnit& log, PumpHook pump,
                                           std::filesystem::path appDir,
                                           std::string defaultLoginPassword)
    : PartnerClient(InternalTransferProfile(), time, log, std::move(pump)) {
  // Must come first: both the ticket folder and the password lookup start from this path.
  if (appDir.empty()) appDir = AppDir();
  excelDir_ = MakeExcelDir(appDir);
  const std::string password = defaultLoginPassword.empty()
                                   ? ReadDefaultInternalTransferPassword(appDir)
                                   : std::move(defaultLoginPassword);
  const JsonPostProfile& p = conn_.Profile();
  conn_.SetServer(p.defaultServerUrl, p.defaultUser, password, false);
}

}  // namespace velmar
