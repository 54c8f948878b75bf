/*
 * Builds a message dialog that runs Confirm from its button, from a mouse release on the text or
 * from a left release on the background.
 */
#include "kiosk/forms/UFrmOKMessage.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velmar {

TFrmOKMessage::TFrmOKMessage(QWidget* parent)
    : TFrmMessageBase(parent, QStringLiteral("FrmOKMessage"), 1142, 456) {
  edt_msg = MakeTextArea(QRect(21, 30, 1100, 260), QStringLiteral("white"));
  // A QPlainTextEdit gets its mouse events on the viewport, so a filter on the edit itself would
  // miss the touch.
  edt_msg->viewport()->installEventFilter(this);
  edt_msg2 = new QLineEdit(this);
  edt_msg2->setObjectName(QStringLiteral("edt_msg2"));
  edt_msg2->hide();
  BtnSave = AddButton(QStringLiteral("BtnSave"), QStringLiteral("确定"), QRect(421, 316, 300, 110),
                      60, true);
  BtnClose =
      AddButton(QStringLiteral("BtnClose"), QStringLiteral("否"), QRect(760, 316, 300, 110), 60);
  BtnClose->hide();
  connect(BtnSave, &QPushButton::clicked, this, &TFrmOKMessage::Confirm);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmOKMessage::ShowText() {
  edt_msg->setPlainText(FMessage);
  edt_msg2->setText(FMessage);
  edt_msg->setFocus();
}

bool TFrmOKMessage::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse button counts here, while the background takes the left one only.
  if (watched == edt_msg->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Confirm();
    // True keeps the release from the text area, as the dialog has already been confirmed.
    return true;
  }
  return TFrmMessageBase::eventFilter(watched, event);
}

void TFrmOKMessage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Confirm();
    return;
  }
  TFrmMessageBase::mouseReleaseEvent(event);
}

}  // namespace velmar
