#pragma once
#include <string_view>

namespace velmar {

// Input types of FilterEditKey. 20 to 27 are the same rules applied to the
// inner editor of a grid-like control.
enum EditInputType {
  kInputCode = 0,       // "-", digits, letters, "_"; then the rule of kInputNoLead
  kInputNoLead = 1,     // "-", "_" and "." never first
  kInputInteger = 2,    // decimal number without decimals
  kInputDecimals1 = 3,  // ... up to kInputDecimals5 = 7
  kInputDecimals5 = 7,
};

// The key-press rule of the code and number edit fields: true when ch may be
// typed into `text` (the field's trimmed text, UTF-8) whose selection runs
// from selStart to selEnd (character positions; equal when nothing is
// selected). Control characters always pass; the apostrophe never does.
bool FilterEditKey(std::string_view text, int selStart, int selEnd, char32_t ch, int type);

// The same rule over a whole text, however it came in (keys, a paste, an
// input method's commit): true when each of its characters, typed in turn at
// the end of those before it, would have been taken. Control characters are
// editing keys, never text: a text that holds one is refused.
bool FilterEditText(std::string_view text, int type);

}  // namespace velmar
