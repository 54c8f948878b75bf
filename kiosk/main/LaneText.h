#pragma once
#include <charconv>
#include <string>
#include <string_view>

#include "common/IniFile.h"
#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/net/JsonReaders.h"

// Small text rules of the lane: plates and captions are compared without
// regard to the case of their letters (EqualsNoCase), lengths are counted in
// GBK bytes.
namespace velmar {

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The trimmed text as a whole number, or fallback when it is none.
inline int IntOr(std::string_view text, int fallback) {
  const std::string t = TrimText(text);
  int v = 0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (b != e && *b == '+') {
    ++b;
    if (b != e && *b == '-') return fallback;
  }
  auto [p, ec] = std::from_chars(b, e, v);
  if (t.empty() || ec != std::errc() || p != e) return fallback;
  return v;
}

inline std::size_t GbkBytes(std::string_view utf8) { return GbkLength(utf8); }

}  // namespace velmar
