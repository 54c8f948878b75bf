#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/main/LanePorts.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/net/ScaleServiceClient.h"

class QWidget;

// The ports of the kiosk program that have no device behind them: the local
// scale service over HTTP, and the operator forms this kiosk does not have yet.
namespace velmar {

// The lane's weight and curtain readings from the local scale service.
class ScaleService : public ScalePort {
 public:
  explicit ScaleService(LogUnit& log, PumpHook pump = {}) : client_(log, std::move(pump)) {}
  ScaleReading Query(std::string_view url) override { return client_.Query(url); }

 private:
  ScaleServiceClient client_;
};

// The operator forms of the button row and the settings shortcuts, for a
// kiosk that has none of them yet: the operator is told so in a plain message
// box, and the lane goes on as if the form had been closed without a change.
class UnavailableForms : public LaneFormsPort {
 public:
  explicit UnavailableForms(OperatorPort& dialogs) : dialogs_(dialogs) {}

  Outcome Open(Form form, const std::string& plate, const std::string& caption,
               const std::string& tareWeight) override;
  bool DeviceSettingsForm(DeviceSettings& values) override;
  bool BackofficeSettingsForm() override;
  bool ServerAddressForm(const std::string& currentUrl) override;
  bool VersionForm(const std::string& versionTag) override;

  // The form's class name, as the message names it.
  // What the operator reads for a form of that class name.
  static std::string Notice(std::string_view className);

 private:
  void Tell(std::string_view className);

  OperatorPort& dialogs_;
};

class UnitScalora;
struct TSCBaseWeight;

// The operator forms this kiosk has, over the notice for the others. The
// weighing-record list opens modally over the window once it is given the
// back office and the reprint.
class KioskForms : public UnavailableForms {
 public:
  using Reprint = std::function<bool(const TSCBaseWeight&, std::string_view mode)>;
  explicit KioskForms(OperatorPort& dialogs) : UnavailableForms(dialogs), dialogs_(dialogs) {}

  // layoutFile: the grid layout store (Gridswidth.ini below the program's bin).
  void SetRecordList(QWidget* window, UnitScalora* backoffice, Reprint reprint,
                     std::filesystem::path layoutFile) {
    window_ = window;
    backoffice_ = backoffice;
    reprint_ = std::move(reprint);
    layoutFile_ = std::move(layoutFile);
  }

  // The card forms open over the window with the lane's clients and host.
  void SetCardForms(CardClients clients, CardFormHost* host) {
    cardClients_ = clients;
    cardHost_ = host;
  }
  // The shift-tare form, once given what it writes with; asked at each
  // opening, since a configuration reload may change this weighbridge's record.
  void SetShiftTare(std::function<ShiftTarePorts()> ports) { shiftTare_ = std::move(ports); }
  // The outside-ship form, once given the lane's first weighing for a ship.
  void SetOutsideShip(std::function<OutsideShipPorts()> ports) { outsideShip_ = std::move(ports); }

  Outcome Open(Form form, const std::string& plate, const std::string& caption,
               const std::string& tareWeight) override;

  // The settings forms open over window once they are given the back office
  // they log in to, the program's folder (its form store, where an update
  // package goes) and the pump that runs while they wait on the network.
  void SetSettingsForms(QWidget* window, UnitScalora* backoffice, std::filesystem::path appDir,
                        PumpHook pump) {
    settingsWindow_ = window;
    settingsBackoffice_ = backoffice;
    settingsAppDir_ = std::move(appDir);
    settingsPump_ = std::move(pump);
  }
  bool DeviceSettingsForm(DeviceSettings& values) override;
  bool BackofficeSettingsForm() override;
  bool ServerAddressForm(const std::string& currentUrl) override;
  bool VersionForm(const std::string& versionTag) override;

 private:
  std::string ExternalServerUrl() const;

  OperatorPort& dialogs_;
  CardClients cardClients_;
  CardFormHost* cardHost_ = nullptr;
  std::function<ShiftTarePorts()> shiftTare_;
  std::function<OutsideShipPorts()> outsideShip_;
  QWidget* window_ = nullptr;
  UnitScalora* backoffice_ = nullptr;
  Reprint reprint_;
  std::filesystem::path layoutFile_;
  QWidget* settingsWindow_ = nullptr;
  UnitScalora* settingsBackoffice_ = nullptr;
  std::filesystem::path settingsAppDir_;
  PumpHook settingsPump_;
};

}  // namespace velmar
