#pragma once
#include <string>
#include <string_view>

// Text rules that look at ASCII letters and blanks only, so that a name or a
// keyword compares the same whatever the process locale and whatever
// multi-byte text stands around it.
namespace velmar {

// ASCII-only case folding, the rule of the profile functions for names.
std::string AsciiUpper(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Blanks and tabs trimmed from both ends.
std::string_view TrimBlanks(std::string_view s);

}  // namespace velmar
