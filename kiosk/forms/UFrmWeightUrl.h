#pragma once
#include <QString>
#include <array>
#include <string>

#include "kiosk/forms/UFrmWeightUrl_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmar {

class UnitScalora;

// "内外网切换": switches the kiosk between the back office's addresses on
// the site network and its address from outside. In choose-only mode it only
// returns the choice; in login mode it tests a login there first and makes
// the back-office client use the new address.
class TFrmWeightUrl : public VelmarDialog {
  Q_OBJECT
 public:
  // backoffice: the client a login-mode confirmation tests and switches;
  // may be null in choose-only mode.
  explicit TFrmWeightUrl(QWidget* parent = nullptr, UnitScalora* backoffice = nullptr);

  WeightUrlMode FMode = WeightUrlMode::kChooseOnly;
  std::string FCurrentUrl;
  // The installation's address from outside; the fifth preset.
  std::string FExternalUrl;
  bool FAccepted = false;

  const std::array<std::string, 5>& Presets() const { return presets_; }
  // The address chosen, as the opener reads it after a confirmed close.
  std::string NewUrl() const;
  // A click on preset item (0..4); -1: none.
  void Choose(int item);
  void BtnThreeClick();

  QLineEdit* edt_serverIp = nullptr;
  QLabel* Lbl_serverIp = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  std::array<QRadioButton*, 5> items{};
  QLineEdit* edt_newIp = nullptr;
  QLabel* Lbl_newIp = nullptr;
  QPushButton* BtnThree = nullptr;
  QPushButton* Btn7 = nullptr;

 protected:
  void ResetResult() override;

 private:
  UnitScalora* backoffice_;
  std::array<std::string, 5> presets_;
  QButtonGroup* group_ = nullptr;
};

}  // namespace velmar
