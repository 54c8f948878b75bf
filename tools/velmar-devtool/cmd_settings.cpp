/*
 * Puts the settings, key filter and registry helpers within reach of the command line. RunSetting,
 * RunKeyFilter and RunReg check their arguments, call the matching velmar function and turn its
 * outcome into kOk or kFalse; malformed arguments give kUsage. ToInt, OneChar and CharCount serve
 * RunKeyFilter, turning its text options into numbers and code points.
 */
#include <charconv>
#include <iostream>

#include "common/UMyUtils.h"
#include "common/UMyUtils_keyfilter.h"
#include "common/velmarToolUnit_reg.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

int RunSetting(const devtool::Args& a) {
  const auto& p = a.positional;
  if (p.size() < 3) return devtool::kUsage;
  int mode;
  if (p[0] == "read" && p.size() == 3)
    mode = velmar::kSettingRead;
  else if (p[0] == "write" && p.size() == 4)
    mode = velmar::kSettingWrite;
  else if (p[0] == "delete" && p.size() == 3)
    mode = velmar::kSettingDelete;
  else
    return devtool::kUsage;
  // Carries text both ways: a write passes p[3] in, a read finds its result here.
  std::string value = mode == velmar::kSettingWrite ? p[3] : std::string();
  const bool ok = velmar::SettingValue(p[1], p[2], value, mode);
  if (mode == velmar::kSettingRead && ok) std::cout << value << "\n";
  return ok ? devtool::kOk : devtool::kFalse;
}

std::optional<int> ToInt(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it can't use without an error, so end is compared as
  // well: "12x" is refused, while "-3" parses.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The one character of a UTF-8 text.
std::optional<char32_t> OneChar(const std::string& s) {
  if (s.empty()) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length, and the text must have exactly that many bytes.
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (s.size() != len) return std::nullopt;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: for C3 A9 the lead leaves 0x03, and (0x03 << 6) | 0x29 gives
  // 0xE9.
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return cp;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "aé" has three bytes but
// counts as two.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

int RunKeyFilter(const devtool::Args& a) {
  auto type = a.Get("type") ? ToInt(*a.Get("type")) : std::nullopt;
  auto ch = a.Get("char") ? OneChar(*a.Get("char")) : std::nullopt;
  if (!type || !ch || !a.positional.empty()) return devtool::kUsage;
  const std::string text = a.Get("text").value_or("");
  int start = static_cast<int>(CharCount(text)), end = start;  // caret at the end
  if (auto sel = a.Get("sel")) {
    size_t comma = sel->find(',');
    // Without a comma substr takes the whole text and e copies s, so "3" is a caret at 3 and "1,4"
    // a selection.
    auto s = ToInt(std::string_view(*sel).substr(0, comma));
    auto e = comma == std::string::npos ? s : ToInt(std::string_view(*sel).substr(comma + 1));
    if (!s || !e || *s < 0 || *e < *s) return devtool::kUsage;
    start = *s;
    end = *e;
  }
  const bool accept = velmar::FilterEditKey(text, start, end, *ch, *type);
  std::cout << (accept ? "accept" : "drop") << "\n";
  return accept ? devtool::kOk : devtool::kFalse;
}

int RunReg(const devtool::Args& a) {
  const auto& p = a.positional;
  if (p.size() == 3 && p[0] == "read") {
    std::string value;
    velmar::ReadRegString(p[1], p[2], value);
    std::cout << value << "\n";
    // The text alone decides the result: an empty value still prints its blank line but exits with
    // kFalse.
    return value.empty() ? devtool::kFalse : devtool::kOk;
  }
  if (p.size() == 4 && p[0] == "write") {
    const bool ok = velmar::WriteRegString(p[1], p[2], p[3]);
    std::cout << (ok ? "true" : "false") << "\n";
    return ok ? devtool::kOk : devtool::kFalse;
  }
  return devtool::kUsage;
}

// && short-circuits, so a command is registered only if the registration before it returned true.
const bool settingsRegistered =
    devtool::Register({"setting",
                       "setting read|write|delete SECTION KEY [VALUE]  "
                       "($VELMAR_APP_DIR/bin/FormLayout.ini)",
                       {},
                       RunSetting}) &&
    devtool::Register(
        {"keyfilter",
         "keyfilter --type N --text T --sel START,END --char C  (prints accept or drop)",
         {"type", "text", "sel", "char"},
         RunKeyFilter}) &&
    devtool::Register({"reg",
                       "reg read|write SUBKEY NAME [VALUE]  ($VELMAR_MACHINE_DIR/registry.ini)",
                       {},
                       RunReg});

}  // namespace
