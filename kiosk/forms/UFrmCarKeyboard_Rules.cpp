#include "kiosk/forms/UFrmCarKeyboard_Rules.h"

#include <algorithm>

#include "common/IniFile.h"
#include "kiosk/devices/ICESDKGbk.h"

namespace velmar {
namespace {

// Length in bytes of the UTF-8 sequence that starts with c.
size_t Utf8SeqLen(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// True when the first character of the text takes two bytes in GBK.
bool StartsDoubleByte(std::string_view text) {
  if (text.empty()) return false;
  const size_t n = std::min(Utf8SeqLen(static_cast<unsigned char>(text[0])), text.size());
  return GbkLength(text.substr(0, n)) == 2;
}

// Byte length of the last UTF-8 character of a non-empty text.
size_t LastCharLen(std::string_view text) {
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return text.size() - i;
}

}  // namespace

bool IsValidPlate(std::string_view text) {
  const std::string upper = AsciiUpper(TrimText(text));
  const std::string gbk = Utf8ToGbk(upper);
  // The conversion stands one "?" for a character GBK lacks or a broken
  // sequence; such a plate would reach the back office and the display
  // different from what was typed.
  if (GbkToUtf8(gbk) != upper) return false;
  if (gbk.empty() || !IsLeadByte(static_cast<unsigned char>(gbk[0]))) return false;
  if (gbk.size() != 8 && gbk.size() != 9) return false;
  if (gbk[2] < 'A' || gbk[2] > 'Z') return false;
  for (size_t i = 3; i < gbk.size(); ++i)
    if (static_cast<unsigned char>(gbk[i]) >= 0x80) return false;
  return true;
}

std::string ApplyPlateKey(std::string_view text, std::string_view caption) {
  std::string t = TrimText(text);
  if (caption == kPlateBackspaceCaption) {
    if (!t.empty()) t.resize(t.size() - LastCharLen(t));
    return t;
  }
  std::string key = AsciiUpper(caption);
  if (key.empty()) return t;
  if (!StartsDoubleByte(key)) return t + key;
  if (t.empty()) return key;
  if (StartsDoubleByte(t))
    return key + t.substr(std::min(Utf8SeqLen(static_cast<unsigned char>(t[0])), t.size()));
  return key + t;
}

std::string_view PlateRefusal(std::string_view text, bool checkRule) {
  if (TrimText(text).empty()) return kPlateEmptyText;
  if (checkRule && !IsValidPlate(text)) return kPlateInvalidText;
  return {};
}

const std::vector<std::string_view>& PlateDigitKeys() {
  static const std::vector<std::string_view> keys = {"0", "1", "2", "3", "4",
                                                     "5", "6", "7", "8", "9"};
  return keys;
}

const std::vector<std::string_view>& PlateLetterKeys() {
  static const std::vector<std::string_view> keys = {"A", "B", "C", "D", "E", "F", "G", "H", "J",
                                                     "K", "L", "M", "N", "P", "Q", "R", "S", "T",
                                                     "U", "V", "W", "X", "Y", "Z", "o", "i"};
  return keys;
}

const std::vector<std::string_view>& PlateProvinceKeys() {
  static const std::vector<std::string_view> keys = {"闽", "赣", "皖", "浙", "渝", "川", "豫", "冀",
                                                     "湘", "鄂", "鲁", "苏", "京", "津", "沪", "新",
                                                     "云", "贵", "桂", "粤", "晋", "辽", "吉", "黑",
                                                     "琼", "宁", "甘", "陕", "藏", "青", "蒙"};
  return keys;
}

const std::vector<std::string_view>& PlateSpecialKeys() {
  static const std::vector<std::string_view> keys = {"使", "港", "澳"};
  return keys;
}

}  // namespace velmar
