#pragma once
#include <functional>

#include "kiosk/forms/UFrmNFC_CardForm.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"

class QPushButton;

namespace velmar {

// The card check form: shows what a card is bound to and whether it was
// weighed, and ends its binding (plain, or as one of the two receipts).
class TFrmNFCCheck : public TFrmCardBase {
  Q_OBJECT
 public:
  TFrmNFCCheck(QWidget* parent, CardClients clients, CardFormHost& host);

  QPushButton* BtnLeave = nullptr;           // "解绑"
  QPushButton* BtnNFCMaterialCar = nullptr;  // "临时收料"
  QPushButton* BtnInsideWeigh = nullptr;     // "内转收料"
  QPushButton* BtnClose = nullptr;

 protected:
  bool HandleCard(const std::string& cardId, const std::string& typed) override;
  void ResetResult() override;

 private:
  // Runs a button's steps with the button out of reach until they end.
  void Press(QPushButton* button, const std::function<void(std::string_view prefix)>& steps);

  CardCheckSteps steps_;
};

}  // namespace velmar
