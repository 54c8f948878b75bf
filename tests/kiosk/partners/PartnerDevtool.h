#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/tickets/Programs.h"

namespace velmar::test {

// A program built beside the tests (VELMAR_BIN_DIR).
inline std::string BinPath(const char* name) {
  const char* bin = std::getenv("VELMAR_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + name;
}

// Runs `velmar-devtool call SYSTEM ARGS...` against server as user with
// password, its program folder in appDir; out = its one JSON line (null when
// it printed none). The exit status.
inline int CallDevtool(const char* system, const std::vector<std::string>& args,
                       const std::string& server, const std::string& user,
                       const std::string& password, const std::filesystem::path& appDir,
                       ordered_json& out) {
  std::vector<std::string> argv = {BinPath("velmar-devtool"), "call", system};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--server", server, "--user", user, "--password", password});
  setenv("VELMAR_APP_DIR", appDir.c_str(), 1);
  ProgramResult r = RunProgram(argv, std::chrono::seconds(30));
  out = ordered_json::parse(r.output, nullptr, false);
  if (out.is_discarded()) out = nullptr;
  return r.status;
}

}  // namespace velmar::test
