/*
 * Shows a truck's new tare beside the current shift and the plate's present shift tare, and writes
 * the new one on confirmation. ResetResult() hands plate and weight to steps_ and fills the fields
 * from its answers, so the opener must have set both by then. Confirm() passes on only the state
 * caption and closes the form when the write succeeded. writing_ links it to done(), which refuses
 * to close while the flag is set.
 */
#include "kiosk/forms/UFrmBaseClassWeigh.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmar {
namespace {

QLineEdit* Field(QWidget* parent, const QString& label, const QString& name, int top) {
  auto* l = new QLabel(label, parent);
  l->setGeometry(30, top, 200, 70);
  l->setFont(KioskFont(36, true));
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(240, top, 560, 70);
  e->setFont(KioskFont(40, true));
  e->setReadOnly(true);
  return e;
}

}  // namespace

TFrmBaseClassWeigh::TFrmBaseClassWeigh(QWidget* parent, ShiftTarePorts ports)
    : VelmarDialog(parent, QStringLiteral("TFrmBaseClassWeigh"), 1100, 640),
      steps_(std::move(ports)) {
  setWindowTitle(QStringLiteral("班次皮重"));
  edt_carNo = Field(this, QStringLiteral("车牌号"), QStringLiteral("edt_carNo"), 30);
  lbl_inputPlate = new QLineEdit(this);
  lbl_inputPlate->setObjectName(QStringLiteral("lbl_inputPlate"));
  lbl_inputPlate->setGeometry(820, 30, 250, 70);
  lbl_inputPlate->setFont(KioskFont(36, true));
  lbl_inputPlate->setReadOnly(true);
  // Holds the lane's state caption, which Confirm() hands to the steps; one particular caption
  // makes them refuse the write.
  lbl_inputPlate->setEnabled(false);
  edt_tareWeigh = Field(this, QStringLiteral("新皮重 "), QStringLiteral("edt_tareWeigh"), 120);
  edt_BaseClass = Field(this, QStringLiteral(" 班 次 "), QStringLiteral("edt_BaseClass"), 210);
  edt_BaseClassWeigh =
      Field(this, QStringLiteral("现皮重"), QStringLiteral("edt_BaseClassWeigh"), 300);
  edt_msgBaseClassWeigh = new QLabel(this);
  edt_msgBaseClassWeigh->setObjectName(QStringLiteral("edt_msgBaseClassWeigh"));
  edt_msgBaseClassWeigh->setGeometry(30, 390, 1040, 110);
  edt_msgBaseClassWeigh->setFont(KioskFont(32, true));
  edt_msgBaseClassWeigh->setWordWrap(true);
  edt_msgBaseClassWeigh->setStyleSheet(QStringLiteral("color: red; background: white;"));
  BtnLeave = AddButton(QStringLiteral("BtnLeave"), QStringLiteral("确认"), QRect(240, 520, 260, 90),
                       40, true);
  BtnClose =
      AddButton(QStringLiteral("BtnClose"), QStringLiteral("关闭"), QRect(600, 520, 260, 90), 40);
  connect(BtnLeave, &QPushButton::clicked, this, [this] { Confirm(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TFrmBaseClassWeigh::ResetResult() {
  steps_.Show(edt_carNo->text().trimmed().toStdString(), edt_tareWeigh->text().toStdString());
  edt_BaseClass->setText(Q(steps_.Shift()));
  edt_BaseClassWeigh->setText(Q(steps_.PresentTare()));
  edt_msgBaseClassWeigh->setText(Q(steps_.Message()));
  // Enabled even when the shift is unknown: the steps then refuse the write because Shift() is
  // empty.
  BtnLeave->setEnabled(true);
  edt_tareWeigh->setFocus();
}

void TFrmBaseClassWeigh::done(int result) {
  if (writing_) return;
  steps_.Abandon();
  VelmarDialog::done(result);
}

void TFrmBaseClassWeigh::Confirm() {
  // The write pumps the window's events: a second press, or a close,
  // meanwhile finds its button disabled.
  BtnLeave->setEnabled(false);
  BtnClose->setEnabled(false);
  // Also stops closings that need no button, such as Escape, which reach done() through reject().
  writing_ = true;
  bool written = false;
  try {
    written = steps_.Confirm(lbl_inputPlate->text().trimmed().toStdString());
  } catch (...) {
    written = false;
  }
  // Cleared before accept() below, which itself goes through done() and would otherwise be
  // ignored.
  writing_ = false;
  edt_msgBaseClassWeigh->setText(Q(steps_.Message()));
  BtnLeave->setEnabled(true);
  BtnClose->setEnabled(true);
  if (written) accept();
}

}  // namespace velmar
