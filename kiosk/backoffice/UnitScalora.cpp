/*
 * Talks to the kiosk's own back office over the connection it inherits from JsonPostClient, and
 * keeps the operator password digest and the settings table that the rest of the kiosk reads. The
 * constructor prepares the ticket folder, the digest and the setting codes, so lookups work before
 * anything is fetched. Requests follow one path: post, parse, check that the reply was accepted,
 * then check the shape of its data, with each outcome logged and the result handed back through an
 * output argument that is emptied first.
 */
#include "kiosk/backoffice/UnitScalora.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

// Works in two passes: the shape is matched character by character, then the numbers are checked
// against the calendar. The second pass reads fixed positions and relies on the first having
// proved that digits stand there.
bool ServerTimeText(std::string_view text) {
  // yyyy-MM-dd HH:mm:ss, then at most a fraction of a second.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  const std::string_view rest = text.substr(kShape.size());
  // A dot and one to nine digits may follow: ".5" passes, while a lone "." or a zone suffix such
  // as "Z" makes the text fail.
  if (!rest.empty() &&
      (rest.size() < 2 || rest.size() > 10 || rest.front() != '.' ||
       !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return false;
  auto number = [&](size_t at, size_t len) {
    int v = 0;
    std::from_chars(text.data() + at, text.data() + at + len, v);
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // February is given 29 days here so the table covers leap years; the leap test below then turns
  // down 1900-02-29 and lets 2000-02-29 through.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  return hour < 24 && minute < 60 && second < 60;
}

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
  // A value of blanks counts as not set, so it falls back to the build's value too.
  std::string value = TrimText(store.ReadString("UNITSCALORA", "DEFAULTOPERATORPASSWORD", ""));
  return value.empty() ? std::string(VELMAR_DEFAULT_OPERATOR_PASSWORD) : value;
}

UnitScalora::UnitScalora(const TimeSource& time, LogUnit& log, PumpHook pump,
                         std::filesystem::path appDir, std::string defaultOperatorPassword)
    : JsonPostClient(BackofficeProfile(), time, log, std::move(pump)) {
  // Must be settled before the folders and the password file below, which are all built from it.
  if (appDir.empty()) appDir = AppDir();
  excelDir_ = appDir / "Excel";
  std::error_code ec;
  // With the error code passed in, a folder that cannot be created does not throw out of the
  // constructor.
  std::filesystem::create_directories(excelDir_, ec);
  logoFile_ = excelDir_ / "dravikLogo.png";
  const std::string password = defaultOperatorPassword.empty() ? ReadDefaultOperatorPassword(appDir)
                                                               : std::move(defaultOperatorPassword);
  // Kept as a digest of a digest. CheckOperatorPassword hashes typed text the same way, so a
  // digest given to SetOperatorPassword must have this form as well or no typed password will
  // match it.
  operatorPassword_ = Md5Lower(Md5Lower(password));
  // The codes are the keys FindBaseConfig and LoadConfigPage match on, so they must be in place
  // before the first settings arrive.
  for (size_t i = 0; i < BaseConfigs.size(); ++i) BaseConfigs[i].code = kBaseConfigCodes[i];
}

bool UnitScalora::CheckOperatorPassword(std::string_view typed) const {
  return Md5Lower(Md5Lower(typed)) == operatorPassword_;
}

bool UnitScalora::OperatorPasswordAsked() const {
  const TSCBaseConfig* setting = FindBaseConfig("operatePWD");
  // Asking is the default: a setting that is absent, still empty or anything but "0" keeps the
  // question, so it is also asked before the settings are loaded.
  return !setting || TrimText(setting->configName) != "0";
}

TSCBaseConfig* UnitScalora::FindBaseConfig(std::string_view code) {
  for (auto& c : BaseConfigs)
    if (EqualsNoCase(c.code, code)) return &c;
  return nullptr;
}

const TSCBaseConfig* UnitScalora::FindBaseConfig(std::string_view code) const {
  // Shares the one lookup; casting const away is sound because the other overload only reads.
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
  const ordered_json* data = JsonMember(*reply, "data");
  // The order matters: get_ref throws on a value that is not a string, so the type is tested
  // before the text is read.
  if (!data || !data->is_string() || !ServerTimeText(data->get_ref<const std::string&>())) {
    // The callers print the local time instead; what came goes to the log,
    // cut, since a reply may hold anything.
    Log().ErrorLog("打印时间接口报错 服务器时间无法读取: " +
                   TextForLog(data ? JsonText(*data) : std::string("(无)"), 100));
    return false;
  }
  printTime = data->get_ref<const std::string&>();
  Log().SuccessLog("打印时间接口成功" + replyText);
  return true;
}

bool UnitScalora::UploadImage(std::string_view base64, std::string& path) {
  path.clear();
  // Blank input ends here, without a request or a log line.
  if (TrimText(base64).empty()) return false;
  // The server takes a list of pictures, so the single one is wrapped: {"codes":["abc"]}.
  ordered_json body = {{"codes", ordered_json::array({std::string(base64)})}};
  LogUnit& log = Log();
  log.DebugLog("上传图片base64接口请求", "velmarImageUpload");
  const std::string text = conn_.PostJsonSlow("api/sys/image/upload", JsonText(body), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  // A refused reply ends here. An unreadable one and an accepted one without a path both fall
  // through to the shared error lines at the end, with why telling them apart.
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    const std::string line = "上传图片base64接口失败" + MaskSecrets(JsonText(*reply));
    log.DebugLog(line, "velmarImageUpload");
    log.FailLog(line);
    return false;
  }
  if (reply) {
    const ordered_json* data = JsonMember(*reply, "data");
    if (data && data->is_array() && !data->empty()) {
      // One picture was sent, so the first entry is the one taken.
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
