/*
 * Shows the notes of outside ships as tiles and weighs a truck in for the chosen one. The notes,
 * the choice and the message live in steps_; the widgets only display them. ResetResult loads the
 * notes and fits the form to them, a tile press goes through Choose, and the weigh button through
 * Weigh, which closes the form on success. The plate and the caption are read from edt_carNo and
 * lbl_inputPlate, so both have to be filled before ResetResult runs.
 */
#include "kiosk/forms/UFrmHarlo2_ShipOutside.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kiosk/forms/FormWait.h"
#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

constexpr int kShipTilesTop = 200;

}  // namespace

TFrmHarlo2_ShipOutside::TFrmHarlo2_ShipOutside(QWidget* parent, OutsideShipPorts ports)
    : VelmarDialog(parent, QStringLiteral("TFrmHarlo2_ShipOutside"), kWidth,
                   kBaseHeight + kTileRowHeight),
      steps_(std::move(ports)) {
  setWindowTitle(QStringLiteral("外部船 打过磅单"));
  auto* plateLabel = new QLabel(QStringLiteral("车牌号"), this);
  plateLabel->setGeometry(30, 20, 160, 70);
  plateLabel->setFont(KioskFont(36, true));
  edt_carNo = ShownEdit(this, QStringLiteral("edt_carNo"), QRect(200, 20, 460, 70), 40);
  lbl_inputPlate = ShownEdit(this, QStringLiteral("lbl_inputPlate"), QRect(680, 20, 300, 70), 36);
  lbl_inputPlate->setEnabled(false);
  Edit1 = ShownEdit(this, QStringLiteral("Edit1"), QRect(1000, 20, 270, 70), 36);
  Edit1->setText(QStringLiteral("外船"));
  Edit1->setEnabled(false);
  edt_msgNfc = new QLabel(this);
  edt_msgNfc->setObjectName(QStringLiteral("edt_msgNfc"));
  edt_msgNfc->setGeometry(30, 105, kWidth - 60, 80);
  edt_msgNfc->setFont(KioskFont(32, true));
  edt_msgNfc->setWordWrap(true);
  edt_msgNfc->setStyleSheet(QStringLiteral("color: red; background: white;"));

  AdvLV1 = new TTilePicker(this, QStringLiteral("AdvLV1"), kWidth - 60);
  AdvLV1->move(30, kShipTilesTop);
  connect(AdvLV1, &TTilePicker::chosen, this, [this](int index) { Choose(index); });

  // This edit and the two buttons get empty rectangles, because Place positions them below the
  // tiles.
  edt_tempName = ShownEdit(this, QStringLiteral("edt_tempName"), QRect(), 36);
  BtnNFCMaterialCar = AddButton(QStringLiteral("BtnNFCMaterialCar"), QStringLiteral("外船首次过磅"),
                                QRect(), 40, true);
  BtnClose2 = AddButton(QStringLiteral("BtnClose2"), QStringLiteral("关闭"), QRect(), 40);
  connect(BtnNFCMaterialCar, &QPushButton::clicked, this, [this] { Weigh(); });
  connect(BtnClose2, &QPushButton::clicked, this, [this] { reject(); });
  Place(kTileRowHeight);
}

// Moves everything below the tiles along with them. With tiles 300 high, bottom is 500, the
// buttons reach from 610 to 700 and the form is 720 high, which leaves a margin of 20.
void TFrmHarlo2_ShipOutside::Place(int tilesHeight) {
  AdvLV1->resize(kWidth - 60, tilesHeight);
  const int bottom = kShipTilesTop + tilesHeight;
  edt_tempName->setGeometry(30, bottom + 20, kWidth - 60, 70);
  BtnNFCMaterialCar->setGeometry(330, bottom + 110, 300, 90);
  BtnClose2->setGeometry(700, bottom + 110, 260, 90);
  setFixedSize(kWidth, kBaseHeight + tilesHeight);
}

void TFrmHarlo2_ShipOutside::ResetResult() {
  const std::string caption = steps_.Show(edt_carNo->text().trimmed().toStdString(),
                                          lbl_inputPlate->text().trimmed().toStdString());
  // Show may turn a second weighing into a first one. The result must go back into the box, as
  // Weigh takes the caption from there.
  lbl_inputPlate->setText(Q(caption));
  std::vector<std::string> ships;
  // Each note gives a tile, even with a blank number, because the tile's index is used as the
  // index into the notes.
  for (const TKT2WhDeliver& note : steps_.Notes()) ships.push_back(TrimText(note.carNumber));
  AdvLV1->SetTiles(ships);
  Place(TileAreaHeight(ships.size()));
  edt_tempName->clear();
  edt_msgNfc->setText(Q(steps_.Message()));
  BtnNFCMaterialCar->setEnabled(true);
}

// An index outside the notes clears the choice, and the text box with it.
void TFrmHarlo2_ShipOutside::Choose(int index) {
  steps_.Choose(index);
  edt_tempName->setText(Q(steps_.ChoiceText()));
}

void TFrmHarlo2_ShipOutside::Weigh() {
  bool weighed = false;
  {
    // The message line says the weighing runs, in place of the last
    // attempt's refusal, until this attempt's outcome replaces it.
    FormWait wait(*this, QStringLiteral("正在过磅，请稍等…"), edt_msgNfc);
    if (!wait.Started()) return;
    // The weighing pumps the window's events: a second press meanwhile finds
    // the button disabled.
    BtnNFCMaterialCar->setEnabled(false);
    // Whatever the weighing throws is caught here, so the button is enabled again and the form
    // stays open for another attempt.
    try {
      weighed = steps_.Weigh(edt_carNo->text().trimmed().toStdString(),
                             lbl_inputPlate->text().trimmed().toStdString());
    } catch (...) {
      weighed = false;
    }
    BtnNFCMaterialCar->setEnabled(true);
  }
  if (weighed) {
    accept();
    return;
  }
  // Written after the block, since the wait uses this same label while it lasts.
  edt_msgNfc->setText(Q(steps_.Message()));
}

}  // namespace velmar
