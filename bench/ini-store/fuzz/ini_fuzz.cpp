// libFuzzer target for the ini store: from any file the store finds on disk,
// every write it accepts reads back as written, a write it refuses leaves the
// file as it was, and no other stored value changes by the rewrite.
//
// Input: the file's bytes, then after a NUL byte the calls, NUL-separated; a
// call is one byte for its kind followed by section, key and value separated
// by 0x01 bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/IniFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "velmar-ini-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// section and key in upper case -> value, as the store should read it.
using Model = std::map<std::pair<std::string, std::string>, std::string>;

Model ReadAllValues(const fs::path& path) {
  velmar::IniFile ini(path);
  Model m;
  for (const auto& s : ini.ReadSections())
    for (const auto& k : ini.ReadSection(s))
      m[{velmar::AsciiUpper(s), velmar::AsciiUpper(k)}] = ini.ReadString(s, k);
  return m;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t at = s.find(sep, pos);
    out.emplace_back(
        s.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) return out;
    pos = at + 1;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const fs::path path = Dir() / "store.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << input.substr(0, nul);
  }
  std::vector<std::string> calls;
  if (nul != std::string_view::npos) calls = Split(input.substr(nul + 1), '\0');
  Model model = ReadAllValues(path);
  velmar::IniFile ini(path);
  for (size_t n = 0; n < calls.size() && n < 8; ++n) {
    if (calls[n].empty()) continue;
    const int kind = static_cast<unsigned char>(calls[n][0]) % 4;
    std::vector<std::string> args = Split(std::string_view(calls[n]).substr(1), '\x01');
    args.resize(3);
    const std::string &section = args[0], &key = args[1], &value = args[2];
    const std::string before = Bytes(path);
    const auto at = std::make_pair(velmar::AsciiUpper(section), velmar::AsciiUpper(key));
    bool ok;
    if (kind == 2) {
      ok = ini.DeleteKey(section, key);
      if (ok) model.erase(at);
    } else if (kind == 3) {
      ok = ini.EraseSection(section);
      if (ok) std::erase_if(model, [&](const auto& e) { return e.first.first == at.first; });
    } else {
      ok = ini.WriteString(section, key, value);
      if (ok) {
        model[at] = value;
        Check(velmar::IniFile(path).ReadString(section, key, "\x01missing") == value);
      }
    }
    if (!ok) Check(Bytes(path) == before);
    Check(ReadAllValues(path) == model);
  }
  return 0;
}
