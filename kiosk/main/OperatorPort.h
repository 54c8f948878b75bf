#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// How the lane core asks the operator. Each call shows one modal dialog and
// answers once it has closed; a dialog closed with Esc answers no / nothing.
class OperatorPort {
 public:
  enum class MessageKind {
    kBox,    // the kiosk's large message box with "确定"
    kPlain,  // the desktop's own small message box
  };
  enum class QuestionKind {
    kShort,  // one line with "是" and "否"
    kLong,   // a wrapped text area with "是" and "否"
  };

  virtual ~OperatorPort() = default;

  virtual void Message(std::string_view text, MessageKind kind) = 0;
  // True when the operator answered "是".
  virtual bool Ask(std::string_view text, QuestionKind kind) = 0;
  // The password pad: true when the typed password's digest is expectedDigest.
  virtual bool Password(std::string_view expectedDigest) = 0;
  // The number pad with that window caption: the number, or nothing when
  // cancelled.
  virtual std::optional<std::string> Number(std::string_view caption) = 0;
  // The plate keyboard opened on initialPlate: the trimmed plate, or nothing
  // when cancelled. checkRule refuses texts that are not a plate.
  virtual std::optional<std::string> Plate(std::string_view initialPlate, bool checkRule) = 0;
};

}  // namespace velmar
