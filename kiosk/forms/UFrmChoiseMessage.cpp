#include "kiosk/forms/UFrmChoiseMessage.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmar {

TFrmMessageBase::TFrmMessageBase(QWidget* parent, const QString& name, int width, int height)
    : VelmarDialog(parent, name, width, height) {}

void TFrmMessageBase::ResetResult() {
  FConfirmed = false;
  setWindowTitle(FTitle);
  ShowText();
}

void TFrmMessageBase::Confirm() {
  FConfirmed = true;
  accept();
}

QPlainTextEdit* TFrmMessageBase::MakeTextArea(const QRect& geometry, const QString& background) {
  auto* area = new QPlainTextEdit(this);
  area->setObjectName(QStringLiteral("edt_msg"));
  area->setGeometry(geometry);
  area->setReadOnly(true);
  area->setFont(KioskFont(60, true));
  area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  area->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; }").arg(background));
  return area;
}

TFrmChoiseMessage::TFrmChoiseMessage(QWidget* parent)
    : TFrmMessageBase(parent, QStringLiteral("FrmChoiseMessage"), 872, 414) {
  // The question only shows: a card swipe (digits and Enter) typed while the
  // box is open must never become its text.
  edt_msg = ShownEdit(this, QStringLiteral("edt_msg"), QRect(36, 60, 800, 111), 60);
  BtnSave = AddButton(QStringLiteral("BtnSave"), QStringLiteral("是"), QRect(120, 240, 260, 110),
                      60, true);
  BtnClose =
      AddButton(QStringLiteral("BtnClose"), QStringLiteral("否"), QRect(492, 240, 260, 110), 60);
  // Touched, never focused: keys reach the box itself, where only Esc acts.
  BtnSave->setFocusPolicy(Qt::NoFocus);
  BtnClose->setFocusPolicy(Qt::NoFocus);
  connect(BtnSave, &QPushButton::clicked, this, &TFrmChoiseMessage::Confirm);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmChoiseMessage::ShowText() {
  edt_msg->setText(FMessage);
  // A question longer than the line reads from its start.
  edt_msg->setCursorPosition(0);
  setFocus();
}

}  // namespace velmar
