#include "kiosk/app/KioskPorts.h"

#include <QString>

#include "common/velmarLogUnit.h"
#include "kiosk/forms/UFrmBaseWeightList.h"

namespace velmar {

std::string UnavailableForms::Notice(std::string_view className) {
  return "本机暂未提供此窗体: " + std::string(className);
}

void UnavailableForms::Tell(std::string_view className) {
  DebugLogDefault(Notice(className));
  dialogs_.Message(Notice(className), OperatorPort::MessageKind::kPlain);
}

LaneFormsPort::Outcome UnavailableForms::Open(Form form, const std::string&, const std::string&,
                                              const std::string&) {
  Tell(ClassName(form));
  return {};
}

bool UnavailableForms::DeviceSettingsForm(DeviceSettings&) {
  Tell("TFrmConfig_carCamera");
  return false;
}

bool UnavailableForms::BackofficeSettingsForm() {
  Tell("TFrmConfig_scalora");
  return false;
}

bool UnavailableForms::ServerAddressForm(const std::string&) {
  Tell("TFrmWeightUrl");
  return false;
}

bool UnavailableForms::VersionForm(const std::string&) {
  Tell("TFrmVersion");
  return false;
}

LaneFormsPort::Outcome KioskForms::Open(Form form, const std::string& plate,
                                        const std::string& caption, const std::string& tareWeight) {
  if (form != Form::kBaseWeightList || backoffice_ == nullptr)
    return UnavailableForms::Open(form, plate, caption, tareWeight);
  BaseWeightListPorts ports{*backoffice_, dialogs_, reprint_, layoutFile_, nullptr};
  TFrmBaseWeightList list(window_, &ports, QString::fromStdString(plate));
  list.exec();
  // Nothing of the list goes back to the lane.
  return {};
}

}  // namespace velmar
