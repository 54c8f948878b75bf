#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmar::test {

// Text of every log file below dir whose name is prefix + "yyyyMMdd.log"
// ("velmarComm_", "FailLog_"), concatenated.
inline std::string LogFilesText(const std::filesystem::path& dir, const std::string& prefix) {
  std::string all;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return all;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 12)
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

}  // namespace velmar::test
