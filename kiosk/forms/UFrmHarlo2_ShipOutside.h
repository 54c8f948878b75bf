#pragma once
#include <QString>

#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

class TTilePicker;

// "外部船 打过磅单": the driver of a truck for an outside ship chooses the
// ship's note from tiles and weighs the truck in for it. The opener sets
// the plate and the state caption and reads FWeighed() and
// FLeaveRequested() after it closed.
class TFrmHarlo2_ShipOutside : public VelmarDialog {
  Q_OBJECT
 public:
  TFrmHarlo2_ShipOutside(QWidget* parent, OutsideShipPorts ports);

  bool FWeighed() const { return steps_.Weighed(); }
  bool FLeaveRequested() const { return steps_.LeaveRequested(); }
  const OutsideShipSteps& Steps() const { return steps_; }
  // The notes shown by a form without the phase-two system (screenshots).
  void Preset(std::vector<TKT2WhDeliver> notes) { steps_.Preset(std::move(notes)); }

  QLineEdit* edt_carNo = nullptr;
  QLineEdit* lbl_inputPlate = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* edt_msgNfc = nullptr;
  TTilePicker* AdvLV1 = nullptr;
  QLineEdit* edt_tempName = nullptr;
  QPushButton* BtnNFCMaterialCar = nullptr;
  QPushButton* BtnClose2 = nullptr;

  static constexpr int kWidth = 1300;
  // The form without its tiles.
  static constexpr int kBaseHeight = 420;

 protected:
  void ResetResult() override;

 private:
  void Choose(int index);
  void Weigh();
  void Place(int tilesHeight);

  OutsideShipSteps steps_;
};

}  // namespace velmar
