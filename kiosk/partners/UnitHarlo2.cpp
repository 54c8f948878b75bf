/*
 * Sets up the client's connection to the phase-two system. The profile overrides what differs from
 * the base shared by partner clients, and the constructor hands it to PartnerClient, then settles
 * the ticket folder and puts the starting login on the connection.
 */
#include "kiosk/partners/UnitHarlo2.h"

#include "common/AppPaths.h"
#include "kiosk/partners/UnitInternalTransfer_Start.h"

#ifndef VELMAR_HARLO2_DEFAULT_PASSWORD
#error "the build gives the phase-two start password (VELMAR_HARLO2_DEFAULT_LOGIN_PASSWORD)"
#endif

namespace velmar {

JsonPostProfile Harlo2Profile() {
  JsonPostProfile p = PartnerProfileBase();
  p.defaultServerUrl = "http://127.0.0.1:22550/";
  p.loginPath = "api/sys/login";
  p.loginUserKey = "username";
  p.tokenPath = "data.token";
  // The write calls also read this code from the profile and pass it to ReadPartnerWriteEnd.
  p.reloginCode = 30;
  p.replyFailureCategory = "Harlo2";
  p.exceptionCategory = "harlo2";
  p.exceptionWithBodyAndReply = false;
  p.loginFailText = "harlo2 登录接口失败";
  p.loginKeptText = "harlo2 登录成功 token失效时间";
  p.loginKeptTextWithReply = false;
  p.loginCheckedText = "harlo2 登录接口成功";
  p.loginErrorText = "harlo2 登录接口报错";
  return p;
}

std::string ReadHarlo2DefaultPassword(const std::filesystem::path& appDir) {
  return ReadStartPassword(appDir, "UNITHARLO2", VELMAR_HARLO2_DEFAULT_PASSWORD);
}

UnitHarlo2::UnitHarlo2(const TimeSource& time, LogUnit& log, PumpHook pump,
                       std::filesystem::path appDir, std::string defaultPassword)
    : PartnerClient(Harlo2Profile(), time, log, std::move(pump)) {
  // This comes first because both the ticket folder and the password lookup start from appDir.
  if (appDir.empty()) appDir = AppDir();
  excelDir_ = MakeExcelDir(appDir);
  // The start values: the profile's address and user, the configured digest.
  const std::string password =
      defaultPassword.empty() ? ReadHarlo2DefaultPassword(appDir) : std::move(defaultPassword);
  // Address and user are read back from the connection and set again unchanged; only the password
  // is new.
  conn_.SetServer(conn_.ServerUrl(), conn_.LoginUser(), password, false);
}

}  // namespace velmar
