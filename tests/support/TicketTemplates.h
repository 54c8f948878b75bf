#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

// The built-in ticket templates in dir, as WriteTicketTemplates leaves them.
// The build writes them beside the programs (bin/Excel); a test copies that
// set, and builds its own once per process only where the build has none.
// Building the workbooks was most of what a lane test spent on its set-up.
inline bool CopyTicketTemplates(const std::filesystem::path& dir, std::string& error) {
  namespace fs = std::filesystem;
  static std::string buildError;
  static const fs::path source = [] {
    std::error_code ec;
    const fs::path built = BinDir() / "Excel";
    if (fs::exists(built / ".templates-written", ec)) return built;
    static TempDir cache;
    return WriteTicketTemplates(cache.path(), buildError) ? cache.path() : fs::path();
  }();
  if (source.empty()) {
    error = buildError;
    return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& entry : fs::directory_iterator(source, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().filename().string().starts_with('.')) continue;
    fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing,
                  ec);
    if (ec) break;
  }
  if (ec) error = dir.string() + ": " + ec.message();
  return !ec;
}

}  // namespace velmar::test
