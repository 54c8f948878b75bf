#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// The two keypads share one form; these are what differs between them.
struct KeypadMode {
  std::string caption;  // the window caption
  std::string word;     // the input's name in the label and the refusal texts
  int decimals = 0;     // decimals the key filter lets through
  bool password = false;
};
KeypadMode PasswordPadMode();  // "输入操作密码", "操作密码", digits only, masked
KeypadMode NumberPadMode();    // "输入数字", "数字", up to four decimals

// "请输入 " + word + "："
std::string KeypadLabel(const KeypadMode& mode);

// The key rule of the pad's edit: "-" never, then the number filter for the
// pad's decimals. text is the edit's text, selStart..selEnd its selection in
// characters.
bool KeypadAcceptsChar(std::string_view text, int selStart, int selEnd, char32_t ch, int decimals);

// The edit's text after typing `typed` character by character at the end,
// each character kept only when the key rule lets it through.
std::string TypeIntoKeypad(std::string_view text, std::string_view typed, int decimals);

// True when Md5Lower(Md5Lower(trimmed typed text)) is the expected digest.
// Letter case is ignored and the comparison takes the same time wherever the
// digests differ. An empty expected digest matches nothing.
bool OperatorPasswordMatches(std::string_view expectedDigest, std::string_view typed);

// The outcome of "确认": the accepted text or the refusal message.
struct KeypadAnswer {
  bool accepted = false;
  std::string text;     // number pad: the number ("0" for a blank input)
  std::string refusal;  // shown in a message box; the pad stays open
};
KeypadAnswer ConfirmPassword(std::string_view expectedDigest, std::string_view input);
KeypadAnswer ConfirmNumber(std::string_view input);

}  // namespace velmar
