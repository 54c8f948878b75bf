/*
 * Opens the operator's forms and carries their results back to the caller. An opener builds its
 * form on the stack, fills in what it needs, blocks in exec until the form closes, then reads the
 * results before the form is destroyed. When what a form depends on has not been set, the call
 * falls back to the base class, which logs and shows a notice and reports no change. Lane forms
 * and settings forms have their own windows and back-office pointers, so either group can be
 * available without the other.
 */
#include "kiosk/app/KioskPorts.h"

#include <QLineEdit>
#include <QString>

#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmBaseClassWeigh.h"
#include "kiosk/forms/UFrmBaseWeightList.h"
#include "kiosk/forms/UFrmConfig_carCamera.h"
#include "kiosk/forms/UFrmConfig_scalora.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside.h"
#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFCMaterialCar.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "kiosk/forms/UFrmVersion.h"
#include "kiosk/forms/UFrmWeightUrl.h"
#include "kiosk/net/JsonReaders.h"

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

// The settings are left as they came, so on false the caller still has its own values.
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

namespace {

// A weighing card form for the truck on the scale; what it leaves for the lane.
template <typename F>
LaneFormsPort::Outcome RunCardForm(QWidget* window, CardClients clients, CardFormHost& host,
                                   const std::string& plate, const std::string& caption) {
  // F needs no common base: any form with this constructor, these two fields and these two results
  // will do. The returned values are positional and must follow the order of Outcome's members.
  F form(window, clients, host);
  form.edt_carNo->setText(QString::fromStdString(plate).trimmed());
  form.lbl_inputPlate->setText(QString::fromStdString(caption).trimmed());
  form.exec();
  return {form.FWeighed(), form.FLeaveRequested, false};
}

}  // namespace

// A form whose ports were not given falls through to the later tests. For example, kShipOutside
// without outsideShip_ matches no card case, is not the record list, and so ends at the base
// class's notice.
LaneFormsPort::Outcome KioskForms::Open(Form form, const std::string& plate,
                                        const std::string& caption, const std::string& tareWeight) {
  if (form == Form::kBaseClassWeigh && shiftTare_) {
    TFrmBaseClassWeigh tare(window_, shiftTare_());
    tare.edt_carNo->setText(QString::fromStdString(plate));
    tare.lbl_inputPlate->setText(QString::fromStdString(caption));
    tare.edt_tareWeigh->setText(QString::fromStdString(tareWeight));
    tare.exec();
    // Only the tare result is filled in; the other members keep their defaults.
    Outcome outcome;
    outcome.tareWritten = tare.FTareWritten();
    return outcome;
  }
  if (form == Form::kShipOutside && outsideShip_) {
    TFrmHarlo2_ShipOutside ship(window_, outsideShip_());
    ship.edt_carNo->setText(QString::fromStdString(plate));
    ship.lbl_inputPlate->setText(QString::fromStdString(caption));
    ship.exec();
    Outcome outcome;
    outcome.weighed = ship.FWeighed();
    outcome.leaveRequested = ship.FLeaveRequested();
    return outcome;
  }
  if (cardHost_ != nullptr) {
    switch (form) {
      case Form::kNfc:
        return RunCardForm<TFrmNFC>(window_, cardClients_, *cardHost_, plate, caption);
      case Form::kNfcShip:
        return RunCardForm<TFrmNFCShip>(window_, cardClients_, *cardHost_, plate, caption);
      case Form::kNfcMaterialCar: {
        // The site's setting decides whether places with several goods get a tile.
        const TSCBaseConfig* setting =
            cardClients_.backoffice
                ? cardClients_.backoffice->FindBaseConfig("enableNFCMaterialCar")
                : nullptr;
        // Only "1" after trimming turns this on; without a back office or the setting, or with
        // another value, the form gets false.
        TFrmNFCMaterialCar binding(window_, cardClients_, *cardHost_,
                                   setting && TrimText(setting->configValue2) == "1");
        binding.edt_carNo->setText(QString::fromStdString(plate).trimmed());
        binding.lbl_inputPlate->setText(QString::fromStdString(caption).trimmed());
        binding.exec();
        return {binding.FWeighed(), binding.FLeaveRequested, false};
      }
      // Takes neither plate nor caption, and nothing of it goes back to the lane.
      case Form::kNfcCheck: {
        TFrmNFCCheck check(window_, cardClients_, *cardHost_);
        check.exec();
        return {};
      }
      // Forms without a card go on to the record-list test below.
      default:
        break;
    }
  }
  if (form != Form::kBaseWeightList || backoffice_ == nullptr)
    return UnavailableForms::Open(form, plate, caption, tareWeight);
  // Declared before list, which is given its address: locals are destroyed in reverse order, so
  // ports outlives the form.
  BaseWeightListPorts ports{*backoffice_, dialogs_, reprint_, layoutFile_, nullptr};
  TFrmBaseWeightList list(window_, &ports, QString::fromStdString(plate));
  list.exec();
  // Nothing of the list goes back to the lane.
  return {};
}

std::string KioskForms::ExternalServerUrl() const {
  return ReadExternalServerUrl(settingsAppDir_ / "bin" / "FormLayout.ini");
}

bool KioskForms::DeviceSettingsForm(DeviceSettings& values) {
  // This form does not use the back office; the pointer serves as the sign that SetSettingsForms
  // has supplied the window and the pump.
  if (settingsBackoffice_ == nullptr) return UnavailableForms::DeviceSettingsForm(values);
  TFrmConfig_carCamera form(settingsWindow_, settingsPump_);
  form.SetValues(values);
  form.exec();
  // values is overwritten only after acceptance, so a cancelled form leaves the caller's settings
  // alone.
  if (!form.FAccepted) return false;
  values = form.Values();
  return true;
}

bool KioskForms::BackofficeSettingsForm() {
  if (settingsBackoffice_ == nullptr) return UnavailableForms::BackofficeSettingsForm();
  TFrmConfig_scalora form(settingsWindow_, *settingsBackoffice_);
  form.externalUrl = ExternalServerUrl();
  form.exec();
  return form.FAccepted;
}

bool KioskForms::ServerAddressForm(const std::string& currentUrl) {
  if (settingsBackoffice_ == nullptr) return UnavailableForms::ServerAddressForm(currentUrl);
  TFrmWeightUrl form(settingsWindow_, settingsBackoffice_);
  // The mode and both addresses must be set before exec, which returns only once the form has
  // closed.
  form.FMode = WeightUrlMode::kLoginApply;
  form.FCurrentUrl = currentUrl;
  form.FExternalUrl = ExternalServerUrl();
  form.exec();
  return form.FAccepted;
}

bool KioskForms::VersionForm(const std::string& versionTag) {
  if (settingsBackoffice_ == nullptr) return UnavailableForms::VersionForm(versionTag);
  TFrmVersion form(settingsWindow_, *settingsBackoffice_, dialogs_, settingsAppDir_, settingsPump_);
  form.FVersionTag = versionTag;
  form.exec();
  // Unlike the other settings forms, true here means the form asked for a close, not that values
  // were accepted.
  return form.FCloseRequested;
}

}  // namespace velmar
