/*
 * Weighs a truck by its card, and can first bind an unbound card to the goods of a place picked
 * from tiles. The form holds only widgets and passes every decision to GoodsBindingSteps, which
 * reports back through the form as its view. ResetResult loads the places and lays out the tiles;
 * Choose records the pick, and HandleCard or Bind then runs the weighing and accepts the dialog on
 * success.
 */
#include "kiosk/forms/UFrmNFCMaterialCar.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

constexpr int kPlaceTilesTop = 390;

}  // namespace

TFrmNFCMaterialCar::TFrmNFCMaterialCar(QWidget* parent, CardClients clients, CardFormHost& host,
                                       bool allPlaces)
    : TFrmCardBase(parent, QStringLiteral("TFrmNFCMaterialCar"), clients, host, true, kWidth,
                   kBaseHeight + kTileRowHeight),
      steps_(std::make_unique<GoodsBindingSteps>(Lookups(), *this, clients, allPlaces)) {
  setWindowTitle(QStringLiteral("NFC刷卡 绑定物料【内转】"));
  edt_msgNfc->setGeometry(30, 290, kWidth - 60, 90);
  AdvLV1 = new TTilePicker(this, QStringLiteral("AdvLV1"), kWidth - 60);
  AdvLV1->move(30, kPlaceTilesTop);
  connect(AdvLV1, &TTilePicker::chosen, this, [this](int index) { Choose(index); });
  // The empty rectangles here and below are placeholders: Place sets the real geometry at the end
  // of the constructor and after each reload of the tiles.
  edt_tempName = ShownEdit(this, QStringLiteral("edt_tempName"), QRect(), 36);
  Edit1 = ShownEdit(this, QStringLiteral("Edit1"), QRect(), 36);
  Edit1->setText(QStringLiteral("内转"));
  BtnNFCMaterialCar = AddButton(QStringLiteral("BtnNFCMaterialCar"), QStringLiteral("绑内转物料"),
                                QRect(), 40, true);
  BtnClose2 = AddButton(QStringLiteral("BtnClose2"), QStringLiteral("关闭"), QRect(), 40);
  connect(BtnNFCMaterialCar, &QPushButton::clicked, this, [this] { Bind(); });
  connect(BtnClose2, &QPushButton::clicked, this, [this] { reject(); });
  for (QWidget* w : {static_cast<QWidget*>(AdvLV1->viewport()), static_cast<QWidget*>(edt_tempName),
                     static_cast<QWidget*>(Edit1)})
    KeepFocusOnClick(w);
  Place(kTileRowHeight);
}

TFrmNFCMaterialCar::~TFrmNFCMaterialCar() = default;

bool TFrmNFCMaterialCar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick) {
    Edit1DblClick();
    return true;
  }
  return TFrmCardBase::eventFilter(watched, event);
}

void TFrmNFCMaterialCar::Edit1DblClick() {
  const auto digits = FillInBoundCard(Lookups(), lbl_inputPlate->text().trimmed().toStdString(),
                                      edt_nfcIdNew->text().toStdString());
  if (digits) edt_nfcIdNew->setText(QString::fromStdString(*digits));
  if (edt_nfcIdNew->isVisible() && edt_nfcIdNew->isEnabled()) edt_nfcIdNew->setFocus();
}

// Everything below the tiles moves with their height. With tilesHeight 100, bottom is 490, the
// text fields span 510 to 580, the buttons 600 to 690, and the form is 710 high, which leaves a
// margin of 20.
void TFrmNFCMaterialCar::Place(int tilesHeight) {
  AdvLV1->resize(kWidth - 60, tilesHeight);
  const int bottom = kPlaceTilesTop + tilesHeight;
  edt_tempName->setGeometry(30, bottom + 20, 960, 70);
  Edit1->setGeometry(1010, bottom + 20, 260, 70);
  BtnNFCMaterialCar->setGeometry(330, bottom + 110, 300, 90);
  BtnClose2->setGeometry(700, bottom + 110, 260, 90);
  setFixedSize(kWidth, kBaseHeight + tilesHeight);
}

void TFrmNFCMaterialCar::ResetResult() {
  // The old message is cleared before the places load, because LoadPlaces may show a failure text
  // that a later clearing would wipe out.
  ShowMessage({});
  TFrmCardBase::ResetResult();
  steps_->LoadPlaces();
  std::vector<std::string> names;
  // Tiles keep the order of Places(), so the index the picker reports can go straight to
  // steps_->Choose.
  for (const PlaceTile& t : steps_->Places()) names.push_back(TrimText(t.shortName));
  AdvLV1->SetTiles(names);
  Place(TileAreaHeight(names.size()));
  edt_tempName->clear();
  BtnNFCMaterialCar->setEnabled(true);
  edt_nfcIdNew->setFocus();
}

void TFrmNFCMaterialCar::Choose(int index) {
  steps_->Choose(index);
  edt_tempName->setText(QString::fromStdString(steps_->ChoiceText()));
  // Focus goes back to the card field only when the choice was dropped, and only if the field can
  // take it.
  if (index < 0 && edt_nfcIdNew->isVisible() && edt_nfcIdNew->isEnabled()) edt_nfcIdNew->setFocus();
}

bool TFrmNFCMaterialCar::HandleCard(const std::string& cardId, const std::string&) {
  const bool weighed =
      steps_->Swipe(cardId, lbl_inputPlate->text().trimmed().toStdString(),
                    ckb_tareWeigh->isChecked(), edt_carNo->text().trimmed().toStdString());
  if (weighed) accept();
  return weighed;
}

void TFrmNFCMaterialCar::Bind() {
  if (steps_->Busy()) return;
  // The look-ups pump the window's events: neither a second press nor a
  // swipe may start meanwhile.
  BtnNFCMaterialCar->setEnabled(false);
  edt_nfcIdNew->setEnabled(false);
  bool weighed = false;
  try {
    // The card comes from edt_nfcId, the last swiped one, and not from the input field
    // edt_nfcIdNew.
    weighed = steps_->Bind(edt_nfcId->text().toStdString(),
                           lbl_inputPlate->text().trimmed().toStdString(),
                           ckb_tareWeigh->isChecked(), edt_carNo->text().trimmed().toStdString());
  } catch (...) {
    // A failure by exception counts as not weighed, so the controls are still restored below if
    // the form stays open.
    weighed = false;
  }
  if (weighed) {
    accept();
    return;
  }
  // The form may have been closed while events were pumped; then there is nothing left to restore.
  if (!isVisible()) return;
  // The truck left the scale while the binding waited: the form is done.
  if (!Lookups().Live()) {
    reject();
    return;
  }
  BtnNFCMaterialCar->setEnabled(true);
  edt_nfcIdNew->setEnabled(true);
  edt_nfcIdNew->setFocus();
}

}  // namespace velmar
