/*
 * Shows a longer question in the base class's read-only text area and takes yes or no as the
 * answer.
 */
#include "kiosk/forms/UFrmChoiseMessage3.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmar {

TFrmChoiseMessage3::TFrmChoiseMessage3(QWidget* parent)
    : TFrmMessageBase(parent, QStringLiteral("FrmChoiseMessage3"), 1140, 464) {
  edt_msg = MakeTextArea(QRect(20, 30, 1100, 260), QStringLiteral("#ffffe1"));
  edt_msg2 = new QLineEdit(this);
  edt_msg2->setObjectName(QStringLiteral("edt_msg2"));
  edt_msg2->hide();
  BtnSave =
      AddButton(QStringLiteral("BtnSave"), QStringLiteral("是"), QRect(200, 320, 300, 110), 60);
  BtnClose =
      AddButton(QStringLiteral("BtnClose"), QStringLiteral("否"), QRect(640, 320, 300, 110), 60);
  // 是 sets FConfirmed through Confirm before closing; 否 only rejects, so the flag stays as
  // ResetResult left it.
  connect(BtnSave, &QPushButton::clicked, this, &TFrmChoiseMessage3::Confirm);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmChoiseMessage3::ShowText() {
  edt_msg->setPlainText(FMessage);
  // With the focus here the arrow keys can scroll a long question.
  edt_msg->setFocus();
}

}  // namespace velmar
