#pragma once
#include <QString>

#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

// "班次皮重": writes the empty truck's weight as its tare of the current
// shift and prints the shift-tare ticket. The opener sets the plate, the
// state caption and the weight before showing it and reads FTareWritten()
// after it closed.
class TFrmBaseClassWeigh : public VelmarDialog {
  Q_OBJECT
 public:
  TFrmBaseClassWeigh(QWidget* parent, ShiftTarePorts ports);

  bool FTareWritten() const { return steps_.TareWritten(); }

  QLineEdit* edt_carNo = nullptr;
  QLineEdit* lbl_inputPlate = nullptr;
  // Shown only: the weight written is the one given before showing.
  QLineEdit* edt_tareWeigh = nullptr;
  QLineEdit* edt_BaseClass = nullptr;
  QLineEdit* edt_BaseClassWeigh = nullptr;
  QLabel* edt_msgBaseClassWeigh = nullptr;
  QPushButton* BtnLeave = nullptr;
  QPushButton* BtnClose = nullptr;

  // Closing abandons the form's look-ups; while its write waits the form
  // stays open: the tare has gone out, and its answer decides the ticket and
  // what the lane does next.
  void done(int result) override;

 protected:
  void ResetResult() override;

 private:
  void Confirm();

  ShiftTareSteps steps_;
  bool writing_ = false;
};

}  // namespace velmar
