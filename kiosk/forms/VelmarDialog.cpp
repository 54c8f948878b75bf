#include "kiosk/forms/VelmarDialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSizePolicy>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "kiosk/forms/ScreenFit.h"

namespace velmar {

QFont KioskFont(int pixelSize, bool bold) {
  QFont f(QStringLiteral("Noto Sans CJK SC"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QLineEdit* ShownEdit(QWidget* parent, const QString& name, const QRect& geometry, int pixelSize) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (!geometry.isNull()) e->setGeometry(geometry);
  e->setFont(KioskFont(pixelSize, true));
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

VelmarDialog::VelmarDialog(QWidget* parent, const QString& name, int clientWidth, int clientHeight)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(name);
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(clientWidth, clientHeight);
  setFont(KioskFont(20));
}

void VelmarDialog::showEvent(QShowEvent* event) {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // The form may size itself anew for what it shows (rows of tiles), so it
  // is fitted to the screen after that.
  ResetResult();
  FitToScreen();
  QDialog::showEvent(event);
  WatchFrame(kFrameChecks);
}

// A window manager frames the window only after it is mapped, and tells the
// title bar's height when it gets to it: no event says so. The frame moves
// the window, and for a few seconds after showing the fitting is checked
// against the frame as well.
void VelmarDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  RefitToFrame();
}

void VelmarDialog::WatchFrame(int checks) {
  QTimer::singleShot(kFrameCheckMs, this, [this, checks] {
    if (!isVisible()) return;
    RefitToFrame();
    if (checks > 1) WatchFrame(checks - 1);
  });
}

void VelmarDialog::RefitToFrame() {
  if (!isVisible() || !windowHandle()) return;
  // While the manager moves the window into its frame, the margins read
  // from the two geometries can come out negative: they are not the frame.
  const QMargins m = windowHandle()->frameMargins();
  if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return;
  if (m != fittedFrame_) FitToScreen();
}

void VelmarDialog::FitToScreen() {
  QScreen* s = nullptr;
  if (QWidget* p = parentWidget()) s = p->window()->screen();
  if (!s) s = screen();
  const QRect area = s ? s->availableGeometry() : QRect();
  const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  fittedFrame_ = QMargins(std::max(0, m.left()), std::max(0, m.top()), std::max(0, m.right()),
                          std::max(0, m.bottom()));
  const QSize frame(fittedFrame_.left() + fittedFrame_.right(),
                    fittedFrame_.top() + fittedFrame_.bottom());
  // The size the form's code gave, not one left from an earlier fitting.
  ScaleTree(this, 1.0);
  ScaleTree(this, FitFactor(size(), area.size() - frame));
  const QRect over = parentWidget() ? parentWidget()->window()->frameGeometry() : area;
  if (over.isValid()) move(PlaceInside(size() + frame, over, area));
}

QLabel* VelmarDialog::WaitLine() {
  if (!waitLine_) {
    waitLine_ = new QLabel(this);
    waitLine_->setObjectName(QStringLiteral("lbl_wait"));
    waitLine_->setFont(KioskFont(20, true));
    waitLine_->setStyleSheet(QStringLiteral("color: blue;"));
    // The line keeps its place in the form's layout while hidden: a control
    // a finger goes for stays where it stood when the line shows or goes.
    QSizePolicy place = waitLine_->sizePolicy();
    place.setRetainSizeWhenHidden(true);
    waitLine_->setSizePolicy(place);
    waitLine_->hide();
  }
  return waitLine_;
}

void VelmarDialog::done(int result) {
  ++closings_;
  QDialog::done(result);
}

void VelmarDialog::Refuse(const QString& text) {
  if (refuse) {
    refuse(text);
  } else {
    ShowPlainMessage(this, text);
  }
}

QPushButton* VelmarDialog::AddButton(const QString& name, const QString& caption,
                                     const QRect& geometry, int pixelSize, bool redBold) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(name);
  b->setGeometry(geometry);
  b->setFont(KioskFont(pixelSize, redBold));
  b->setAutoDefault(false);
  if (redBold) b->setStyleSheet(QStringLiteral("color: red;"));
  return b;
}

TouchCheckBox::TouchCheckBox(const QString& text, QWidget* parent, int pixelSize)
    : QCheckBox(text, parent) {
  setFont(KioskFont(pixelSize, true));
  setStyleSheet(
      QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(pixelSize));
}

bool TouchCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void FingerScrollBars(QAbstractScrollArea* area) {
  area->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: %1px; }").arg(kTouchScrollBarWidth));
  area->horizontalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:horizontal { height: %1px; }").arg(kTouchScrollBarWidth));
}

void ShowPlainMessage(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowModality(Qt::ApplicationModal);
  box.setFont(KioskFont(20));
  box.exec();
}

bool RenderToPng(QWidget* widget, const QString& file) {
  if (!widget) return false;
  const bool wasHidden = !widget->isVisible();
  if (wasHidden) {
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->show();
  }
  QApplication::processEvents();
  const QPixmap shot = widget->grab();
  if (wasHidden) {
    widget->hide();
    widget->setAttribute(Qt::WA_DontShowOnScreen, false);
  }
  return !shot.isNull() && shot.save(file, "PNG");
}

}  // namespace velmar
