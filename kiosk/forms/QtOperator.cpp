/*
 * Puts each question of the operator port to the operator as one dialog, built on the stack over
 * the main window. Inputs go into its fields before exec(), which blocks until the dialog closes,
 * and the result is read from the same fields afterwards, while the dialog still exists.
 */
#include "kiosk/forms/QtOperator.h"

#include <QLineEdit>

#include "kiosk/forms/UFrmCarKeyboard.h"
#include "kiosk/forms/UFrmChoiseMessage3.h"
#include "kiosk/forms/UFrmOKMessage.h"
#include "kiosk/forms/UFrmPasswordUpdate.h"
#include "kiosk/forms/VelmarDialog.h"

namespace velmar {

void QtOperator::Message(std::string_view text, MessageKind kind) {
  if (kind == MessageKind::kPlain) {
    ShowPlainMessage(mainWindow_, Q(text));
    return;
  }
  TFrmOKMessage box(mainWindow_);
  box.FMessage = Q(text);
  box.exec();
}

bool QtOperator::Ask(std::string_view text, QuestionKind kind) {
  if (kind == QuestionKind::kShort) {
    TFrmChoiseMessage box(mainWindow_);
    box.FMessage = Q(text);
    box.exec();
    return box.FConfirmed;
  }
  TFrmChoiseMessage3 box(mainWindow_);
  box.FMessage = Q(text);
  box.exec();
  return box.FConfirmed;
}

bool QtOperator::Password(std::string_view expectedDigest) {
  TFrmPasswordUpdate pad(mainWindow_);
  pad.FExpected = std::string(expectedDigest);
  pad.exec();
  return pad.FOk;
}

std::optional<std::string> QtOperator::Number(std::string_view caption) {
  TFrmTareWeighUpdate pad(mainWindow_);
  pad.SetCaption(Q(caption));
  pad.exec();
  // Text typed on a pad that was not confirmed is never handed on: the caller gets nullopt
  // instead.
  if (!pad.FOk) return std::nullopt;
  return pad.Text();
}

std::optional<std::string> QtOperator::Plate(std::string_view initialPlate, bool checkRule) {
  TFrmCarKeyboard keyboard(mainWindow_);
  keyboard.edt_carNumber->setText(Q(initialPlate));
  keyboard.FCheckPlate = checkRule;
  keyboard.exec();
  // As with the number pad, nullopt means not confirmed, so the prefilled plate does not come back
  // as an answer.
  if (!keyboard.FOk) return std::nullopt;
  return keyboard.Plate();
}

}  // namespace velmar
