/*
 * Feeds one serial read, given as hex, to the scale service's own frame parser and prints the
 * value with its stable flag; a read that yields no value prints nothing and ends with kFalse.
 */
#include <cstdlib>
#include <iostream>

#include "tools/velmar-devtool/Devtool.h"
#include "velmarComm/main_frames.h"

namespace {

// Parser console lines go to stderr so stdout carries only the reading.
class StderrSink : public velmar::FrameSink {
 public:
  void Console(const std::string& line) override { std::cerr << line << "\n"; }
  void Trace(const std::string&, const std::string&, const std::string&,
             const std::string&) override {}
};

int RunParse(const devtool::Args& a) {
  if (a.positional.size() < 2) return devtool::kUsage;
  char* end = nullptr;
  const long flag = std::strtol(a.positional[0].c_str(), &end, 10);
  // strtol leaves end at the first character it could not use, so "2x" stops at the x and is
  // refused. An empty text needs its own test, because *end is then already the terminator.
  if (a.positional[0].empty() || *end) return devtool::kUsage;
  std::string hex;
  // The bytes may come as one quoted word or as several; the added blank keeps neighbours apart.
  for (size_t i = 1; i < a.positional.size(); ++i) hex += a.positional[i] + " ";
  auto bytes = devtool::ParseHexBytes(hex);
  if (!bytes) {
    std::cerr << "HEX wants byte pairs such as \"02 2B 30\"\n";
    return devtool::kUsage;
  }
  StderrSink sink;
  const velmar::CommData d = velmar::getValue(*bytes, static_cast<int>(flag), sink);
  if (d.CommValue.empty()) return devtool::kFalse;
  std::cout << d.CommValue << " " << (d.CommStable ? "true" : "false") << "\n";
  return devtool::kOk;
}

const bool commRegistered = devtool::Register(
    {"parse",
     "parse FLAG HEX  (one serial read through the scale service's frame parser: VALUE STABLE)",
     {},
     RunParse});

}  // namespace
