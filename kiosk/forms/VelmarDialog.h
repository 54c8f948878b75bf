#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QMargins>
#include <QString>
#include <functional>
#include <string_view>

class QAbstractScrollArea;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QRect;
class QWidget;

namespace velmar {

// What every kiosk dialog shares: a fixed client size for the touch screen,
// shrunk as a whole on a screen too small for it, centred on the main
// window, application-modal. Its result fields are reset
// each time it is shown and read by the opener after it has closed.
//
// Return never presses a button: a card reader ends each swipe with Return,
// and a swipe must never be taken for "下地磅" or "关闭". So no push button
// is ever a default or auto-default button.
class VelmarDialog : public QDialog {
  Q_OBJECT
 public:
  VelmarDialog(QWidget* parent, const QString& name, int clientWidth, int clientHeight);

  // How a dialog shows a refusal (a wrong password, a plate that is not one);
  // the desktop's message box unless a test or the lane's stand-in says so.
  std::function<void(const QString&)> refuse;

  // The line on which the form says what it waits for (FormWait); hidden
  // while it waits on nothing, its place in the layout kept. A form whose
  // calls wait places it.
  QLabel* WaitLine();

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Every close, whichever way (a button, Esc, the window's frame): a call
  // that waits meanwhile learns of it through FormWait.
  void done(int result) override;
  // Shrinks the form as a whole when it is larger than its screen, and puts
  // it over the main window, inside the screen.
  void FitToScreen();
  // Sets the result fields to their start values; runs at every showing.
  virtual void ResetResult() {}
  void Refuse(const QString& text);

  // A touch-sized push button at the given place.
  QPushButton* AddButton(const QString& name, const QString& caption, const QRect& geometry,
                         int pixelSize, bool redBold = false);

 private:
  friend class FormWait;
  QLabel* waitLine_ = nullptr;
  bool waiting_ = false;
  unsigned closings_ = 0;
  void WatchFrame(int checks);
  void RefitToFrame();
  static constexpr int kFrameChecks = 50;
  static constexpr int kFrameCheckMs = 100;
  QMargins fittedFrame_;  // the window frame the last fitting allowed for
};

// Type of the given pixel size, bold or not, in the kiosk's CJK face.
QFont KioskFont(int pixelSize, bool bold = false);

// The core's UTF-8 text as the widgets take it.
inline QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A field that only shows a value, in bold type of the given pixel size: the
// touch screen cannot edit it and it never takes the focus from the field a
// card reader or keypad types into. A null geometry leaves the place to the
// form, for fields that move with the form's height.
QLineEdit* ShownEdit(QWidget* parent, const QString& name, const QRect& geometry, int pixelSize);

// A check box for a finger: a tap anywhere on its area toggles it, and its
// box is drawn as large as its type.
class TouchCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  TouchCheckBox(const QString& text, QWidget* parent, int pixelSize);

 protected:
  bool hitButton(const QPoint& pos) const override;
};

// Width of a scroll bar a finger can drag.
inline constexpr int kTouchScrollBarWidth = 40;
// Gives the area's scroll bars that width (height for the horizontal one).
void FingerScrollBars(QAbstractScrollArea* area);

// The desktop's own message box, application-modal, with "确定".
void ShowPlainMessage(QWidget* parent, const QString& text, const QString& caption = "提示");

// Renders the dialog (or any top-level widget) offscreen, as it would be shown,
// into a PNG file; false when it could not be written.
bool RenderToPng(QWidget* widget, const QString& file);

}  // namespace velmar
