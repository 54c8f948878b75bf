#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The cameras, their LED displays and voice boxes speak GBK; the program
// holds UTF-8. A character GBK lacks becomes "?", so a byte count taken from
// the converted text is always the count that travels.

namespace velmar {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// Number of GBK bytes of the UTF-8 text (a Chinese character counts two).
std::size_t GbkLength(std::string_view utf8);

// The longest leading part of the UTF-8 text whose GBK form has at most
// maxBytes bytes; never splits a character.
std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes);

}  // namespace velmar
