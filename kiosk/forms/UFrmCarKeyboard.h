#pragma once
#include <QString>
#include <string>

#include "kiosk/forms/VelmarDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

// The plate keyboard. The caller puts the initial plate into edt_carNumber,
// may switch the plate rule off, and reads FOk and Plate() after it closed.
class TFrmCarKeyboard : public VelmarDialog {
  Q_OBJECT
 public:
  explicit TFrmCarKeyboard(QWidget* parent = nullptr);

  bool FOk = false;
  bool FCheckPlate = true;

  QLineEdit* edt_carNumber = nullptr;
  QPushButton* BtnYes = nullptr;  // "确定"
  QPushButton* BtnNo = nullptr;   // "退出"

  // The key with that caption ("粤", "A", "退格", ...); null when none.
  QPushButton* Key(const QString& caption) const;
  std::string Plate() const;

 protected:
  void ResetResult() override { FOk = false; }

 private:
  void PressKey(const QString& caption);
  void Confirm();
};

}  // namespace velmar
