/*
 * Builds the on-screen plate keyboard and routes each key press through the plate rules. The rule
 * lists supply the captions, and a press sends the field's whole text with the caption to
 * ApplyPlateKey, whose answer replaces the text. Confirm closes the dialog only when PlateRefusal
 * has no objection, while 退出 rejects and leaves FOk alone.
 */
#include "kiosk/forms/UFrmCarKeyboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "kiosk/forms/UFrmCarKeyboard_Rules.h"

namespace velmar {
namespace {

// The steps include the gaps: 90 - 84 leaves 6 pixels between columns, 74 - 66 leaves 8 between
// rows.
constexpr int kCols = 13, kKeyW = 84, kKeyH = 66, kStepX = 90, kStepY = 74, kLeft = 25, kTop = 110;

}  // namespace

// The last column needs no gap after it, hence the 6 taken off: 50 + 1170 - 6 = 1214.
TFrmCarKeyboard::TFrmCarKeyboard(QWidget* parent)
    : VelmarDialog(parent, QStringLiteral("FrmCarKeyboard"), 2 * kLeft + kCols * kStepX - 6, 660) {
  setWindowTitle(QStringLiteral("车牌键盘"));
  auto* label = new QLabel(QStringLiteral("当前车牌"), this);
  label->setGeometry(kLeft, 30, 180, 60);
  label->setFont(KioskFont(36, true));
  edt_carNumber =
      ShownEdit(this, QStringLiteral("edt_carNumber"), QRect(kLeft + 190, 20, 600, 76), 52);

  // Digits on the first row, the letters on two, then the province and
  // special characters, with 退格 last.
  std::vector<std::vector<std::string_view>> rows(6);
  rows[0] = PlateDigitKeys();
  // The slices are not bounds-checked: there must be at least 13 letters here and 26 provinces
  // below.
  const auto& letters = PlateLetterKeys();
  rows[1].assign(letters.begin(), letters.begin() + kCols);
  rows[2].assign(letters.begin() + kCols, letters.end());
  const auto& provinces = PlateProvinceKeys();
  rows[3].assign(provinces.begin(), provinces.begin() + kCols);
  rows[4].assign(provinces.begin() + kCols, provinces.begin() + 2 * kCols);
  rows[5].assign(provinces.begin() + 2 * kCols, provinces.end());
  for (std::string_view s : PlateSpecialKeys()) rows[5].push_back(s);
  // Stays last because it is 2 * 84 + 6 = 174 wide and covers the next column too.
  rows[5].push_back(kPlateBackspaceCaption);

  int n = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const QString caption = Q(rows[r][c]);
      const bool back = rows[r][c] == kPlateBackspaceCaption;
      QPushButton* key =
          AddButton(QStringLiteral("sbtn_car%1").arg(++n), caption,
                    QRect(kLeft + static_cast<int>(c) * kStepX, kTop + static_cast<int>(r) * kStepY,
                          back ? 2 * kKeyW + 6 : kKeyW, kKeyH),
                    back ? 28 : 36, back);
      key->setFocusPolicy(Qt::NoFocus);
      // Key() compares this property, not the button's text.
      key->setProperty("caption", caption);
      connect(key, &QPushButton::clicked, this, [this, caption] { PressKey(caption); });
    }
  }
  // Below six key rows: 110 + 444 + 10 = 564, so the 90 high buttons end at 654 of 660.
  const int y = kTop + 6 * kStepY + 10;
  BtnYes = AddButton(QStringLiteral("BtnYes"), QStringLiteral("确定"),
                     QRect(width() / 2 - 330, y, 300, 90), 40, true);
  BtnNo = AddButton(QStringLiteral("BtnNo"), QStringLiteral("退出"),
                    QRect(width() / 2 + 30, y, 300, 90), 40);
  BtnYes->setFocusPolicy(Qt::NoFocus);
  BtnNo->setFocusPolicy(Qt::NoFocus);
  connect(BtnYes, &QPushButton::clicked, this, &TFrmCarKeyboard::Confirm);
  connect(BtnNo, &QPushButton::clicked, this, &QDialog::reject);
}

QPushButton* TFrmCarKeyboard::Key(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("caption").toString() == caption) return b;
  return nullptr;
}

std::string TFrmCarKeyboard::Plate() const { return TrimText(edt_carNumber->text().toStdString()); }

void TFrmCarKeyboard::PressKey(const QString& caption) {
  // For example "粤A1" and the key "京" give "京A1".
  edt_carNumber->setText(QString::fromStdString(
      ApplyPlateKey(edt_carNumber->text().toStdString(), caption.toStdString())));
}

void TFrmCarKeyboard::Confirm() {
  const std::string_view refusal = PlateRefusal(edt_carNumber->text().toStdString(), FCheckPlate);
  if (!refusal.empty()) {
    Refuse(Q(refusal));
    return;
  }
  // Set before accept(), so the result is ready when the dialog closes.
  FOk = true;
  accept();
}

}  // namespace velmar
