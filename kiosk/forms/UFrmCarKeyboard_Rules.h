#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/net/JsonReaders.h"  // TrimText

namespace velmar {

// The plate keyboard's refusal texts.
inline constexpr std::string_view kPlateEmptyText = "不能为空";
inline constexpr std::string_view kPlateInvalidText = "非法车牌号";
inline constexpr std::string_view kPlateBackspaceCaption = "退格";

// A Chinese number plate, measured the way the lane has always measured it,
// in GBK bytes: a province character, a capital letter, then 5 or 6 single-byte
// characters (8 or 9 bytes). The text is trimmed and upper-cased first.
bool IsValidPlate(std::string_view text);

// The text after pressing the key with that caption on the trimmed text:
// "退格" removes the last character (never half of one); a digit or letter is
// appended upper-cased; a province or special character replaces a leading
// Chinese character or is put in front.
std::string ApplyPlateKey(std::string_view text, std::string_view caption);

// What "确定" answers for the text: empty when it is accepted, else the
// refusal text. With the rule off any non-blank text is accepted.
std::string_view PlateRefusal(std::string_view text, bool checkRule);

// The captions of the keyboard, group by group: digits, letters (with the
// lower-case "o" and "i"), province characters, special characters.
const std::vector<std::string_view>& PlateDigitKeys();
const std::vector<std::string_view>& PlateLetterKeys();
const std::vector<std::string_view>& PlateProvinceKeys();
const std::vector<std::string_view>& PlateSpecialKeys();

}  // namespace velmar
