#pragma once
#include "kiosk/main/OperatorPort.h"

class QWidget;

namespace velmar {

// The operator port over the kiosk's dialogs, each shown modally over the
// main window.
class QtOperator : public OperatorPort {
 public:
  explicit QtOperator(QWidget* mainWindow) : mainWindow_(mainWindow) {}

  void Message(std::string_view text, MessageKind kind) override;
  bool Ask(std::string_view text, QuestionKind kind) override;
  bool Password(std::string_view expectedDigest) override;
  std::optional<std::string> Number(std::string_view caption) override;
  std::optional<std::string> Plate(std::string_view initialPlate, bool checkRule) override;

 private:
  QWidget* mainWindow_;
};

}  // namespace velmar
