/*
 * Shows what a swiped card is bound to and lets the operator end that binding, without weighing
 * the truck. HandleCard gives the swipe to the CardCheckSteps object and returns false, so a swipe
 * does not close the form. The unbind and receipt buttons go through Press, which hands the card
 * field's text to the step and locks the controls while it runs.
 */
#include "kiosk/forms/UFrmNFCCheck.h"

#include <QLineEdit>
#include <QPushButton>

namespace velmar {

// The base class is constructed before steps_, so Lookups() can already be used in the initialiser
// list.
TFrmNFCCheck::TFrmNFCCheck(QWidget* parent, CardClients clients, CardFormHost& host)
    : TFrmCardBase(parent, QStringLiteral("FrmNFCCheck"), clients, host, false), steps_(Lookups()) {
  setWindowTitle(QStringLiteral("NFC刷卡检测 "));
  using Receipt = CardCheckSteps::Receipt;
  BtnLeave = AddCardButton(QStringLiteral("BtnLeave"), QStringLiteral("解绑"),
                           QRect(30, 480, 240, 120), true);
  BtnNFCMaterialCar = AddCardButton(QStringLiteral("BtnNFCMaterialCar"), QStringLiteral("临时收料"),
                                    QRect(300, 480, 240, 120), false);
  BtnInsideWeigh = AddCardButton(QStringLiteral("BtnInsideWeigh"), QStringLiteral("内转收料"),
                                 QRect(570, 480, 240, 120), false);
  BtnClose = AddCardButton(QStringLiteral("BtnClose"), QStringLiteral("关闭"),
                           QRect(840, 480, 230, 120), false);
  connect(BtnLeave, &QPushButton::clicked, this,
          [this] { Press(BtnLeave, [this](std::string_view p) { steps_.Unbind(p); }); });
  connect(BtnNFCMaterialCar, &QPushButton::clicked, this, [this] {
    Press(BtnNFCMaterialCar,
          [this](std::string_view p) { steps_.Receive(Receipt::kTemporary, p); });
  });
  connect(BtnInsideWeigh, &QPushButton::clicked, this, [this] {
    Press(BtnInsideWeigh, [this](std::string_view p) { steps_.Receive(Receipt::kInternal, p); });
  });
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Needs both receipt buttons, so it may run only once the constructor has created them. Their
// visibility is decided anew at each reset.
void TFrmNFCCheck::ResetResult() {
  TFrmCardBase::ResetResult();
  steps_.Reset();
  const UnitScalora* bo = Lookups().Clients().backoffice;
  BtnNFCMaterialCar->setVisible(
      CardCheckSteps::ReceiptShown(bo, CardCheckSteps::Receipt::kTemporary));
  BtnInsideWeigh->setVisible(CardCheckSteps::ReceiptShown(bo, CardCheckSteps::Receipt::kInternal));
}

bool TFrmNFCCheck::HandleCard(const std::string& cardId, const std::string& typed) {
  steps_.Swipe(cardId, typed);
  return false;
}

void TFrmNFCCheck::Press(QPushButton* button,
                         const std::function<void(std::string_view prefix)>& steps) {
  // A swipe still being looked up has the card field disabled: the press
  // waits for the operator to press again, as the swipe may change the card.
  if (!edt_nfcIdNew->isEnabled()) return;
  const std::string prefix = edt_nfcIdNew->text().trimmed().toStdString();
  button->setEnabled(false);
  button->hide();
  // The disabled field also holds back the other step buttons, because Press returns at once while
  // it is disabled.
  edt_nfcIdNew->setEnabled(false);
  // Exceptions must not leave a Qt slot, and catching them here lets the lines below bring the
  // button and field back.
  try {
    steps(prefix);
  } catch (...) {
    // The press ends like any other: the operator may press again.
  }
  button->setEnabled(true);
  button->show();
  edt_nfcIdNew->setEnabled(true);
  edt_nfcIdNew->setFocus();
}

}  // namespace velmar
