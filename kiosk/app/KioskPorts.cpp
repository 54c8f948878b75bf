#include "kiosk/app/KioskPorts.h"

#include "common/velmarLogUnit.h"

namespace velmar {

std::string_view UnavailableForms::ClassName(Form form) {
  switch (form) {
    case Form::kNfc:
      return "TFrmNFC";
    case Form::kNfcMaterialCar:
      return "TFrmNFCMaterialCar";
    case Form::kNfcShip:
      return "TFrmNFCShip";
    case Form::kNfcCheck:
      return "TFrmNFCCheck";
    case Form::kShipOutside:
      return "TFrmHarlo2_ShipOutside";
    case Form::kBaseClassWeigh:
      return "TFrmBaseClassWeigh";
    case Form::kBaseWeightList:
      return "TFrmBaseWeightList";
  }
  return "TForm";
}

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

}  // namespace velmar
