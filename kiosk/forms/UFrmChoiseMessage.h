#pragma once
#include <QString>

#include "kiosk/forms/VelmarDialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmar {

// The three message boxes share their fields: the caller sets FMessage (and
// may set FTitle) before showing, and reads FConfirmed after the box closed.
class TFrmMessageBase : public VelmarDialog {
  Q_OBJECT
 public:
  QString FTitle = QStringLiteral("消息提示");
  QString FMessage = QStringLiteral("是否确认");
  bool FConfirmed = false;

  QPushButton* BtnSave = nullptr;
  QPushButton* BtnClose = nullptr;

 protected:
  TFrmMessageBase(QWidget* parent, const QString& name, int width, int height);
  void ResetResult() override;
  // Puts FMessage into the form's text control and gives it the focus.
  virtual void ShowText() = 0;
  void Confirm();
  // The multi-line text area of the two longer boxes.
  QPlainTextEdit* MakeTextArea(const QRect& geometry, const QString& background);
};

// A short question on one line, "是" / "否".
class TFrmChoiseMessage : public TFrmMessageBase {
  Q_OBJECT
 public:
  explicit TFrmChoiseMessage(QWidget* parent = nullptr);
  QLineEdit* edt_msg = nullptr;

 protected:
  void ShowText() override;
};

}  // namespace velmar
