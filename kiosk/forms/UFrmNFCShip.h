#pragma once
#include "kiosk/forms/UFrmNFC_CardForm.h"

class QLineEdit;
class QPushButton;

namespace velmar {

// The ship card form: the driver of a truck with ship cargo swipes the card
// bound to the ship.
class TFrmNFCShip : public TFrmCardBase {
  Q_OBJECT
 public:
  TFrmNFCShip(QWidget* parent, CardClients clients, CardFormHost& host);

  QLineEdit* Edit1 = nullptr;  // "卸船"
  QPushButton* BtnLeave = nullptr;
  QPushButton* BtnClose = nullptr;
  QPushButton* BtnCheck = nullptr;

 protected:
  bool HandleCard(const std::string& cardId, const std::string& typed) override;
};

}  // namespace velmar
