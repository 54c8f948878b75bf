#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devtool {

// Exit codes every command keeps: 0 success/true, 1 false/failure, 2 usage.
enum Exit { kOk = 0, kFalse = 1, kUsage = 2 };

struct Args {
  std::vector<std::string> positional;                      // after the command name
  std::map<std::string, std::vector<std::string>> options;  // --name value (repeatable)
  std::vector<std::string> flags;                           // --name without value

  bool Has(const std::string& name) const;
  std::optional<std::string> Get(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
};

using Handler = std::function<int(const Args&)>;

struct Command {
  std::string name;
  std::string usage;                      // one line for `help`
  std::vector<std::string> valueOptions;  // options that take a value
  Handler run;
};

// Called from a static object in each cmd_*.cpp.
bool Register(Command c);

// Bytes as "00 64 FF FF" and back.
std::string HexBytes(const std::string& bytes);
std::optional<std::string> ParseHexBytes(const std::string& text);

}  // namespace devtool
