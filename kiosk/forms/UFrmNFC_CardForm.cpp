#include "kiosk/forms/UFrmNFC_CardForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kiosk/forms/UFrmCarKeyboard_Rules.h"

namespace velmar {

TFrmCardBase::TFrmCardBase(QWidget* parent, const QString& name, CardClients clients,
                           CardFormHost& host, bool weighing, int width, int height)
    : VelmarDialog(parent, name, width, height),
      lookups_(std::make_unique<CardLookups>(clients, host, *this)),
      weighing_(weighing) {
  auto* cardLabel = new QLabel(QStringLiteral("NFC卡号"), this);
  cardLabel->setGeometry(30, 30, 200, 70);
  cardLabel->setFont(KioskFont(36, true));
  edt_nfcIdNew = new QLineEdit(this);
  edt_nfcIdNew->setObjectName(QStringLiteral("edt_nfcIdNew"));
  edt_nfcIdNew->setGeometry(240, 30, 480, 70);
  edt_nfcIdNew->setFont(KioskFont(40, true));
  edt_nfcIdNew->installEventFilter(this);
  edt_nfcId = ShownEdit(this, QStringLiteral("edt_nfcId"), QRect(740, 30, 330, 70), 36);
  KeepFocusOnClick(edt_nfcId);

  if (weighing_) {
    auto* plateLabel = new QLabel(QStringLiteral("车牌号"), this);
    plateLabel->setGeometry(30, 120, 200, 70);
    plateLabel->setFont(KioskFont(36, true));
    edt_carNo = ShownEdit(this, QStringLiteral("edt_carNo"), QRect(240, 120, 480, 70), 40);
    lbl_inputPlate =
        ShownEdit(this, QStringLiteral("lbl_inputPlate"), QRect(740, 120, 330, 70), 36);
    lbl_inputPlate->setEnabled(false);
    // A driver's finger, not a mouse: the whole 300 px take the tap.
    ckb_tareWeigh = new TouchCheckBox(QStringLiteral("已称皮"), this, 32);
    ckb_tareWeigh->setObjectName(QStringLiteral("ckb_tareWeigh"));
    ckb_tareWeigh->setGeometry(30, 210, 300, 60);
    ckb_tareWeigh->setChecked(true);
    KeepFocusOnClick(edt_carNo);
    KeepFocusOnClick(lbl_inputPlate);
    KeepFocusOnClick(ckb_tareWeigh);
  }
  edt_msgNfc = new QLabel(this);
  edt_msgNfc->setObjectName(QStringLiteral("edt_msgNfc"));
  // The check form has no truck rows: its message takes their place.
  edt_msgNfc->setGeometry(30, weighing_ ? 290 : 120, width - 60, weighing_ ? 150 : 320);
  edt_msgNfc->setFont(KioskFont(36, true));
  edt_msgNfc->setWordWrap(true);
  edt_msgNfc->setStyleSheet(QStringLiteral("color: red; background: white;"));
  KeepFocusOnClick(edt_msgNfc);
  KeepFocusOnClick(this);
}

TFrmCardBase::~TFrmCardBase() = default;

void TFrmCardBase::KeepFocusOnClick(QWidget* w) { w->installEventFilter(this); }

void TFrmCardBase::ResetResult() {
  FLeaveRequested = false;
  lookups_->Begin(weighing_);
  // Buttons and the tick box stay clickable, but only the card field ever
  // holds the focus, so a swipe always lands there.
  for (QAbstractButton* b : findChildren<QAbstractButton*>()) b->setFocusPolicy(Qt::NoFocus);
  if (weighing_) {
    const std::string caption =
        lookups_->OpenRecord(edt_carNo->text().toStdString(), lbl_inputPlate->text().toStdString());
    lbl_inputPlate->setText(QString::fromStdString(caption));
  } else {
    lookups_->Fields() = {};
  }
  edt_nfcIdNew->clear();
  edt_nfcIdNew->setEnabled(true);
  edt_nfcIdNew->setFocus();
}

void TFrmCardBase::ResetCardField() {
  edt_nfcIdNew->clear();
  edt_nfcIdNew->setReadOnly(false);
  edt_nfcIdNew->setEnabled(true);
  edt_nfcIdNew->repaint();
  edt_nfcIdNew->setFocus();
}

QPushButton* TFrmCardBase::AddCardButton(const QString& name, const QString& caption,
                                         const QRect& geometry, bool redBold) {
  QPushButton* b = AddButton(name, caption, geometry, 40, redBold);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

CardSwipeContext TFrmCardBase::Context() const {
  return {edt_carNo->text().trimmed().toStdString(), lbl_inputPlate->text().trimmed().toStdString(),
          ckb_tareWeigh->isChecked()};
}

void TFrmCardBase::ShowCardId(std::string_view cardId) { edt_nfcId->setText(Q(cardId)); }

void TFrmCardBase::ShowMessage(std::string_view text) {
  edt_msgNfc->setText(Q(text));
  edt_msgNfc->repaint();
}

void TFrmCardBase::Waiting(std::string_view text, bool writing) {
  if (!text.empty()) {
    waitText_ = Q(text);
    edt_msgNfc->setText(waitText_);
    setCursor(Qt::BusyCursor);
    if (writing && !writing_) {
      writing_ = true;
      for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (!b->isEnabled()) continue;
        b->setEnabled(false);
        heldButtons_.emplace_back(b);
      }
    }
    edt_msgNfc->repaint();
    return;
  }
  // The outcome replaces the wait line; an outcome that shows nothing
  // leaves the line empty.
  if (edt_msgNfc->text() == waitText_) edt_msgNfc->clear();
  waitText_.clear();
  unsetCursor();
  if (writing && writing_) {
    writing_ = false;
    for (const QPointer<QAbstractButton>& b : heldButtons_)
      if (b) b->setEnabled(true);
    heldButtons_.clear();
  }
  edt_msgNfc->repaint();
}

void TFrmCardBase::done(int result) {
  if (writing_) return;
  lookups_->Abandon();
  VelmarDialog::done(result);
}

bool TFrmCardBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edt_nfcIdNew && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The Enter that ends a swipe goes nowhere else.
      Swipe();
      return true;
    }
    return false;
  }
  if (watched != edt_nfcIdNew && event->type() == QEvent::MouseButtonRelease &&
      edt_nfcIdNew->isVisible() && edt_nfcIdNew->isEnabled()) {
    edt_nfcIdNew->setFocus();
  }
  return VelmarDialog::eventFilter(watched, event);
}

void TFrmCardBase::Swipe() {
  // A look-up lets window messages run; a second swipe arriving meanwhile is
  // dropped rather than started on top of the first.
  if (swiping_) return;
  const std::string typed = edt_nfcIdNew->text().toStdString();
  if (TrimText(typed).empty()) return;
  swiping_ = true;
  edt_nfcIdNew->setEnabled(false);
  edt_nfcIdNew->repaint();
  // A new attempt: the refusal of the last one no longer holds.
  ShowMessage({});
  bool closed = false;
  try {
    const SwipeCheck check = CheckSwipe(typed);
    if (!check.refusal.empty()) {
      ShowMessage(check.refusal);
    } else {
      closed = HandleCard(check.cardId, typed);
    }
  } catch (...) {
    // A failing step must not take the form down: the driver swipes again.
    closed = false;
  }
  swiping_ = false;
  if (closed || !isVisible()) return;
  // The truck the form was shown for has left the scale while the swipe
  // waited: nothing of it is this form's any more.
  if (!lookups_->Live()) {
    reject();
    return;
  }
  ResetCardField();
}

}  // namespace velmar
