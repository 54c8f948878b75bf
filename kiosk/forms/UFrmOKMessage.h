#pragma once
#include "kiosk/forms/UFrmChoiseMessage.h"

namespace velmar {

// A longer message with "确定"; touching the message or the background
// confirms as well, so a driver cannot miss the button.
class TFrmOKMessage : public TFrmMessageBase {
  Q_OBJECT
 public:
  explicit TFrmOKMessage(QWidget* parent = nullptr);
  QPlainTextEdit* edt_msg = nullptr;
  QLineEdit* edt_msg2 = nullptr;  // holds the message, hidden

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void ShowText() override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace velmar
