#pragma once
#include <QString>
#include <functional>
#include <string>

#include "kiosk/forms/UFrmConfig_scalora_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace velmar {

class TFrmWeightUrl;
class UnitScalora;

// "后台设置": the two steps with which an operator connects the kiosk to its
// back office (address and login, checked by a login) and saves this
// weighbridge's device record there. Passwords leave it only as digests.
class TFrmConfig_scalora : public VelmarDialog {
  Q_OBJECT
 public:
  TFrmConfig_scalora(QWidget* parent, UnitScalora& backoffice);

  bool FAccepted = false;
  // The installation's outside address, offered by the address switch.
  std::string externalUrl;
  // Runs the address switch; the default shows it modally. Tests answer it.
  std::function<void(TFrmWeightUrl&)> runSwitch;

  // The page shown: 0 "后台信息信息", 1 "地磅档案".
  int Page() const;

  void BtnNetClick();
  void BtnLoginTestClick();
  void Btn5Click();      // step one
  void BtnThreeClick();  // step two

  QStackedWidget* pages = nullptr;
  QLineEdit* edt_serverIp = nullptr;
  QLineEdit* edt_loginUser = nullptr;
  QLineEdit* edt_realName = nullptr;
  QLineEdit* edt_loginPwd = nullptr;
  QPushButton* BtnNet = nullptr;
  QPushButton* BtnLoginTest = nullptr;
  QPushButton* Btn5 = nullptr;
  QPushButton* Btn6 = nullptr;
  QLineEdit* edt_deviceId = nullptr;
  QLineEdit* edt_loadometerNo = nullptr;
  QLineEdit* edt_loadometerName = nullptr;
  QLineEdit* edt_loadometerPhone = nullptr;
  QComboBox* edt_tmark = nullptr;
  QLineEdit* edt_reprintPassword = nullptr;
  QPushButton* BtnThree = nullptr;
  QPushButton* Btn7 = nullptr;

 protected:
  void ResetResult() override;
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const SettingsStep& step);

  UnitScalora& bo_;
};

}  // namespace velmar
