/*
 * Turns ini text into sections of raw values and expands the references in a value each time it is
 * asked for. Parse walks the text line by line and stores values unexpanded, so a bad reference
 * does not make parsing fail. Text, Int and Bool go through Value, which finds the raw text with
 * Raw and gives up on runaway expansion through Refuse. They answer a missing or refused value
 * with an empty string, 0 or false; after a refusal, Problem holds the reason.
 */
#include <charconv>
#include <cstdlib>

#include "velmarComm/ConfigFile.h"

namespace velmar {
namespace {

constexpr const char* kDefault = "DEFAULT";
constexpr int kMaxReplacements = 200;
// No setting comes near this: a value beyond it is a file that expands a
// value into itself over and over, and refusing it keeps the start small.
constexpr size_t kMaxValueBytes = 64 * 1024;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Drops an inline comment (a blank or tab followed by ";" or "#") and
// trailing white space.
std::string StripLine(const std::string& line) {
  std::string s = line;
  // A marker counts only after a blank: "k = a;b ; note" becomes "k = a;b". One in the first
  // column has no blank before it and is caught by Parse.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if ((s[i] == ' ' || s[i] == '\t') && (s[i + 1] == ';' || s[i + 1] == '#')) {
      s.resize(i);
      break;
    }
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

std::string Lower(std::string s) {
  // tolower is undefined for a negative char, so bytes above 127 pass through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<ConfigFile> ConfigFile::Parse(const std::string& text, std::string& error) {
  // Left in, the mark would stick to the first line, and a "[name]" there would no longer begin
  // with its bracket.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    error = "config file begins with a byte-order mark";
    return std::nullopt;
  }
  ConfigFile f;
  // DEFAULT exists even for empty text, and keys before the first section header land in it.
  f.sections_[kDefault];
  std::string section = kDefault;
  std::string* lastValue = nullptr;  // the key a continuation line extends
  size_t pos = 0;
  int lineNo = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    if (!raw.empty() && (raw[0] == '#' || raw[0] == ';')) {
      // Ends the value above: an indented line after a comment or an empty line is an error, not a
      // continuation.
      lastValue = nullptr;
      continue;
    }
    const std::string line = StripLine(raw);
    if (Trim(line).empty()) {
      lastValue = nullptr;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (!lastValue) {
        error = "line " + std::to_string(lineNo) + ": indented line continues no key";
        return std::nullopt;
      }
      *lastValue += "\n" + Trim(line);
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') {
        error = "line " + std::to_string(lineNo) + ": unclosed section name";
        return std::nullopt;
      }
      section = Trim(line.substr(1, line.size() - 2));
      // Registers a section even if no key follows, so HasSection finds it; a name that comes
      // again adds to the same section.
      f.sections_[section];
      lastValue = nullptr;
      continue;
    }
    // The first separator splits the line and later ones belong to the value: "a:b=c" is key "a"
    // with value "b=c".
    const size_t sep = line.find_first_of("=:");
    const std::string key = sep == std::string::npos ? "" : Trim(line.substr(0, sep));
    if (key.empty()) {
      error = "line " + std::to_string(lineNo) + ": neither a section nor a key: " + line;
      return std::nullopt;
    }
    // A repeated key is overwritten, so the last one wins. A std::map does not move its entries,
    // so lastValue stays valid while others are added.
    std::string& slot = f.sections_[section][key];
    slot = Trim(line.substr(sep + 1));
    lastValue = &slot;
  }
  return f;
}

bool ConfigFile::HasSection(const std::string& section) const {
  return sections_.count(section) > 0;
}

// The section comes first, then DEFAULT, even if the section does not exist. An empty value in the
// section still hides the one in DEFAULT.
const std::string* ConfigFile::Raw(const std::string& section, const std::string& key) const {
  for (const std::string& s : {section, std::string(kDefault)}) {
    auto sec = sections_.find(s);
    if (sec == sections_.end()) continue;
    auto it = sec->second.find(key);
    if (it != sec->second.end()) return &it->second;
  }
  return nullptr;
}

bool ConfigFile::HasKey(const std::string& section, const std::string& key) const {
  return Raw(section, key) != nullptr;
}

std::optional<std::string> ConfigFile::Refuse(const std::string& section, const std::string& key,
                                              const std::string& why) const {
  if (problem_.empty()) problem_ = "[" + section + "] " + key + ": " + why;
  return std::nullopt;
}

std::optional<std::string> ConfigFile::Value(const std::string& section,
                                             const std::string& key) const {
  const std::string* raw = Raw(section, key);
  if (!raw) return std::nullopt;
  const std::string tooLong = "value longer than " + std::to_string(kMaxValueBytes) + " bytes";
  if (raw->size() > kMaxValueBytes) return Refuse(section, key, tooLong);
  std::string v = *raw;
  int replaced = 0;
  size_t at = 0;
  // Text before "at" is finished. With a = "%(b)s/x" and b = "1", the reference at 0 becomes "1/x"
  // and the scan resumes at 0.
  while (at < v.size()) {
    size_t p = v.find_first_of("%$", at);
    if (p == std::string::npos) break;
    std::optional<std::string> with;
    size_t end = std::string::npos;
    if (v.compare(p, 2, "%(") == 0) {
      end = v.find(")s", p + 2);
      if (end != std::string::npos) {
        // The name is looked up from the section that was asked for, even when the text holding
        // the reference came from DEFAULT.
        const std::string* ref = Raw(section, v.substr(p + 2, end - p - 2));
        if (ref) with = *ref;
        end += 2;
      }
    } else if (v.compare(p, 2, "${") == 0) {
      end = v.find('}', p + 2);
      if (end != std::string::npos) {
        const char* env = std::getenv(v.substr(p + 2, end - p - 2).c_str());
        with = env ? env : "";
        end += 1;
      }
    }
    if (!with) {
      // Not a reference, or one to a key that exists nowhere: kept as written.
      at = end == std::string::npos ? p + 1 : end;
      continue;
    }
    // A key holding just a reference to itself never grows, so this count is what ends it, at the
    // 201st replacement.
    if (++replaced > kMaxReplacements)
      return Refuse(section, key,
                    "more than " + std::to_string(kMaxReplacements) + " references replaced");
    if (v.size() - (end - p) + with->size() > kMaxValueBytes) return Refuse(section, key, tooLong);
    v.replace(p, end - p, *with);
    at = p;  // the inserted text may hold references of its own
  }
  return v;
}

std::string ConfigFile::Text(const std::string& section, const std::string& key) const {
  return Value(section, key).value_or("");
}

int ConfigFile::Int(const std::string& section, const std::string& key) const {
  auto v = Value(section, key);
  if (!v) return 0;
  std::string_view s = *v;
  // After the one sign we allow, only digits may follow.
  const bool hasSign = !s.empty() && (s[0] == '+' || s[0] == '-');
  // Checked before the plus is removed, since "+-5" would otherwise be read as -5.
  if (s.size() <= (hasSign ? 1u : 0u) || s[hasSign] < '0' || s[hasSign] > '9') return 0;
  // from_chars reads a minus itself (so INT_MIN fits), never a plus.
  if (s[0] == '+') s.remove_prefix(1);
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Overflow and trailing text both give 0: "12x" is not read as 12.
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return n;
}

bool ConfigFile::Bool(const std::string& section, const std::string& key) const {
  auto v = Value(section, key);
  if (!v) return false;
  const std::string s = Lower(*v);
  return s == "t" || s == "true" || s == "y" || s == "yes" || s == "on" || s == "1";
}

}  // namespace velmar
