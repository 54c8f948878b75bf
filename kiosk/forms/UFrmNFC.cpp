/*
 * Weighs an internal-transfer truck from a card swipe: HandleCard passes the card id and the
 * form's context to InternalCardSwipe and accepts the dialog when that reports a weighing. A
 * double click on Edit1 instead looks up a card for the plate shown and puts its digits in the
 * input field. The bottom buttons come from a free function that the ship card form calls too.
 */
#include "kiosk/forms/UFrmNFC.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include "kiosk/forms/TapGuard.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"

namespace velmar {

void AddCardFormButtons(TFrmCardBase& form, QPushButton*& leave, QPushButton*& close,
                        QPushButton*& check, CardClients clients, CardFormHost& host) {
  leave = form.AddCardButton(QStringLiteral("BtnLeave"), QStringLiteral("下地磅"),
                             QRect(30, 480, 320, 120), true);
  check = form.AddCardButton(QStringLiteral("BtnCheck"), QStringLiteral("卡使用检测"),
                             QRect(390, 480, 320, 120), false);
  close = form.AddCardButton(QStringLiteral("BtnClose"), QStringLiteral("关闭"),
                             QRect(750, 480, 320, 120), false);
  // This button and the close button both end in reject(), so FLeaveRequested is what tells the
  // two apart afterwards.
  QObject::connect(leave, &QPushButton::clicked, &form, [&form] {
    form.FLeaveRequested = true;
    form.reject();
  });
  QObject::connect(close, &QPushButton::clicked, &form, &QDialog::reject);
  // The lambda outlives this call, so clients is copied into it, while host is held by reference
  // and must outlive the form.
  QObject::connect(check, &QPushButton::clicked, &form, [&form, clients, &host] {
    const TapGuard::Opening opening;
    TFrmNFCCheck checkForm(&form, clients, host);
    checkForm.exec();
    form.ResetCardField();
  });
}

TFrmNFC::TFrmNFC(QWidget* parent, CardClients clients, CardFormHost& host)
    : TFrmCardBase(parent, QStringLiteral("FrmNFC"), clients, host, true),
      clients_(clients),
      host_(host) {
  setWindowTitle(QStringLiteral("内部转运NFC刷卡"));
  Edit1 = ShownEdit(this, QStringLiteral("Edit1"), QRect(400, 210, 200, 60), 32);
  Edit1->setText(QStringLiteral("内转"));
  Edit1->installEventFilter(this);
  AddCardFormButtons(*this, BtnLeave, BtnClose, BtnCheck, clients_, host_);
}

// Returning true ends the double click here, so the line edit does not also select its text.
bool TFrmNFC::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick) {
    Edit1DblClick();
    return true;
  }
  return TFrmCardBase::eventFilter(watched, event);
}

void TFrmNFC::Edit1DblClick() {
  const auto digits = FillInBoundCard(Lookups(), lbl_inputPlate->text().trimmed().toStdString(),
                                      edt_nfcIdNew->text().toStdString());
  // Without a result the digits already in the field stay as they are.
  if (digits) edt_nfcIdNew->setText(QString::fromStdString(*digits));
  if (edt_nfcIdNew->isVisible() && edt_nfcIdNew->isEnabled()) edt_nfcIdNew->setFocus();
}

bool TFrmNFC::HandleCard(const std::string& cardId, const std::string&) {
  const bool weighed = InternalCardSwipe(Lookups(), cardId, Context());
  if (weighed) accept();
  return weighed;
}

}  // namespace velmar
