/*
 * Weighs a truck carrying ship cargo from one card swipe: HandleCard runs ShipCardSwipe with the
 * form's context and accepts the dialog only on a weighing. Otherwise the form stays open for
 * another swipe.
 */
#include "kiosk/forms/UFrmNFCShip.h"

#include <QLineEdit>
#include <QPushButton>

#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"

namespace velmar {

TFrmNFCShip::TFrmNFCShip(QWidget* parent, CardClients clients, CardFormHost& host)
    : TFrmCardBase(parent, QStringLiteral("FrmNFCShip"), clients, host, true) {
  setWindowTitle(QStringLiteral("船运NFC刷卡"));
  Edit1 = new QLineEdit(QStringLiteral("卸船"), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(400, 210, 200, 60);
  Edit1->setFont(KioskFont(32, true));
  // Disabled, so the field serves as a caption and takes no input or focus.
  Edit1->setEnabled(false);
  AddCardFormButtons(*this, BtnLeave, BtnClose, BtnCheck, clients, host);
}

bool TFrmNFCShip::HandleCard(const std::string& cardId, const std::string&) {
  const bool weighed = ShipCardSwipe(Lookups(), cardId, Context());
  if (weighed) accept();
  return weighed;
}

}  // namespace velmar
