#pragma once
#include <memory>

#include "kiosk/forms/UFrmNFCMaterialCar_Rules.h"
#include "kiosk/forms/UFrmNFC_CardForm.h"

class QPushButton;

namespace velmar {

class TTilePicker;

// "NFC刷卡 绑定物料【内转】": weighs a truck by its card like the plain
// internal-transfer card form, and binds an unbound card to the goods of an
// unloading place chosen from tiles before weighing it in.
class TFrmNFCMaterialCar : public TFrmCardBase {
  Q_OBJECT
 public:
  // allPlaces: places with several goods get a tile too.
  TFrmNFCMaterialCar(QWidget* parent, CardClients clients, CardFormHost& host, bool allPlaces);
  ~TFrmNFCMaterialCar() override;

  const GoodsBindingSteps& Steps() const { return *steps_; }
  void Preset(std::vector<TITBaseInLoadGood> places) { steps_->Preset(std::move(places)); }

  bool eventFilter(QObject* watched, QEvent* event) override;

  TTilePicker* AdvLV1 = nullptr;
  QLineEdit* edt_tempName = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BtnNFCMaterialCar = nullptr;
  QPushButton* BtnClose2 = nullptr;

  static constexpr int kWidth = 1300;
  // The form without its tiles.
  static constexpr int kBaseHeight = 610;

 protected:
  void ResetResult() override;
  bool HandleCard(const std::string& cardId, const std::string& typed) override;

 private:
  void Choose(int index);
  void Bind();
  void Place(int tilesHeight);
  // The operator's fill-in of the open record's card, as on the plain form.
  void Edit1DblClick();

  std::unique_ptr<GoodsBindingSteps> steps_;
};

}  // namespace velmar
