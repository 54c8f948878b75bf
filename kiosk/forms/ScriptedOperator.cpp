/*
 * Plays the operator from a queue of parsed script answers. Each dialog opens a transcript entry,
 * takes answers from the front of the queue through Next(), checks typed ones with the pads' own
 * rules, and reports the entry to the callback as it closes. Dialogs can nest, as a refusal box
 * opens inside the pad that refused, and all of them draw on the same queue, so the script must
 * list answers in the order the boxes ask.
 */
#include "kiosk/forms/ScriptedOperator.h"

#include <algorithm>
#include <charconv>

#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/forms/UFrmPasswordUpdate_Rules.h"

namespace velmar {

std::optional<OperatorAnswer> OperatorAnswer::Parse(std::string_view line) {
  const std::string words = TrimText(line);
  const size_t blank = words.find(' ');
  const std::string verb = words.substr(0, blank);
  const std::string rest =
      blank == std::string::npos ? std::string() : TrimText(words.substr(blank));
  // takesText: words may follow; needsText: they must (a swipe, a click, a
  // field, a tile and a grid cell each need what they act on).
  struct Verb {
    std::string_view name;
    Kind kind;
    bool takesText;
    bool needsText;
  };
  static constexpr Verb kVerbs[] = {{"yes", Kind::kYes, false, false},
                                    {"no", Kind::kNo, false, false},
                                    {"ok", Kind::kOk, false, false},
                                    {"cancel", Kind::kCancel, false, false},
                                    {"password", Kind::kPassword, true, false},
                                    {"number", Kind::kNumber, true, false},
                                    {"plate", Kind::kPlate, true, false},
                                    {"card", Kind::kCard, true, true},
                                    {"button", Kind::kButton, true, true},
                                    {"type", Kind::kType, true, true},
                                    {"tile", Kind::kTile, true, true},
                                    {"row", Kind::kRow, true, true},
                                    {"cell", Kind::kCell, true, true},
                                    {"key", Kind::kKey, true, true}};
  for (const Verb& v : kVerbs) {
    if (v.name != verb) continue;
    // Words after a verb that takes none make the whole line invalid: "yes please" is not read as
    // "yes".
    if (!v.takesText && !rest.empty()) return std::nullopt;
    if (v.needsText && rest.empty()) return std::nullopt;
    // A grid answer names its row, from 1, and then a caption or header.
    if (v.kind == Kind::kRow || v.kind == Kind::kCell) {
      // "row 2 Save" passes; "row 2" lacks a caption, "row 2x Save" has a number that does not end
      // at the blank, and "row 0 Save" is below 1. The number is only checked here: the answer's
      // text stays "2 Save".
      const size_t gap = rest.find(' ');
      if (gap == std::string::npos) return std::nullopt;
      int row = 0;
      const auto [end, ec] = std::from_chars(rest.data(), rest.data() + gap, row);
      if (ec != std::errc() || end != rest.data() + gap || row < 1) return std::nullopt;
    }
    return OperatorAnswer{v.kind, rest};
  }
  return std::nullopt;
}

size_t ScriptedOperator::Open(std::string form, std::string_view text) {
  // The entry starts as "cancel", so a path that returns without an accepted answer needs no
  // further note. Callers keep the index, not a reference, because a nested dialog may make the
  // vector reallocate.
  transcript_.push_back({std::move(form), std::string(text), "cancel"});
  return transcript_.size() - 1;
}

std::optional<OperatorAnswer> ScriptedOperator::Next(size_t shown,
                                                     std::initializer_list<Kind> fits) {
  // Only the front answer is looked at. One that does not fit stays queued for a later dialog.
  const bool fitting =
      !answers_.empty() && std::find(fits.begin(), fits.end(), answers_.front().kind) != fits.end();
  if (fitting) {
    OperatorAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  // An answer of the wrong kind is noted in either mode; an empty queue is noted only when
  // cancelWhenEmpty_ is off.
  if (!answers_.empty() || !cancelWhenEmpty_)
    unexpected_.push_back(transcript_[shown].form + ": " + transcript_[shown].text);
  return std::nullopt;
}

size_t ScriptedOperator::OpenForm(std::string form) { return Open(std::move(form), {}); }

std::optional<OperatorAnswer> ScriptedOperator::FormAnswer(size_t shown,
                                                           std::initializer_list<Kind> fits) {
  return Next(shown, fits);
}

// A form stays open over several calls, so it reports its closing here and not through a Closing
// object.
void ScriptedOperator::CloseForm(size_t shown, std::string text, std::string answer) {
  transcript_[shown].text = std::move(text);
  transcript_[shown].answer = std::move(answer);
  if (onClosed_) onClosed_(transcript_[shown]);
}

void ScriptedOperator::Refuse(std::string_view text) { Message(text, MessageKind::kPlain); }

void ScriptedOperator::Message(std::string_view text, MessageKind kind) {
  const size_t i = Open(kind == MessageKind::kBox ? "TFrmOKMessage" : "MessageBox", text);
  // Declared before the answer is taken, so that its destructor runs on return, when the entry
  // holds the final answer.
  const Closing closing(*this, i);
  if (auto a = Next(i, {Kind::kOk, Kind::kCancel}))
    transcript_[i].answer = a->kind == Kind::kOk ? "ok" : "cancel";
}

bool ScriptedOperator::Ask(std::string_view text, QuestionKind kind) {
  const size_t i =
      Open(kind == QuestionKind::kShort ? "TFrmChoiseMessage" : "TFrmChoiseMessage3", text);
  const Closing closing(*this, i);
  auto a = Next(i, {Kind::kYes, Kind::kNo, Kind::kCancel});
  if (!a) return false;
  transcript_[i].answer = a->kind == Kind::kYes ? "yes" : a->kind == Kind::kNo ? "no" : "cancel";
  // No and cancel both return false; only the transcript tells them apart.
  return a->kind == Kind::kYes;
}

bool ScriptedOperator::Password(std::string_view expectedDigest) {
  const size_t i = Open("TFrmPasswordUpdate", {});
  const Closing closing(*this, i);
  const int decimals = PasswordPadMode().decimals;
  while (auto a = Next(i, {Kind::kPassword, Kind::kCancel})) {
    if (a->kind == Kind::kCancel) return false;
    // The scripted text is typed into an empty keypad first, so it meets the pad's input rules
    // before the digest check.
    const KeypadAnswer r = ConfirmPassword(expectedDigest, TypeIntoKeypad({}, a->text, decimals));
    if (r.accepted) {
      transcript_[i].answer = "password";
      return true;
    }
    // The refusal box takes an "ok" or "cancel" of its own. A script that retries reads "password
    // A", "ok", "password B"; a "cancel" in the middle closes just the box.
    Refuse(r.refusal);
  }
  return false;
}

std::optional<std::string> ScriptedOperator::Number(std::string_view caption) {
  const size_t i = Open("TFrmTareWeighUpdate", caption);
  const Closing closing(*this, i);
  const int decimals = NumberPadMode().decimals;
  while (auto a = Next(i, {Kind::kNumber, Kind::kCancel})) {
    if (a->kind == Kind::kCancel) return std::nullopt;
    const KeypadAnswer r = ConfirmNumber(TypeIntoKeypad({}, a->text, decimals));
    if (r.accepted) {
      // The transcript and the caller get the text as the pad's rules returned it, not as the
      // script wrote it.
      transcript_[i].answer = "number " + r.text;
      return r.text;
    }
    Refuse(r.refusal);
  }
  return std::nullopt;
}

std::optional<std::string> ScriptedOperator::Plate(std::string_view initialPlate, bool checkRule) {
  const size_t i = Open("TFrmCarKeyboard", initialPlate);
  const Closing closing(*this, i);
  while (auto a = Next(i, {Kind::kPlate, Kind::kCancel})) {
    if (a->kind == Kind::kCancel) return std::nullopt;
    const std::string_view refusal = PlateRefusal(a->text, checkRule);
    // An empty refusal means the plate is accepted.
    if (refusal.empty()) {
      std::string plate = TrimText(a->text);
      transcript_[i].answer = "plate " + plate;
      return plate;
    }
    Refuse(refusal);
  }
  return std::nullopt;
}

}  // namespace velmar
