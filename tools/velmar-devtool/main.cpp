/*
 * Holds the command table and runs one command from it per call of the program. Command files fill
 * the table through Register during static initialization; main looks up argv[1], splits the
 * remaining arguments into options, flags and positionals by that command's own list of value
 * options, and returns the handler's result as the exit code. The hex helpers turn bytes into
 * readable text and back for the commands.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/velmar-devtool/Devtool.h"

namespace devtool {
namespace {
// Built on first use, so Register works from static initializers in other source files whatever
// order they run in.
std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> r;
  return r;
}
}  // namespace

// The name is copied before c is moved from. A second command of the same name replaces the first,
// and the constant true lets a caller register while initializing a variable.
bool Register(Command c) {
  std::string name = c.name;
  Registry()[name] = std::move(c);
  return true;
}

bool Args::Has(const std::string& name) const {
  return options.count(name) || std::find(flags.begin(), flags.end(), name) != flags.end();
}

// When an option is repeated the last value wins; All returns them in the order given.
std::optional<std::string> Args::Get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> Args::All(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>{} : it->second;
}

std::string HexBytes(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not give a negative index; 0x1A becomes "1A".
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Whitespace is dropped before pairing, so "1a 2B" and "1a2B" both give the bytes 0x1A 0x2B. An
// odd number of digits or any other character gives nullopt, while empty text gives an empty
// string.
std::optional<std::string> ParseHexBytes(const std::string& text) {
  std::string clean;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < clean.size(); i += 2) {
    auto v = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = v(clean[i]), lo = v(clean[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

#ifdef VELMAR_DEVTOOL_HANDS_OVER
namespace {
// The commands that show a form or the window are in velmar-devtool-qt
// beside this program, which has every command: this one starts without
// Qt's libraries and hands that one what it does not have. Returns only
// when there is no such program to run.
void HandOver(char** argv) {
  std::error_code ec;
  // The link names the running binary itself, so its neighbour is found whatever the working
  // directory or PATH.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  const auto full = self.parent_path() / "velmar-devtool-qt";
  execv(full.c_str(), argv);
}
}  // namespace
#endif

}  // namespace devtool

int main(int argc, char** argv) {
  using namespace devtool;
  auto& reg = Registry();
#ifdef VELMAR_DEVTOOL_HANDS_OVER
  // The list of commands is the full program's.
  if (argc < 2 || reg.find(argv[1]) == reg.end()) HandOver(argv);
#endif
  if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
    std::cout << "velmar-devtool COMMAND ...\n";
    for (auto& [name, c] : reg) std::cout << "  " << c.usage << "\n";
    return argc < 2 ? kUsage : kOk;
  }
  auto it = reg.find(argv[1]);
  if (it == reg.end()) {
    std::cerr << "unknown command: " << argv[1] << " (velmar-devtool help lists them)\n";
    return kUsage;
  }
  const Command& cmd = it->second;
  Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // A bare "--" and single-dash words such as "-5" stay positional.
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::string name = a.substr(2);
      bool takesValue = std::find(cmd.valueOptions.begin(), cmd.valueOptions.end(), name) !=
                        cmd.valueOptions.end();
      if (takesValue) {
        if (i + 1 >= argc) {
          std::cerr << "option --" << name << " needs a value\nusage: " << cmd.usage << "\n";
          return kUsage;
        }
        // The next argument is taken as it stands, even when it begins with "--".
        args.options[name].push_back(argv[++i]);
      } else {
        args.flags.push_back(name);
      }
    } else {
      args.positional.push_back(a);
    }
  }
  try {
    return cmd.run(args);
  } catch (const std::exception& e) {
    std::cerr << cmd.name << ": " << e.what() << "\n";
    return kFalse;
  }
}
