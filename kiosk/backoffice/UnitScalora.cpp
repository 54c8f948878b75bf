#include "kiosk/backoffice/UnitScalora.h"

#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

JsonPostProfile BackofficeProfile() {
  JsonPostProfile p;
  p.defaultServerUrl = "http://127.0.0.1:22560/";
  p.loginPath = "api/sys/login";
  p.tokenPath = "data.token";
  p.nickNamePath = "data.user.nickName";
  p.tokenHeaderNames = {"token"};
  p.tokenExtraHeaders = {
      {"Sec-Fetch-Dest", "empty"}, {"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Site", "same-origin"}};
  p.tokenLifetime = std::chrono::hours(2);
  p.reloginCode = 403;
  p.statusRows = {{500, false, false, "服务错误！请稍等后，再测试！"},
                  {401, true, true, "未能连接主服务器,查看网络连接！"},
                  {404, false, false, "未能连接主服务器,查看网络连接！"}};
  return p;
}

std::string ReadDefaultOperatorPassword(const std::filesystem::path& appDir) {
  IniFile store(appDir / "bin" / "FormLayout.ini");
  std::string value = TrimText(store.ReadString("UNITSCALORA", "DEFAULTOPERATORPASSWORD", ""));
  return value.empty() ? std::string(VELMAR_DEFAULT_OPERATOR_PASSWORD) : value;
}

UnitScalora::UnitScalora(const TimeSource& time, LogUnit& log, PumpHook pump,
                         std::filesystem::path appDir, std::string defaultOperatorPassword)
    : JsonPostClient(BackofficeProfile(), time, log, std::move(pump)) {
  if (appDir.empty()) appDir = AppDir();
  excelDir_ = appDir / "Excel";
  std::error_code ec;
  std::filesystem::create_directories(excelDir_, ec);
  logoFile_ = excelDir_ / "dravikLogo.png";
  const std::string password = defaultOperatorPassword.empty() ? ReadDefaultOperatorPassword(appDir)
                                                               : std::move(defaultOperatorPassword);
  operatorPassword_ = Md5Lower(Md5Lower(password));
  for (size_t i = 0; i < BaseConfigs.size(); ++i) BaseConfigs[i].code = kBaseConfigCodes[i];
}

bool UnitScalora::CheckOperatorPassword(std::string_view typed) const {
  return Md5Lower(Md5Lower(typed)) == operatorPassword_;
}

bool UnitScalora::OperatorPasswordAsked() const {
  const TSCBaseConfig* setting = FindBaseConfig("operatePWD");
  return !setting || TrimText(setting->configName) != "0";
}

TSCBaseConfig* UnitScalora::FindBaseConfig(std::string_view code) {
  for (auto& c : BaseConfigs)
    if (EqualsNoCase(c.code, code)) return &c;
  return nullptr;
}

const TSCBaseConfig* UnitScalora::FindBaseConfig(std::string_view code) const {
  return const_cast<UnitScalora*>(this)->FindBaseConfig(code);
}

bool UnitScalora::GetPrintTime(std::string& printTime) {
  printTime.clear();
  const std::string text = conn_.PostJson("api/sys/printTime", "{}", true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    Log().ErrorLog("打印时间接口报错" + why);
    return false;
  }
  const std::string replyText = MaskSecrets(JsonText(*reply));
  if (!ReplyAccepted(*reply, MissingCode::Zero)) {
    Log().FailLog("打印时间接口失败" + replyText);
    return false;
  }
  printTime = JsonAsText(*reply, "data");
  Log().SuccessLog("打印时间接口成功" + replyText);
  return true;
}

bool UnitScalora::UploadImage(std::string_view base64, std::string& path) {
  path.clear();
  if (TrimText(base64).empty()) return false;
  ordered_json body = {{"codes", ordered_json::array({std::string(base64)})}};
  LogUnit& log = Log();
  log.DebugLog("上传图片base64接口请求", "velmarImageUpload");
  const std::string text = conn_.PostJsonSlow("api/sys/image/upload", JsonText(body), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    const std::string line = "上传图片base64接口失败" + MaskSecrets(JsonText(*reply));
    log.DebugLog(line, "velmarImageUpload");
    log.FailLog(line);
    return false;
  }
  if (reply) {
    const ordered_json* data = JsonMember(*reply, "data");
    if (data && data->is_array() && !data->empty()) {
      path = JsonAsText(&(*data)[0]);
      const std::string line = "上传图片base64接口成功" + MaskSecrets(JsonText(*reply));
      log.DebugLog(line, "velmarImageUpload");
      log.SuccessLog(line);
      return !path.empty();
    }
    why = "reply holds no picture path";
  }
  const std::string line = "上传图片base64接口报错" + why;
  log.DebugLog(line, "velmarImageUpload");
  log.ErrorLog(line);
  return false;
}

}  // namespace velmar
