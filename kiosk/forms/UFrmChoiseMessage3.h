#pragma once
#include "kiosk/forms/UFrmChoiseMessage.h"

namespace velmar {

// A longer question in a wrapped text area, "是" / "否".
class TFrmChoiseMessage3 : public TFrmMessageBase {
  Q_OBJECT
 public:
  explicit TFrmChoiseMessage3(QWidget* parent = nullptr);
  QPlainTextEdit* edt_msg = nullptr;
  QLineEdit* edt_msg2 = nullptr;  // kept empty and hidden

 protected:
  void ShowText() override;
};

}  // namespace velmar
