/*
 * Builds the touch keypad and checks what is entered on it. A pad key becomes a key event sent to
 * the edit, where eventFilter judges it like a key from a keyboard; text that comes in another way
 * meets the EditTextRule. Save asks the rules for a verdict and closes the dialog only when the
 * entry is accepted. ResetResult fills the pad from mode_ and the F fields, so these have to be
 * set before it runs.
 */
#include "kiosk/forms/UFrmPasswordUpdate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/qt/UMyUtils_qt.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"

namespace velmar {
namespace {

// Pixels. The dialog is four key columns wide: 4 * 150 + 3 * 12 + 2 * 40 = 716.
constexpr int kKeyW = 150, kKeyH = 90, kGap = 12, kLeft = 40, kTop = 150;

}  // namespace

TFrmKeypad::TFrmKeypad(QWidget* parent, const QString& name, KeypadMode mode)
    : VelmarDialog(parent, name, 4 * kKeyW + 3 * kGap + 2 * kLeft, 720), mode_(std::move(mode)) {
  lbl_tareWeigh = new QLabel(this);
  lbl_tareWeigh->setObjectName(QStringLiteral("lbl_tareWeigh"));
  lbl_tareWeigh->setGeometry(kLeft, 20, width() - 2 * kLeft, 40);
  lbl_tareWeigh->setFont(KioskFont(28, true));
  edt_tareWeigh = new QLineEdit(this);
  edt_tareWeigh->setObjectName(QStringLiteral("edt_tareWeigh"));
  edt_tareWeigh->setGeometry(kLeft, 66, width() - 2 * kLeft, 70);
  edt_tareWeigh->setFont(KioskFont(44, true));
  edt_tareWeigh->installEventFilter(this);
  // The pad's key rule holds the whole text, however it came in.
  new EditTextRule(edt_tareWeigh, [decimals = mode_.decimals](const std::string& text) {
    return TypeIntoKeypad({}, text, decimals) == text;
  });

  // 7 8 9 / 4 5 6 / 1 2 3 / 0 . 退格, with 清除 beside the rows.
  const char* rows[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", ".", "退格"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      const QString caption = QString::fromUtf8(rows[r][c]);
      const QString name = caption == "."                      ? QStringLiteral("Sbtn_38")
                           : caption == QStringLiteral("退格") ? QStringLiteral("sbtn_back")
                                                               : QStringLiteral("sbtn_") + caption;
      QPushButton* key = AddButton(
          name, caption, QRect(kLeft + c * (kKeyW + kGap), kTop + r * (kKeyH + kGap), kKeyW, kKeyH),
          caption.size() == 1 ? 44 : 30, false);
      key->setFocusPolicy(Qt::NoFocus);
      connect(key, &QPushButton::clicked, this, [this, caption] { PressKey(caption); });
      // Kept so that ResetResult can hide the point on the password pad.
      if (caption == ".") Sbtn_38 = key;
    }
  }
  SpeedButton1 = AddButton(QStringLiteral("SpeedButton1"), QStringLiteral("清除"),
                           QRect(kLeft + 3 * (kKeyW + kGap), kTop, kKeyW, 2 * kKeyH + kGap), 30);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  connect(SpeedButton1, &QPushButton::clicked, edt_tareWeigh, &QLineEdit::clear);

