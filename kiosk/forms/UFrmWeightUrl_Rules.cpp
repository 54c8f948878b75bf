/*
 * Supplies the preset addresses and their labels, reads the outside address from the layout file
 * and decides a confirmation. The confirmation rules sit here apart from the widgets, and the form
 * shows the message they return. ConfirmWeightUrl tests the login before it calls SetServer, so a
 * failed or cancelled try returns without that switch.
 */
#include "kiosk/forms/UFrmWeightUrl_Rules.h"

#include "common/UMyUtils.h"
#include "common/velmarToolUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/LaneText.h"

namespace velmar {

std::array<std::string, 5> WeightUrlPresets(std::string_view externalUrl) {
  return {"http://192.168.4.99:22560/", "http://192.168.4.99:22570/", "http://192.168.4.99:22580/",
          "http://192.168.4.99:22590/", TrimText(externalUrl)};
}

std::string ReadExternalServerUrl(const std::filesystem::path& formLayoutFile) {
  std::string url;
  SettingValue(formLayoutFile, "TFRMWEIGHTURL", "EXTERNALURL", url, kSettingRead);
  // An empty url fails this test as well, so the result is either empty or begins with a web
  // scheme.
  const std::string scheme = AsciiUpper(url.substr(0, 8));
  if (scheme.rfind("HTTP://", 0) != 0 && scheme.rfind("HTTPS://", 0) != 0) return {};
  return url;
}

std::string_view AddressKind(std::string_view url) {
  return IsPrivateAddress(url) ? "内网地址" : "外网地址";
}

std::string PresetItemText(std::string_view url) {
  return std::string(AddressKind(url)) + " " + std::string(url);
}

WeightUrlConfirm ConfirmWeightUrl(WeightUrlMode mode, std::string_view newUrl, UnitScalora* bo,
                                  const std::function<bool()>& cancelled) {
  const std::string url = TrimText(newUrl);
  if (url.empty()) return {false, "选择 新的网址？"};
  // Returns before bo is used, which is why bo may be null in this mode.
  if (mode == WeightUrlMode::kChooseOnly) return {true, ""};
  // Copies: SetServer replaces what these would refer to.
  const std::string user = bo ? bo->LoginUser() : std::string();
  const std::string password = bo ? bo->LoginPassword() : std::string();
  // A null bo counts as a failed login, so the SetServer call below is reached only with a client.
  const bool loggedIn = bo && bo->Login(url, user, password, false);
  // Asked before the login's result is used: a login that worked after the operator cancelled must
  // not switch the client.
  if (cancelled && cancelled()) return {false, ""};
  if (!loggedIn) return {false, "登录错误，账号或密码错误【或网络不通】"};
  bo->SetServer(url, user, password, false);
  return {true, "登录成功"};
}

}  // namespace velmar
