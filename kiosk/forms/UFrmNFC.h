#pragma once
#include "kiosk/forms/UFrmNFC_CardForm.h"

class QPushButton;

namespace velmar {

// The internal-transfer card form: the driver of an internal-transfer truck
// swipes the transport card to weigh in with its binding or out with the
// card of the open record.
class TFrmNFC : public TFrmCardBase {
  Q_OBJECT
 public:
  TFrmNFC(QWidget* parent, CardClients clients, CardFormHost& host);

  QLineEdit* Edit1 = nullptr;  // "内转"; a double click fills in the open record's card
  QPushButton* BtnLeave = nullptr;
  QPushButton* BtnClose = nullptr;
  QPushButton* BtnCheck = nullptr;

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  bool HandleCard(const std::string& cardId, const std::string& typed) override;

 private:
  void Edit1DblClick();

  CardClients clients_;
  CardFormHost& host_;
};

// Adds the leave, close and card-check buttons every weighing card form has;
// the check form opens over form with the same clients and host.
void AddCardFormButtons(TFrmCardBase& form, QPushButton*& leave, QPushButton*& close,
                        QPushButton*& check, CardClients clients, CardFormHost& host);

}  // namespace velmar
