#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// What the server-address switch decides without a display: the preset
// addresses, their labels and the confirmation.
namespace velmar {

class UnitScalora;

// The five presets: four addresses of the back office on the site network,
// then the installation's address from outside (empty when none is set).
std::array<std::string, 5> WeightUrlPresets(std::string_view externalUrl);

// The installation's outside address of the back office: [TFRMWEIGHTURL]
// EXTERNALURL of the form store; empty when missing or not an http(s) address.
std::string ReadExternalServerUrl(const std::filesystem::path& formLayoutFile);

// "内网地址" for an address on the site network, else "外网地址".
std::string_view AddressKind(std::string_view url);
// A preset's radio item: its kind, a blank and the address.
std::string PresetItemText(std::string_view url);

// What the form does with its choice.
enum class WeightUrlMode {
  kChooseOnly = 0,  // return the choice; the back office is never contacted
  kLoginApply = 1,  // test a login at the choice and make the client use it
};

struct WeightUrlConfirm {
  bool accepted = false;
  std::string message;  // shown in a message box when not empty
};
// "保存更新": the back-office client keeps its address unless the login at
// the new one succeeded. bo is only used in login mode (null: no login).
// cancelled is asked once the login has answered: true (the operator closed
// the form while it waited) keeps everything as it was and says nothing.
WeightUrlConfirm ConfirmWeightUrl(WeightUrlMode mode, std::string_view newUrl, UnitScalora* bo,
                                  const std::function<bool()>& cancelled = {});

}  // namespace velmar