  // Below the four key rows: 150 + 4 * 102 + 10 = 568, so the buttons end at 668 of the 720
  // pixels.
  const int y = kTop + 4 * (kKeyH + kGap) + 10;
  BtnSave = AddButton(QStringLiteral("BtnSave"), QStringLiteral("确认"),
                      QRect(kLeft, y, 2 * kKeyW + kGap, 100), 40, true);
  BtnClose = AddButton(QStringLiteral("BtnClose"), QStringLiteral("取消"),
                       QRect(kLeft + 2 * (kKeyW + kGap), y, 2 * kKeyW + kGap, 100), 40);
  connect(BtnSave, &QPushButton::clicked, this, &TFrmKeypad::Save);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmKeypad::ResetResult() {
  // Cleared first, so that a cancelled dialog cannot show the yes of an earlier use.
  FOk = false;
  setWindowTitle(QString::fromStdString(mode_.caption));
  lbl_tareWeigh->setText(QString::fromStdString(KeypadLabel(mode_)));
  edt_tareWeigh->clear();
  edt_tareWeigh->setEchoMode(mode_.password ? QLineEdit::Password : QLineEdit::Normal);
  Sbtn_38->setVisible(!mode_.password);
  // On the password pad FExpected is the digest and must not get into the edit; on the number pad
  // it is the initial text.
  if (!mode_.password) {
    std::string initial = TrimText(FExpected);
    if (initial.empty()) initial = TrimText(FInitial2);
    edt_tareWeigh->setText(QString::fromStdString(initial));
  }
  edt_tareWeigh->setFocus();
}

std::string TFrmKeypad::Text() const { return edt_tareWeigh->text().toStdString(); }

bool TFrmKeypad::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edt_tareWeigh || event->type() != QEvent::KeyPress)
    return VelmarDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Only the password pad confirms on Enter, and only with something typed.
    if (mode_.password && !TrimText(Text()).empty()) Save();
    // Swallowed whether or not it confirmed, so that Enter does not travel on to the dialog, where
    // Qt may press a default button.
    return true;
  }
  const QString typed = key->text();
  if (typed.isEmpty()) return false;
  const char32_t ch = typed.toUcs4().value(0);
  // Backspace and other control characters are left to the edit, as are keys without text such as
  // the arrows.
  if (ch < U' ') return false;
  int start = edt_tareWeigh->cursorPosition(), end = start;
  // A typed character replaces the selection, so the rule needs its range: with "2.5" selected in
  // "12.5", start is 1 and end 4.
  if (edt_tareWeigh->hasSelectedText()) {
    start = edt_tareWeigh->selectionStart();
    end = edt_tareWeigh->selectionEnd();
  }
  // Turned round because true from a filter blocks the key.
  return !KeypadAcceptsChar(Text(), start, end, ch, mode_.decimals);
}

void TFrmKeypad::PressKey(const QString& caption) {
  if (!edt_tareWeigh->hasFocus()) edt_tareWeigh->setFocus();
  const bool back = caption == QStringLiteral("退格");
  // Digits and "." have key codes equal to their characters.
  const int code = back ? static_cast<int>(Qt::Key_Backspace) : caption.at(0).unicode();
  const QString text = back ? QString() : caption;
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  // sendEvent returns only after the event is handled, so the events may live on the stack.
  QApplication::sendEvent(edt_tareWeigh, &press);
  QApplication::sendEvent(edt_tareWeigh, &release);
}

void TFrmKeypad::Save() {
  const KeypadAnswer a =
      mode_.password ? ConfirmPassword(FExpected, Text()) : ConfirmNumber(Text());
  if (!a.accepted) {
    Refuse(QString::fromStdString(a.refusal));
    edt_tareWeigh->setFocus();
    return;
  }
  // Writes back the checked number, where an empty entry has become "0". The password answer
  // carries no text, and writing it would empty the edit.
  if (!mode_.password) edt_tareWeigh->setText(QString::fromStdString(a.text));
  // Set before accept, so it already holds when the dialog closes.
  FOk = true;
  accept();
}

TFrmPasswordUpdate::TFrmPasswordUpdate(QWidget* parent)
    : TFrmKeypad(parent, QStringLiteral("FrmPasswordUpdate"), PasswordPadMode()) {}

TFrmTareWeighUpdate::TFrmTareWeighUpdate(QWidget* parent)
    : TFrmKeypad(parent, QStringLiteral("FrmTareWeighUpdate"), NumberPadMode()) {}

}  // namespace velmar
