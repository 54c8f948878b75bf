#pragma once
#include <QString>
#include <string>

#include "kiosk/forms/UFrmPasswordUpdate_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

// The on-screen keypad of the touch screen. Its keys send key events to the
// edit, so what they type goes through the same key rule as a keyboard; they
// take no focus, so the edit keeps it.
class TFrmKeypad : public VelmarDialog {
  Q_OBJECT
 public:
  // Password pad: the expected digest. Number pad: the initial text, and
  // the second one used when the first is blank.
  std::string FExpected;
  std::string FInitial2;
  bool FOk = false;

  QLabel* lbl_tareWeigh = nullptr;
  QLineEdit* edt_tareWeigh = nullptr;
  QPushButton* Sbtn_38 = nullptr;       // "."
  QPushButton* SpeedButton1 = nullptr;  // "清除"
  QPushButton* BtnSave = nullptr;       // "确认"
  QPushButton* BtnClose = nullptr;      // "取消"

  const KeypadMode& Mode() const { return mode_; }
  void SetCaption(const QString& caption) { mode_.caption = caption.toStdString(); }
  // The accepted text (read after FOk).
  std::string Text() const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  TFrmKeypad(QWidget* parent, const QString& name, KeypadMode mode);
  void ResetResult() override;

 private:
  void PressKey(const QString& caption);
  void Save();

  KeypadMode mode_;
};

class TFrmPasswordUpdate : public TFrmKeypad {
  Q_OBJECT
 public:
  explicit TFrmPasswordUpdate(QWidget* parent = nullptr);
};

class TFrmTareWeighUpdate : public TFrmKeypad {
  Q_OBJECT
 public:
  explicit TFrmTareWeighUpdate(QWidget* parent = nullptr);
};

}  // namespace velmar
