// libFuzzer target for the config.ini parser: any file text. Besides never
// crashing or hanging (reference loops, endless continuation), every integer
// and Boolean the service would read must agree with a reference reading of
// the file's value rules, and the port records must keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velmarComm/main_config.h"

namespace {

// One optional sign, then decimal digits only, within int; else 0.
int ReferenceInt(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return 0;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return 0;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<int>(v);
}

bool ReferenceBool(std::string_view s) {
  std::string l;
  for (char c : s) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return l == "t" || l == "true" || l == "y" || l == "yes" || l == "on" || l == "1";
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // a config.ini is a few lines
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<velmar::ConfigFile> ini = velmar::ConfigFile::Parse(text, error);
  if (!ini) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) std::abort();  // a BOM makes the file unreadable

  // Sections and keys as the lines name them, and the ones the service asks for.
  std::set<std::string> sections = {"DEFAULT", "COM", "COM2", "COM3", "none"};
  std::set<std::string> keys = {"CommPort", "CommRate", "UnitRate", "LogDebug", "CommFlag"};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line[0] == '[' && line.find(']') != std::string_view::npos)
      sections.insert(Trim(line.substr(1, line.find(']') - 1)));
    const size_t sep = line.find_first_of("=:");
    if (sep != std::string_view::npos) keys.insert(Trim(line.substr(0, sep)));
  }
  for (const auto& sec : sections)
    for (const auto& key : keys) {
      const std::optional<std::string> v = ini->Value(sec, key);
      if (v.has_value() && !ini->HasKey(sec, key)) std::abort();
      if (ini->Int(sec, key) != (v ? ReferenceInt(*v) : 0)) std::abort();
      if (ini->Bool(sec, key) != (v ? ReferenceBool(*v) : false)) std::abort();
      if (ini->Text(sec, key) != v.value_or("")) std::abort();
    }

  for (const velmar::CommData& port : velmar::LoadPorts(*ini)) {
    if (port.UnitRate < 1) std::abort();
    if (port.CommParity < 0 || port.CommParity > 2) std::abort();
  }
  return 0;
}
