#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/main/OperatorPort.h"

namespace velmar {

// One answer given in advance, as the lane script writes it: "yes", "no",
// "ok", "cancel", "password TEXT", "number TEXT", "plate TEXT", and for the
// forms "card DIGITS" (a swipe), "button NAME" (a click), "type NAME TEXT",
// "tile N" (the N-th tile, from 1), "row N CAPTION" (the button with that
// caption in the N-th grid row, from 1), "cell N HEADER" (a double click on
// the N-th row's cell under that column header) and "key ctrl+X" (a key
// press on the form).
struct OperatorAnswer {
  enum class Kind {
    kYes,
    kNo,
    kOk,
    kCancel,
    kPassword,
    kNumber,
    kPlate,
    kCard,
    kButton,
    kType,
    kTile,
    kRow,
    kCell,
    kKey
  };
  Kind kind = Kind::kCancel;
  std::string text;
  // The script line that gave it, for a form's refusal (0: none).
  int line = 0;

  static std::optional<OperatorAnswer> Parse(std::string_view line);
};

// The operator as a script: each dialog takes the next queued answer and
// goes through the same rules as the real dialog (a wrong password or plate
// is refused with the dialog's text and the dialog waits for the next
// answer). A dialog whose next answer does not fit it, or that finds none,
// is cancelled; unless cancelWhenEmpty, both count as unexpected questions.
class ScriptedOperator : public OperatorPort {
 public:
  explicit ScriptedOperator(bool cancelWhenEmpty = false) : cancelWhenEmpty_(cancelWhenEmpty) {}

  void Queue(OperatorAnswer answer) { answers_.push_back(std::move(answer)); }
  size_t Pending() const { return answers_.size(); }

  // Every dialog in the order it opened: its form's class name, its text,
  // and how it was answered ("yes", "no", "ok", "cancel", "password",
  // "number 12.5", "plate 闽A12345"). Refusal boxes of the pads and the plate
  // keyboard are plain message boxes ("MessageBox").
  struct Shown {
    std::string form;
    std::string text;
    std::string answer;
  };
  const std::vector<Shown>& Transcript() const { return transcript_; }
  // Told of each dialog as it closes, with how it was answered; a dialog
  // opened from another one closes first.
  void OnClosed(std::function<void(const Shown&)> callback) { onClosed_ = std::move(callback); }
  // The dialogs the script had no fitting answer for, as "FORM: TEXT".
  const std::vector<std::string>& Unexpected() const { return unexpected_; }

  // A form the script works: it opens in the transcript, takes the answers
  // of the given kinds one by one, and tells how it ended when it closes.
  size_t OpenForm(std::string form);
  std::optional<OperatorAnswer> FormAnswer(size_t shown,
                                           std::initializer_list<OperatorAnswer::Kind> fits);
  void CloseForm(size_t shown, std::string text, std::string answer);

  void Message(std::string_view text, MessageKind kind) override;
  bool Ask(std::string_view text, QuestionKind kind) override;
  bool Password(std::string_view expectedDigest) override;
  std::optional<std::string> Number(std::string_view caption) override;
  std::optional<std::string> Plate(std::string_view initialPlate, bool checkRule) override;

 private:
  using Kind = OperatorAnswer::Kind;
  // The next answer when it is one of `fits`; else nothing (the dialog is
  // cancelled and, when that is unexpected, noted).
  std::optional<OperatorAnswer> Next(size_t shown, std::initializer_list<Kind> fits);
  size_t Open(std::string form, std::string_view text);
  void Refuse(std::string_view text);
  // Tells the OnClosed callback when the dialog's call returns.
  class Closing {
   public:
    Closing(ScriptedOperator& op, size_t shown) : op_(op), shown_(shown) {}
    ~Closing() {
      if (op_.onClosed_) op_.onClosed_(op_.transcript_[shown_]);
    }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

   private:
    ScriptedOperator& op_;
    size_t shown_;
  };

  bool cancelWhenEmpty_;
  std::deque<OperatorAnswer> answers_;
  std::vector<Shown> transcript_;
  std::vector<std::string> unexpected_;
  std::function<void(const Shown&)> onClosed_;
};

}  // namespace velmar
