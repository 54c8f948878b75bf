/*
 * Decides which characters may enter code and number fields. FilterEditKey judges one character
 * against the text and the selection it would replace, and FilterEditText replays a whole text
 * through it, character by character. UTF-8 is decoded to code points for the number rule. No
 * state is kept between calls.
 */
#include "common/UMyUtils_keyfilter.h"

#include <string>

#include "common/IniFile.h"

namespace velmar {

namespace {

// Bytes of the UTF-8 character whose first byte is c.
int CharBytes(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// Code points of UTF-8 text; positions in the rule count characters.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = CharBytes(c);
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // The size check stops at a character cut off by the end of the text; its bytes so far still
    // give one code point.
    for (int k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool CodeChar(char32_t c) {
  return c == '-' || c == '_' || IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool NumberRule(const std::u32string& t, int selStart, int selEnd, char32_t ch, int decimals) {
  if (ch != '-' && ch != '.' && !IsDigit(ch)) return false;
  const size_t minus = t.find(U'-');
  const size_t dot = t.find(U'.');
  const int len = static_cast<int>(t.size());
  if (ch == '-') {
    if (selStart != 0) return false;
    // A second "-" passes only when it replaces a selection starting at the front, where the old
    // sign stands.
    if (minus != std::u32string::npos && selStart == selEnd) return false;
    return true;
  }
  if (ch == '.') {
    if (decimals == 0) return false;
    if (dot != std::u32string::npos) {
      const int p = static_cast<int>(dot);
      if (p < selStart || p >= selEnd) return false;  // the existing "." stays
    }
    if (minus != std::u32string::npos && selStart == 0 && selEnd != selStart) return false;
    // The digits behind a new "." must fit the limit: in "1234" with 2 decimals, a caret at 2
    // passes and gives "12.34", while a caret at 1 is refused.
    if (dot == std::u32string::npos && len - decimals > selEnd) return false;
    return true;
  }
  // A digit after the ".": only while decimals are left.
  if (dot != std::u32string::npos && selStart > static_cast<int>(dot)) {
    // Selected digits will be replaced, so they are not counted. "1.25" with 2 decimals refuses a
    // digit at its end, but takes one over a selected "5".
    const int after = len - static_cast<int>(dot) - 1;
    if (after - (selEnd - selStart) >= decimals) return false;
  }
  return true;
}

}  // namespace

bool FilterEditKey(std::string_view text, int selStart, int selEnd, char32_t ch, int type) {
  if (ch < U' ') return true;
  if (ch == U'\'') return false;
  const std::u32string t = CodePoints(TrimBlanks(text));
  const int base = type >= 20 && type <= 27 ? type - 20 : type;
  switch (base) {
    case kInputCode:
      if (!CodeChar(ch)) return false;
      [[fallthrough]];
    case kInputNoLead:
      return !((ch == '-' || ch == '_' || ch == '.') && selStart == 0);
    default:
      // The distance from kInputInteger is the number of decimals: type 4, or 24, allows 2.
      if (base >= kInputInteger && base <= kInputDecimals5)
        return NumberRule(t, selStart, selEnd, ch, base - kInputInteger);
      return true;
  }
}

bool FilterEditText(std::string_view text, int type) {
  int caret = 0;
  for (size_t i = 0; i < text.size(); ++caret) {
    const size_t len = static_cast<size_t>(CharBytes(static_cast<unsigned char>(text[i])));
    const char32_t ch = CodePoints(text.substr(i, len)).front();
    // The text before i stands for the field so far, with the caret at its end. For type 4,
    // "1.234" fails at the "4", because "1.23" has no decimals left.
    if (ch < U' ' || !FilterEditKey(text.substr(0, i), caret, caret, ch, type)) return false;
    i += len;
  }
  return true;
}

}  // namespace velmar
