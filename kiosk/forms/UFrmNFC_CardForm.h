#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"
#include "kiosk/forms/VelmarDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;

namespace velmar {

// What the card forms share: the card field that the reader types into, the
// card id and message lines, the plate and state caption of the truck, the
// shift-tare box, and the look-ups. Each form adds its buttons and its own
// steps for a swipe (HandleCard).
class TFrmCardBase : public VelmarDialog, public CardFormView {
  Q_OBJECT
 public:
  // weighing: a form that weighs (looks up the open record when shown, has
  // the plate, the state caption and the shift-tare box).
  TFrmCardBase(QWidget* parent, const QString& name, CardClients clients, CardFormHost& host,
               bool weighing, int width = 1100, int height = 640);
  ~TFrmCardBase() override;

  bool FWeighed() const { return lookups_->Weighed(); }
  bool FLeaveRequested = false;

  QLineEdit* edt_nfcIdNew = nullptr;  // the reader types here; the only focusable input
  QLineEdit* edt_nfcId = nullptr;
  QLabel* edt_msgNfc = nullptr;
  QLineEdit* edt_carNo = nullptr;
  QLineEdit* lbl_inputPlate = nullptr;
  QCheckBox* ckb_tareWeigh = nullptr;

  CardLookups& Lookups() { return *lookups_; }

  // Clears the card field, enables it and gives it the focus; a message
  // shown before stays.
  void ResetCardField();

  void ShowCardId(std::string_view cardId) override;
  void ShowMessage(std::string_view text) override;
  // The wait line and a busy cursor; while a write waits, no button of the
  // form takes a tap and the form does not close.
  void Waiting(std::string_view text, bool writing) override;

  // Closing the form abandons what its calls still wait for; a form whose
  // write waits stays open until the write has answered.
  void done(int result) override;

  bool eventFilter(QObject* watched, QEvent* event) override;

  // A touch-sized button of the form's bottom row; it never takes the focus
  // from the card field.
  QPushButton* AddCardButton(const QString& name, const QString& caption, const QRect& geometry,
                             bool redBold);

 protected:
  // What the form shows of the truck, for the swipe steps.
  CardSwipeContext Context() const;
  // The form's own steps for the card id of an accepted swipe; typed is what
  // the reader typed. True when the form has closed (a weighing), else the
  // card field is made ready for the next swipe.
  virtual bool HandleCard(const std::string& cardId, const std::string& typed) = 0;
  void ResetResult() override;
  // Gives the card field the focus back after a click on w.
  void KeepFocusOnClick(QWidget* w);

 private:
  void Swipe();

  std::unique_ptr<CardLookups> lookups_;
  bool weighing_;
  bool swiping_ = false;
  QString waitText_;
  bool writing_ = false;
  // The buttons a waiting write took out of reach, to give back after it.
  std::vector<QPointer<QAbstractButton>> heldButtons_;
};

}  // namespace velmar
