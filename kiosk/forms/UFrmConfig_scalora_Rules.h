#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

// What the back-office settings form decides without a display: the site
// modes, the login checks of step one and the device record of step two.
namespace velmar {

class UnitScalora;

// The site modes of the device record by item number ("tMark").
const std::array<std::string_view, 5>& SiteModeItems();
// The list item a stored tMark selects: 0 for a text that is no whole number
// or is 5 or more, -1 (none) for a negative one.
int SiteModeIndex(std::string_view tMark);

// The outcome of a step: done, or the message and the control to focus.
struct SettingsStep {
  bool ok = false;
  std::string message;  // shown in a message box when not empty
  std::string focus;    // object name; empty: stay where it is
};

// What a login needs before it is tried: an address and a user.
SettingsStep CheckLoginEntries(std::string_view url, std::string_view user);
// Login test: a login at the entered address (the password as its digest);
// nothing is kept.
SettingsStep TestBackofficeLogin(UnitScalora& bo, std::string_view url, std::string_view user,
                                 std::string_view password);
// Step one: the same login; on success the client uses the address and the
// login from now on. cancelled is asked once the login has answered: true
// (the operator closed the form while it waited) keeps the client as it was
// and says nothing.
SettingsStep ApplyBackofficeLogin(UnitScalora& bo, std::string_view url, std::string_view user,
                                  std::string_view password,
                                  const std::function<bool()>& cancelled = {});

// What page "地磅档案" holds.
struct DeviceEntries {
  std::string deviceId, loadometerNo, loadometerName, loadometerPhone;
  int siteMode = -1;  // selected item; -1 none
  std::string operatorPassword;
};
// What page "地磅档案" needs before it is saved.
SettingsStep CheckDeviceEntries(const DeviceEntries& e);
// Step two: the checks, then the device record saved with the operator
// password as its digest.
SettingsStep SaveDeviceEntries(UnitScalora& bo, const DeviceEntries& e);

}  // namespace velmar
