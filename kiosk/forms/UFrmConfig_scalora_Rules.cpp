/*
 * Checks the entries of the back-office settings and carries out the login and the save.
 * ApplyBackofficeLogin builds on TestBackofficeLogin, and SaveDeviceEntries on CheckDeviceEntries,
 * so the checks hold even for a caller that skipped them. The focus of a refused check is the
 * object name of a control in the form, so the two must be renamed together. Passwords are trimmed
 * and turned into an MD5 digest before they are handed on.
 */
#include "kiosk/forms/UFrmConfig_scalora_Rules.h"

#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/LaneText.h"

namespace velmar {

const std::array<std::string_view, 5>& SiteModeItems() {
  static const std::array<std::string_view, 5> items = {"通用配置", "只允许废钢送货单称重",
                                                        "弹窗提醒没有送货单", "含有销售与收料",
                                                        "含有销售与收料（优先送货单）"};
  return items;
}

// "3" selects item 3, "7" falls back to 0 and "-2" gives -1.
int SiteModeIndex(std::string_view tMark) {
  const int n = IntOr(tMark, 0);
  if (n < 0) return -1;
  return n < static_cast<int>(SiteModeItems().size()) ? n : 0;
}

SettingsStep CheckLoginEntries(std::string_view url, std::string_view user) {
  if (TrimText(url).empty()) return {false, "后台地址 不能为空？", "edt_serverIp"};
  if (TrimText(user).empty()) return {false, "登录账号 不能为空？", "edt_loginUser"};
  return {true, "", ""};
}

SettingsStep TestBackofficeLogin(UnitScalora& bo, std::string_view url, std::string_view user,
                                 std::string_view password) {
  const std::string u = TrimText(url), name = TrimText(user);
  if (SettingsStep check = CheckLoginEntries(u, name); !check.ok) return check;
  if (!bo.Login(u, name, Md5Lower(TrimText(password)), false))
    return {false, "登录错误，账号或密码错误", ""};
  return {true, "登录成功", ""};
}

SettingsStep ApplyBackofficeLogin(UnitScalora& bo, std::string_view url, std::string_view user,
                                  std::string_view password,
                                  const std::function<bool()>& cancelled) {
  SettingsStep step = TestBackofficeLogin(bo, url, user, password);
  // Asked before step.ok is looked at, so a closed form hears nothing of a failed login either.
  if (cancelled && cancelled()) return {false, "", ""};
  if (!step.ok) return step;
  // Trimmed and digested just as in the test, so what is kept is exactly what has just logged in.
  bo.SetServer(TrimText(url), TrimText(user), Md5Lower(TrimText(password)), false);
  return step;
}

// Reports the first gap in the order of the page. The phone, the site mode and the device id may
// be missing.
SettingsStep CheckDeviceEntries(const DeviceEntries& e) {
  if (TrimText(e.loadometerNo).empty()) return {false, "地磅编号 不能为空？", "edt_loadometerNo"};
  if (TrimText(e.loadometerName).empty())
    return {false, "地磅地址 不能为空？", "edt_loadometerName"};
  if (TrimText(e.operatorPassword).empty())
    return {false, "操作密码 不能为空？", "edt_reprintPassword"};
  return {true, "", ""};
}

SettingsStep SaveDeviceEntries(UnitScalora& bo, const DeviceEntries& e) {
  if (SettingsStep check = CheckDeviceEntries(e); !check.ok) return check;
  TSCBaseLoadometer r;
  r.deviceId = e.deviceId;
  r.loadometerNo = TrimText(e.loadometerNo);
  r.loadometerName = TrimText(e.loadometerName);
  r.loadometerPhone = TrimText(e.loadometerPhone);
  r.reprintPassword = Md5Lower(TrimText(e.operatorPassword));
  // Any negative mode is written as "-1", which SiteModeIndex reads back as no selection.
  r.tMark = std::to_string(e.siteMode < 0 ? -1 : e.siteMode);
  // A refusal without a reason (no device id, no reply) still says so.
  if (!SaveDevice(bo, r)) return {false, r.message.empty() ? "保存失败" : r.message, ""};
  return {true, "", ""};
}

}  // namespace velmar
