#include "kiosk/partners/UnitHarlo2.h"

#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "kiosk/backoffice/UnitScalora_Json.h"

#ifndef VELMAR_HARLO2_DEFAULT_PASSWORD
#error "the build gives the phase-two start password (VELMAR_HARLO2_DEFAULT_LOGIN_PASSWORD)"
#endif

namespace velmar {

JsonPostProfile Harlo2Profile() {
  JsonPostProfile p;
  p.defaultServerUrl = "http://127.0.0.1:22550/";
  p.defaultUser = "Admin";
  p.loginPath = "api/sys/login";
  p.loginUserKey = "username";
  p.loginPasswordKey = "password";
  p.tokenPath = "data.token";
  // The system reads either spelling, so both go out.
  p.tokenHeaderNames = {"Token", "token"};
  p.tokenLifetime = std::chrono::minutes(30);
  p.tokenLifetimeFallback = std::chrono::minutes(30);
  p.reloginCode = "30";
  p.statusRows = {{500, false, false, "服务错误！请稍等后，再测试！"},
                  {401, true, true, "服务拒绝访问！请重新登录"},
                  {403, true, true, "服务拒绝访问！请重新登录"},
                  {404, false, false, "未能连接主服务器,查看网络连接！"}};
  p.envelopeCodeAsText = true;
  p.copyReplyCodeToEnvelope = true;
  p.replyFailureToFailLog = false;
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
  IniFile store(appDir / "bin" / "FormLayout.ini");
  std::string value = TrimText(store.ReadString("UNITHARLO2", "DEFAULTLOGINPASSWORD", ""));
  return value.empty() ? std::string(VELMAR_HARLO2_DEFAULT_PASSWORD) : value;
}

UnitHarlo2::UnitHarlo2(UnitHarlo2Options options)
    : conn_(Harlo2Profile(), options.log, std::move(options.clock), std::move(options.pump)) {
  const std::filesystem::path appDir = options.appDir.empty() ? AppDir() : options.appDir;
  excelDir_ = appDir / "Excel";
  std::error_code ec;
  std::filesystem::create_directories(excelDir_, ec);
  // The start values: the profile's address and user, the configured digest.
  const std::string password =
      options.defaultPassword.empty() ? ReadHarlo2DefaultPassword(appDir) : options.defaultPassword;
  conn_.SetServer(conn_.ServerUrl(), conn_.LoginUser(), password, false);
}

bool UnitHarlo2::SetServer(std::string_view url, std::string_view user, std::string_view password,
                           std::string_view minutesText, bool loginNow) {
  return conn_.SetServer(url, user, password, minutesText, loginNow);
}

}  // namespace velmar
