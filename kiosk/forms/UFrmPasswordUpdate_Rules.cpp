/*
 * Decides, without any widget, which characters the keypad takes and whether the entry is
 * accepted. TypeIntoKeypad replays a text through KeypadAcceptsChar, and ConfirmNumber uses that
 * replay to test a finished text by the same rule as single keys.
 */
#include "kiosk/forms/UFrmPasswordUpdate_Rules.h"

#include <algorithm>
#include <charconv>

#include "common/UMyUtils_keyfilter.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"

namespace velmar {
namespace {

constexpr std::string_view kPasswordWord = "操作密码";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int CharCount(std::string_view s) {
  int n = 0;
  // Counts the bytes that do not continue a UTF-8 character, so "重" with its three bytes counts as
  // one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

KeypadMode PasswordPadMode() { return {"输入操作密码", std::string(kPasswordWord), 0, true}; }
KeypadMode NumberPadMode() { return {"输入数字", "数字", 4, false}; }

std::string KeypadLabel(const KeypadMode& mode) { return "请输入 " + mode.word + "："; }

bool KeypadAcceptsChar(std::string_view text, int selStart, int selEnd, char32_t ch, int decimals) {
  if (ch == U'-') return false;
  // The filter types must follow one another by number of decimals: 0 is kInputInteger itself and
  // 4 is four above it. Other values are clamped into that range.
  const int type = kInputInteger + std::clamp(decimals, 0, 4);
  return FilterEditKey(TrimText(text), selStart, selEnd, ch, type);
}

std::string TypeIntoKeypad(std::string_view text, std::string_view typed, int decimals) {
  std::string out(text);
  for (size_t i = 0; i < typed.size();) {
    const unsigned char c = static_cast<unsigned char>(typed[i]);
    // The lead byte gives the length, cut to what is left so that a broken last character cannot
    // run past the end.
    const size_t len = std::min<size_t>(c < 0x80   ? 1
                                        : c < 0xE0 ? 2
                                        : c < 0xF0 ? 3
                                                   : 4,
                                        typed.size() - i);
    // Only ASCII matters to the rule; any other character is refused by it.
    const char32_t ch = len == 1 ? c : U'\uFFFD';
    const int caret = CharCount(out);
    if (KeypadAcceptsChar(out, caret, caret, ch, decimals)) out.append(typed.substr(i, len));
    i += len;
  }
  return out;
}

bool OperatorPasswordMatches(std::string_view expectedDigest, std::string_view typed) {
  // The expected digest has to be made the same way: MD5 in hex, taken twice, of the trimmed
  // password.
  const std::string actual = Md5Lower(Md5Lower(TrimText(typed)));
  if (expectedDigest.size() != actual.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < actual.size(); ++i)
    diff |= static_cast<unsigned char>(LowerAscii(expectedDigest[i]) ^ actual[i]);
  return diff == 0;
}

KeypadAnswer ConfirmPassword(std::string_view expectedDigest, std::string_view input) {
  KeypadAnswer a;
  if (TrimText(input).empty()) {
    a.refusal = std::string(kPasswordWord) + " 不能为空！";
  } else if (!OperatorPasswordMatches(expectedDigest, input)) {
    a.refusal = std::string(kPasswordWord) + " 错误！";
  } else {
    a.accepted = true;
  }
  return a;
}

KeypadAnswer ConfirmNumber(std::string_view input) {
  KeypadAnswer a;
  std::string text(TrimText(input));
  // An empty entry is accepted as zero.
  if (text.empty()) text = "0";
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // A text that is only partly a number counts as 0 here and is left to the replay below.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) value = 0;
  // Only what the pad's keys could have typed is a number here: "inf",
  // "1e400" or "0x10" from a paste or an input method are not.
  const int decimals = NumberPadMode().decimals;
  if (value < 0 || TypeIntoKeypad({}, text, decimals) != text) {
    a.refusal = "重量 不能为空！";
    return a;
  }
  a.accepted = true;
  // The text is returned as typed, not rebuilt from value.
  a.text = std::move(text);
  return a;
}

}  // namespace velmar
